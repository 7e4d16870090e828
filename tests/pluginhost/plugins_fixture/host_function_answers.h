// The answers of the eleven host functions as one line of text, written the
// same way by the services fixture (through the host functions) and by the
// loader test (through the preference getters), so the two can be compared.
#pragma once
#include <stdio.h>

struct HostFunctionAnswers {
    double samplerate;
    int bit_depth, channels;
    int read[3], write[4];
    int priority, sleepstep, antidote, system;
    bool interp, sinc;
    int filter_count, sinc_size, sinc_interp_size;
    bool exclusive;
};

static inline void host_function_answers_format(const HostFunctionAnswers &a, char *text, size_t byte_count) {
    snprintf(text, byte_count,
             "hostfn:samplerate=%.17g bit_depth=%d channels=%d read=%d,%d,%d write=%d,%d,%d,%d priority=%d "
             "sleepstep=%d antidote=%d system=%d resample=%d,%d,%d,%d,%d exclusive=%d",
             a.samplerate, a.bit_depth, a.channels, a.read[0], a.read[1], a.read[2], a.write[0], a.write[1], a.write[2],
             a.write[3], a.priority, a.sleepstep, a.antidote, a.system, (int)a.interp, a.filter_count, (int)a.sinc,
             a.sinc_size, a.sinc_interp_size, (int)a.exclusive);
}
