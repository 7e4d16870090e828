// vorn-vorbis: the Ogg Vorbis decoder is not part of this build yet, so the
// entry registers nothing and ".ogg" files go to other plug-ins.
#include "plugins/common/plugin_format.h"

static const char *const kVorbisTypeNames[] = {"OGG", nullptr};
static const char *const kVorbisExtensions[] = {".ogg", nullptr};

const PluginFormat g_plugin_format = {kVorbisTypeNames, kVorbisExtensions, plugin_format_unavailable, nullptr, nullptr,
                                      nullptr,          nullptr};
