// The file is read whole (skin images are a few kilobytes) and decoded with
// libpng's simplified reader, which turns every colour type and bit depth
// into 8-bit BGRA: the byte order of a 0xAARRGGBB pixel in memory.
#include "toolkit/gui/png_image.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>

#include "toolkit/base/wide_path.h"

// Larger than any image this program draws; keeps a corrupt header from
// asking for gigabytes.
static const DWORD kMaxPngFileBytes = 64u << 20;
static const png_uint_32 kMaxPngSide = 16384;

SystemBitmap *image_load_png_from_memory(const void *bytes, size_t byte_count) {
    if (!bytes || byte_count == 0)
        return nullptr;
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, byte_count))
        return nullptr;
    if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide || image.height > kMaxPngSide) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_BGRA;
    SystemBitmap *bitmap = system_bitmap_create((int)image.width, (int)image.height);
    if (!bitmap) {
        png_image_free(&image);
        return nullptr;
    }
    if (!png_image_finish_read(&image, nullptr, bitmap->bits, (png_int_32)(image.width * 4), nullptr)) {
        png_image_free(&image);
        system_bitmap_destroy(bitmap);
        return nullptr;
    }
    return bitmap;
}

SystemBitmap *image_load_png(const char *path) {
    if (!path)
        return nullptr;
    HANDLE file = wide_else_ansi_call(
        path, kWideTextPath,
        [](const wchar_t *wide) {
            return CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        },
        [](const char *ansi) {
            return CreateFileA(ansi, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        });
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    SystemBitmap *bitmap = nullptr;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxPngFileBytes) {
        DWORD byte_count = (DWORD)size.QuadPart;
        unsigned char *bytes = (unsigned char *)malloc(byte_count);
        DWORD read = 0;
        if (bytes && ReadFile(file, bytes, byte_count, &read, nullptr) && read == byte_count)
            bitmap = image_load_png_from_memory(bytes, byte_count);
        free(bytes);
    }
    CloseHandle(file);
    return bitmap;
}
