// When and from which commit the program was built, for the Version box.
// Written by the build into a generated source; constant, any thread.
#pragma once

// "Mmm dd yyyy hh:mm:ss"
extern const char g_build_timestamp[];
// 40 hexadecimal digits (all zero outside a git checkout).
extern const char g_build_commit[];
