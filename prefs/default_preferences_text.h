// The full default preference text, built into the program from
// resources/preferences-default.txt so the written file matches it byte for
// byte. Constant; any thread.
#pragma once

extern const char g_default_preferences_text[]; // not NUL-terminated
extern const int g_default_preferences_text_byte_count;
