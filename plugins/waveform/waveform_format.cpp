// vorn-waveform: WAV and AIFF through libsndfile, bound at run time from the
// "libsndfile" folder beside this DLL.
#include "plugins/common/plugin_format.h"
#include "plugins/waveform/sndfile_binding.h"
#include "plugins/waveform/sndfile_objects.h"

static const char *const kWaveformTypeNames[] = {"WAV", "AIFF", nullptr};
// ".aif" is refused: only the two long spellings.
static const char *const kWaveformExtensions[] = {".wav", ".aiff", nullptr};

const PluginFormat g_plugin_format = {
    kWaveformTypeNames, kWaveformExtensions, bind_sndfile_library, sndfile_input_new,
    sndfile_input_open, sndfile_tag_new,     sndfile_tag_load,
};
