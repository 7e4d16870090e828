// The hold that makes one running instance the only one of its user folder:
// named kernel objects taken before anything in the folder is read or
// written, kept until the process ends, so that two instances never share
// the preference files, the database or the cache files, and the start-up's
// cache clean-up never touches files another instance plays. The names come
// from the folder itself, not from the path as written, so a short name, a
// link, another drive letter or another spelling of the path meets the same
// hold. User-interface thread, at start-up.
#pragma once
#include "toolkit/base/utf8_string.h"

// The name of the hold of the folder itself: "Local\vorn-instance-id-"
// followed by the volume serial number and the 64-bit file index of the
// folder, in hex. False, out unchanged, when the folder cannot be opened or
// memory ran out.
bool single_instance_identity_name(const char *user_folder, Utf8String *out);

// The name of the hold of the folder's path: "Local\vorn-instance-path-"
// followed by the 40 hex digits of the SHA-1 of the path made absolute, with
// "/" as "\", without the "\\?\" prefix and the trailing separators, in its
// long form where the system knows one, upper-cased (the file system ignores
// case). The path of a folder that cannot be opened still gets it. False
// when memory ran out.
bool single_instance_path_name(const char *user_folder, Utf8String *out);

enum class InstanceHold {
    kTaken,         // this process holds the folder now, for the rest of its life
    kHeldElsewhere, // another running instance holds it
    kNotAvailable,  // no object could be made; nothing is known
};

// Takes the holds of user_folder: the folder's own (made first when it does
// not exist yet, so that its identity is there) and its path's, which an
// instance that cannot open the folder still meets. Held elsewhere when
// either is. The handles are never closed: the system releases them when
// the process ends, after the exit clean-up has run.
InstanceHold single_instance_take(const char *user_folder);

// Brings the running instance's main window (class "vorn_superhost") to the
// front; false when no such window exists yet.
bool single_instance_bring_to_front();
