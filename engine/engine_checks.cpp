#include "engine/engine_checks.h"

#ifndef NDEBUG
// Per thread: only the audio thread ever sets its own.
static thread_local bool s_on_audio_thread = false;

void engine_audio_thread_enter() {
    s_on_audio_thread = true;
}
void engine_audio_thread_leave() {
    s_on_audio_thread = false;
}
bool engine_on_audio_thread() {
    return s_on_audio_thread;
}
#endif
