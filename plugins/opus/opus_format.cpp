// vorn-opus: the Opus decoder is not part of this build yet, so the entry
// registers nothing and ".opus" files go to other plug-ins.
#include "plugins/common/plugin_format.h"

static const char *const kOpusTypeNames[] = {"OPUS", nullptr};
static const char *const kOpusExtensions[] = {".opus", nullptr};

const PluginFormat g_plugin_format = {kOpusTypeNames, kOpusExtensions, plugin_format_unavailable,
                                      nullptr,        nullptr,         nullptr,
                                      nullptr};
