#include "library/debug_log.h"

#include <stdarg.h>
#include <stdio.h>

DebugLogHook g_debug_log_hook = nullptr;

void debug_log(const char *format, ...) {
    DebugLogHook hook = g_debug_log_hook;
    if (!hook)
        return;
    // Longer messages are cut: the texts are diagnostics, not data.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    hook(text);
}
