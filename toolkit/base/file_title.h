// The title a track shows when its tags give none: its file name without the
// last extension. Shared by track loading and the library scan. Any thread.
#pragma once
#include "toolkit/base/utf8_string.h"

// out = file_name cut at its last '.', searched backwards from the end and
// only up to the last '\' or '/' (a dot in a folder name is no extension).
// "Song.remix.mp3" gives "Song.remix", ".mp3" gives "". False, with out
// unchanged, when memory runs out.
bool title_from_file_name(const char *file_name, Utf8String *out);
