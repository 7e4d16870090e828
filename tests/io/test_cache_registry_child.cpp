// Child process of the registry test: a short program run over a user folder
// that either only names a cache file or builds (and destroys) a cache
// stream, then ends by returning from main or by exit(). Whatever the cache
// registry does at process exit is what the parent finds on disk.
// Usage: test_cache_registry_child <user folder without trailing backslash> name|stream|stream-exit
#include <stdlib.h>
#include <string.h>

#include <string>

#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "prefs/app_folders.h"

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    std::string folder = std::string(argv[1]) + "\\";
    utf8_string_set(&g_data_folder, folder.c_str());
    Utf8String cache_path;
    utf8_string_construct(&cache_path);
    if (!build_cache_path("C:\\child\\track.mp3", &cache_path))
        return 3;
    if (strncmp(argv[2], "stream", 6) == 0) {
        CacheStream *stream =
            cache_stream_construct(utf8_string_get(&cache_path), nullptr, "C:\\child\\track.mp3", 2, 44100.0);
        if (!stream)
            return 4;
        cache_stream_destroy(stream);
    }
    utf8_string_destroy(&cache_path);
    if (strcmp(argv[2], "stream-exit") == 0)
        exit(0);
    return 0;
}
