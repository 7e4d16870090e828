// The hold that makes one running instance the only one of its user folder:
// a named kernel object taken before anything in the folder is read or
// written, kept until the process ends, so that two instances never share
// the preference files, the database or the cache files, and the start-up's
// cache clean-up never touches files another instance plays.
// User-interface thread, at start-up.
#pragma once
#include "toolkit/base/utf8_string.h"

// The name of a user folder's hold: "Local\vorn-instance-" followed by the
// 40 hex digits of the SHA-1 of the folder path, upper-cased first (the
// file system ignores case, so "C:\Vorn\" and "c:\vorn\" are one folder).
// False when memory ran out.
bool single_instance_name(const char *user_folder, Utf8String *out);

enum class InstanceHold {
    kTaken,         // this process holds the folder now, for the rest of its life
    kHeldElsewhere, // another running instance holds it
    kNotAvailable,  // the object could not be made; nothing is known
};

// Takes the hold of user_folder. The handle is never closed: the system
// releases it when the process ends, after the exit clean-up has run.
InstanceHold single_instance_take(const char *user_folder);

// Brings the running instance's main window (class "vorn_superhost") to the
// front; false when no such window exists yet.
bool single_instance_bring_to_front();
