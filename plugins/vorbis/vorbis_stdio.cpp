// The one place that includes vorbisfile.h with its static stdio callbacks:
// they must be the fread/fseek of the C runtime that opened the handle, which
// is this DLL's own.
#include <vorbis/vorbisfile.h>

#include "plugins/vorbis/vorbis_stdio.h"

#include <string.h>

#include "plugins/vorbis/utf8_fopen.h"

bool vorbis_stdio_open(OggVorbis_File *vorbis_file, const char *utf8_path, FILE **file) {
    *file = nullptr;
    memset(vorbis_file, 0, sizeof(*vorbis_file));
    FILE *handle = utf8_fopen(utf8_path, "rb");
    if (!handle)
        return false;
    // A failed ov_open_callbacks clears vorbis_file itself.
    if (ov_open_callbacks(handle, vorbis_file, nullptr, 0, OV_CALLBACKS_NOCLOSE) != 0) {
        fclose(handle);
        return false;
    }
    *file = handle;
    return true;
}
