// A plug-in that registers several services and reports what its entry saw
// of the host: the host record, register_service on null arguments, and the
// answers of all eleven host functions.
#include <string.h>

#include "plugin_api/host_functions.h"
#include "plugin_api/input_source.h"
#include "plugin_api/plugin_host_info.h"
#include "plugin_api/service_records.h"
#include "tests/pluginhost/plugins_fixture/fixture_log.h"
#include "tests/pluginhost/plugins_fixture/host_function_answers.h"

FIXTURE_LOG_ATTACH()

// A decoder that only tells which service made it.
class FixtureInput final : public InputSource {
public:
    // Keeps the pointer without copying it; every caller passes a string literal.
    explicit FixtureInput(const char *maker) : maker_(maker) {}
    // The object frees itself only when bit 1 of flags is set; any other flags leave it alive.
    void Destroy(int flags) override {
        if (flags & 1)
            delete this;
    }
    // Returns the maker tag ("A", "B" or "Input"), so a test can tell which service's factory
    // produced the decoder.
    const char *GetType() override {
        return maker_;
    }
    const char *GetFilePath() override {
        return "";
    }
    int GetChannelCount() override {
        return 2;
    }
    double GetSampleRate() override {
        return 48000.0;
    }
    double GetLength() override {
        return 0.0;
    }
    int GetBitDepth() override {
        return 16;
    }
    double GetPosition() override {
        return 0.0;
    }
    void DoesNothing() override {}
    int Read(double *, int) override {
        return 0;
    }
    bool ReturnsFalse() override {
        return false;
    }
    int ReturnsMinusOne() override {
        return -1;
    }

private:
    const char *maker_;
};

static bool path_ends_with(const char *path, const char *tail) {
    size_t path_length = strlen(path), tail_length = strlen(tail);
    // The length check keeps the subtraction inside the string; "x.mp3" against ".mp3" compares
    // from offset 1, which matches.
    return path_length >= tail_length && strcmp(path + path_length - tail_length, tail) == 0;
}

static void log_call(const char *who, const char *path) {
    char event[1024];
    // A null argument is logged as "(null)", e.g. "input_a:(null)", and snprintf cuts events
    // longer than 1023 characters.
    snprintf(event, sizeof event, "%s:%s", who, path ? path : "(null)");
    fixture_log(event);
}

// Two input services that both take ".mp3"; each also takes its own suffix.
static InputSource *create_input_a(const char *path) {
    log_call("input_a", path);
    // Both A and B accept "song.mp3", while "x.a" is accepted only here and "x.b" only by B.
    return path_ends_with(path, ".mp3") || path_ends_with(path, ".a") ? new FixtureInput("A") : nullptr;
}
static InputSource *create_input_b(const char *path) {
    log_call("input_b", path);
    return path_ends_with(path, ".mp3") || path_ends_with(path, ".b") ? new FixtureInput("B") : nullptr;
}
// All three input records share this factory, which logs the type name and always declines.
static InputSource *create_input_by_type(const char *type_name) {
    log_call("by_type", type_name);
    return nullptr;
}
static TagSource *create_tag(const char *path) {
    log_call("tag", path);
    return nullptr;
}
static TagSource *create_switched(const char *path) {
    log_call("switched", path);
    return nullptr;
}
// Its record is registered under the literal "Audio_Streamer" rather than a service-type constant,
// so this event shows whether the host ever reaches it under that spelling.
static AudioStreamer *create_wrong_case_streamer() {
    fixture_log("Audio_Streamer:create");
    return nullptr;
}
// Unlike the other factories, it returns a decoder for any path.
static InputSource *create_wrong_case_input(const char *path) {
    log_call("Input", path);
    return new FixtureInput("Input");
}

// The records are statics, so their addresses stay fixed while the DLL is mapped; the host can
// keep pointers to them.
static InputServiceRecord g_input_a = {create_input_by_type, create_input_a};
static InputServiceRecord g_input_b = {create_input_by_type, create_input_b};
static TagServiceRecord g_tag = {create_tag};
static TagServiceRecord g_switched = {create_switched};
static AudioStreamerServiceRecord g_wrong_case_streamer = {create_wrong_case_streamer};
static InputServiceRecord g_wrong_case_input = {create_input_by_type, create_wrong_case_input};

// Lets a test fetch a record's address by name to compare it with what the host stored; unknown
// names and the wrong-case records give null.
extern "C" __declspec(dllexport) void *fixture_record(const char *name) {
    if (!strcmp(name, "input_a"))
        return &g_input_a;
    if (!strcmp(name, "input_b"))
        return &g_input_b;
    if (!strcmp(name, "tag"))
        return &g_tag;
    if (!strcmp(name, "switched"))
        return &g_switched;
    return nullptr;
}

static void log_host_functions(PluginHostInfo *host) {
    auto samplerate = (VORN_GetAudioDeviceSamplerateFn)host->get_host_function(kHostGetAudioDeviceSamplerate);
    auto bit_depth = (VORN_GetAudioDeviceBitDepthFn)host->get_host_function(kHostGetAudioDeviceBitDepth);
    auto channels = (VORN_GetAudioDeviceOutputChannelsFn)host->get_host_function(kHostGetAudioDeviceOutputChannels);
    auto read_mode = (VORN_GetDiskReadModeFn)host->get_host_function(kHostGetDiskReadMode);
    auto write_mode = (VORN_GetDiskWriteModeFn)host->get_host_function(kHostGetDiskWriteMode);
    auto priority = (VORN_GetDiskIOPriorityFn)host->get_host_function(kHostGetDiskIOPriority);
    auto sleepstep = (VORN_GetDiskIOSleepStepFn)host->get_host_function(kHostGetDiskIOSleepStep);
    auto antidote = (VORN_GetAntidoteBitDepthFn)host->get_host_function(kHostGetAntidoteBitDepth);
    auto system = (VORN_GetAudioSystemFn)host->get_host_function(kHostGetAudioSystem);
    auto resample = (VORN_GetResampleModeFn)host->get_host_function(kHostGetResampleMode);
    auto exclusive = (VORN_GetWASAPIExclusiveModeFn)host->get_host_function(kHostGetWASAPIExclusiveMode);
    // If any of the eleven lookups fails, a single "hostfn:missing" event is logged and none of
    // the functions is called.
    if (!samplerate || !bit_depth || !channels || !read_mode || !write_mode || !priority || !sleepstep || !antidote ||
        !system || !resample || !exclusive) {
        fixture_log("hostfn:missing");
        return;
    }
    // Zero-initialised, so any field a function does not write is logged as 0.
    HostFunctionAnswers answers = {};
    answers.samplerate = samplerate();
    answers.bit_depth = bit_depth();
    answers.channels = channels();
    // These functions answer through out-pointers: three values for read mode, four for write mode
    // and five for resampling.
    read_mode(&answers.read[0], &answers.read[1], &answers.read[2]);
    write_mode(&answers.write[0], &answers.write[1], &answers.write[2], &answers.write[3]);
    answers.priority = priority();
    answers.sleepstep = sleepstep();
    answers.antidote = antidote();
    answers.system = system();
    resample(&answers.interp, &answers.filter_count, &answers.sinc, &answers.sinc_size, &answers.sinc_interp_size);
    answers.exclusive = exclusive();
    char event[512];
    // Uses the shared formatter from host_function_answers.h, so the test can build the expected
    // event the same way.
    host_function_answers_format(answers, event, sizeof event);
    fixture_log(event);
}

extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    fixture_log_module("entry", module);
    char event[256];
    // Probes a lower-case function name and a null name; each probe is logged as "found" or
    // "null".
    snprintf(event, sizeof event, "host:abi=%d context=%s lower_case=%s null_name=%s", (int)host->abi_version,
             host->host_context ? "set" : "null",
             host->get_host_function("vorn_getaudiodevicesamplerate") ? "found" : "null",
             host->get_host_function(nullptr) ? "found" : "null");
    fixture_log(event);
    // Logs the int results of registering with a null type and with a null record, e.g.
    // "register:null_type=0 null_record=0" if both return 0.
    snprintf(event, sizeof event, "register:null_type=%d null_record=%d", host->register_service(nullptr, &g_tag),
             host->register_service(kServiceTypeInput, nullptr));
    fixture_log(event);
    log_host_functions(host);

    // The higher-addressed input service is registered first, so the lookup
    // order can only come from the addresses.
    bool a_is_lower = (char *)&g_input_a < (char *)&g_input_b;
    // Whichever of g_input_a and g_input_b sits at the higher address goes in first.
    host->register_service(kServiceTypeInput, a_is_lower ? &g_input_b : &g_input_a);
    host->register_service(kServiceTypeInput, a_is_lower ? &g_input_a : &g_input_b);
    host->register_service(kServiceTypeTag, &g_tag);
    // A tag record is registered under the input type here, and later again under the tag type.
    host->register_service(kServiceTypeInput, &g_switched);
    // Type names whose case differs from the constants, so the log shows whether the host ever
    // calls these factories.
    host->register_service("Audio_Streamer", &g_wrong_case_streamer);
    host->register_service("Input", &g_wrong_case_input);
    host->register_service(kServiceTypeTag, &g_switched);
    // Reports success, unlike fixture_entry_fails, which returns 0 after registering.
    return 1;
}
