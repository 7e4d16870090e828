// vorn-mp3: MPEG audio (MPEG-1, 2 and 2.5, Layers II and III) through
// libmpg123, linked in statically, with ID3v2, APEv2 and ID3v1 tags.
#include "plugins/common/plugin_format.h"
#include "plugins/mp3/mp3_objects.h"

static const char *const kMp3TypeNames[] = {"MP3", nullptr};
static const char *const kMp3Extensions[] = {".mp3", nullptr};

const PluginFormat g_plugin_format = {
    kMp3TypeNames, kMp3Extensions, nullptr, mp3_input_new, mp3_input_open, mp3_tag_new, mp3_tag_load,
};
