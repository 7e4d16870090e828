// Names and signatures of the functions the host serves to plug-ins through
// PluginHostInfo::get_host_function. Each may be called from any thread; each
// computes its answer from the preferences at every call.
#pragma once

// Names, exact and case-sensitive.
constexpr char kHostGetAudioDeviceSamplerate[] = "VORN_GetAudioDeviceSamplerate";
constexpr char kHostGetAudioDeviceBitDepth[] = "VORN_GetAudioDeviceBitDepth";
constexpr char kHostGetAudioDeviceOutputChannels[] = "VORN_GetAudioDeviceOutputChannels";
constexpr char kHostGetDiskReadMode[] = "VORN_GetDiskReadMode";
constexpr char kHostGetDiskWriteMode[] = "VORN_GetDiskWriteMode";
constexpr char kHostGetDiskIOPriority[] = "VORN_GetDiskIOPriority";
constexpr char kHostGetDiskIOSleepStep[] = "VORN_GetDiskIOSleepStep";
constexpr char kHostGetAntidoteBitDepth[] = "VORN_GetAntidoteBitDepth";
constexpr char kHostGetAudioSystem[] = "VORN_GetAudioSystem";
constexpr char kHostGetResampleMode[] = "VORN_GetResampleMode";
constexpr char kHostGetWASAPIExclusiveMode[] = "VORN_GetWASAPIExclusiveMode";

// Signatures (bool is one byte).
typedef double (*VORN_GetAudioDeviceSamplerateFn)(void);
typedef int (*VORN_GetAudioDeviceBitDepthFn)(void);
typedef int (*VORN_GetAudioDeviceOutputChannelsFn)(void);
typedef void (*VORN_GetDiskReadModeFn)(int *mode, int *buffer_size, int *buffer_count);
typedef void (*VORN_GetDiskWriteModeFn)(int *mode, int *buffer_size, int *min_buffers, int *max_buffers);
typedef int (*VORN_GetDiskIOPriorityFn)(void);
typedef int (*VORN_GetDiskIOSleepStepFn)(void);
typedef int (*VORN_GetAntidoteBitDepthFn)(void);
typedef int (*VORN_GetAudioSystemFn)(void);
typedef void (*VORN_GetResampleModeFn)(bool *interp, int *filter_count, bool *sinc, int *sinc_size,
                                       int *sinc_interp_size);
typedef bool (*VORN_GetWASAPIExclusiveModeFn)(void);
