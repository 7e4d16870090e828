// vorn-vorbis: Ogg Vorbis through libogg, libvorbis and vorbisfile, linked
// into the DLL.
#include "plugins/common/plugin_format.h"
#include "plugins/vorbis/vorbis_objects.h"

static const char *const kVorbisTypeNames[] = {"OGG", nullptr};
static const char *const kVorbisExtensions[] = {".ogg", nullptr};

const PluginFormat g_plugin_format = {
    kVorbisTypeNames, kVorbisExtensions, nullptr, vorbis_input_new, vorbis_input_open, vorbis_tag_new, vorbis_tag_load,
};
