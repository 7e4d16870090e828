// vorn-opus: Ogg Opus files through opusfile and libopus, linked statically.
#include "plugins/common/plugin_format.h"
#include "plugins/opus/opus_objects.h"

static const char *const kOpusTypeNames[] = {"OPUS", nullptr};
static const char *const kOpusExtensions[] = {".opus", nullptr};

const PluginFormat g_plugin_format = {
    kOpusTypeNames, kOpusExtensions, nullptr, opus_input_new, opus_input_open, opus_tag_new, opus_tag_load,
};
