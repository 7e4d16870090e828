// vorn-mp3: the MP3 decoder is not part of this build yet, so the entry
// registers nothing and ".mp3" files go to other plug-ins.
#include "plugins/common/plugin_format.h"

static const char *const kMp3TypeNames[] = {"MP3", nullptr};
static const char *const kMp3Extensions[] = {".mp3", nullptr};

const PluginFormat g_plugin_format = {kMp3TypeNames, kMp3Extensions, plugin_format_unavailable, nullptr, nullptr,
                                      nullptr,       nullptr};
