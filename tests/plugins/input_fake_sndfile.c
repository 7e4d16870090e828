/* A stand-in libsndfile-1.dll that exports six of the seven functions the
   WAV/AIFF plug-in requires (sf_wchar_open is missing): the plug-in must
   refuse it and free it again. Nothing here is ever called. */
#include <stddef.h>

__declspec(dllexport) int sf_close(void *sndfile) {
    return 0;
}
__declspec(dllexport) void *sf_open(const char *path, int mode, void *info) {
    return NULL;
}
__declspec(dllexport) int sf_set_string(void *sndfile, int type, const char *text) {
    return 1;
}
__declspec(dllexport) const char *sf_get_string(void *sndfile, int type) {
    return NULL;
}
__declspec(dllexport) long long sf_readf_double(void *sndfile, double *frames, long long count) {
    return 0;
}
__declspec(dllexport) void *sf_open_virtual(void *io, int mode, void *info, void *user) {
    return NULL;
}
