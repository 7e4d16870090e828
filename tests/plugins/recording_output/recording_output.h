// The recording audio output of the tests, vorn-recording-audio.dll (built
// into build/tests/recording_output/, never into the program's ext): an
// "audio_streamer" that calls the render callback from its own thread, paces
// itself like a device and records every callback's output. It is set up
// through the environment of the process that opens it, read at every Open,
// so a test sets the variables before the host opens the output (in its own
// process or in the environment of a vorn.exe it starts).
#pragma once

// Raw interleaved little-endian doubles, every callback's output appended in
// order (periods before the host set its callback are not recorded), flushed after each callback; emptied at each Open. Unset: nothing is
// recorded.
constexpr char kRecorderSamplesVariable[] = "VORN_RECORDER_SAMPLES";
// A text log, emptied at each Open, one line per event, flushed at once:
//   "open <rate> <channels> <period frames>"   the device opened
//   "open failed"                              Open was told to fail
//   "callback <n> <frames> <seconds>"          callback n (from 0) started at
//                                              QueryPerformanceCounter time
//                                              <seconds>, shared by processes
//   "close <callbacks> <frames>"               the thread ended; totals
//   "destroy"                                  the object was destroyed
//   "fault <operation> after destroy"          the host called a destroyed
//                                              object (kept alive to see it)
constexpr char kRecorderLogVariable[] = "VORN_RECORDER_LOG";
// "1": Open returns false.
constexpr char kRecorderFailOpenVariable[] = "VORN_RECORDER_FAIL_OPEN";
// Channels reported and rendered (for example 2, 4, 6 or 8). Unset: the
// host's VORN_GetAudioDeviceOutputChannels, or 2 in WASAPI shared mode.
constexpr char kRecorderChannelsVariable[] = "VORN_RECORDER_CHANNELS";
// Rate in Hz. Unset: the host's VORN_GetAudioDeviceSamplerate, or 48000 in
// WASAPI shared mode.
constexpr char kRecorderRateVariable[] = "VORN_RECORDER_RATE";
// Pace as a multiple of real time: "1" (the default) real time, "4" four
// times as fast, "0" as fast as the callback returns.
constexpr char kRecorderSpeedVariable[] = "VORN_RECORDER_SPEED";
// Frames per callback. Unset: 10 ms at the rate (480 at 48000 Hz).
constexpr char kRecorderPeriodVariable[] = "VORN_RECORDER_PERIOD";
