// The diagnostic sink of the media library and its search: every database
// failure text goes here and is discarded, so the user never sees one.
// Any thread; the hook is set by tests only, while no other thread logs.
#pragma once

// Receives each formatted message while set; null (the default) discards.
typedef void (*DebugLogHook)(const char *text);
extern DebugLogHook g_debug_log_hook;

// printf-style; formats only when a hook is set.
void debug_log(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
