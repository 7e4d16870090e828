// PNG loading for the image kit through libpng: a file or a memory block
// becomes a SystemBitmap of 0xAARRGGBB pixels (straight alpha). Any thread.
#pragma once
#include <stddef.h>

#include "toolkit/gui/system_bitmap.h"

// Loads the PNG file at the UTF-8 path into a new bitmap. Null when the file
// cannot be read or is not a whole, valid PNG.
SystemBitmap *image_load_png(const char *path);
// The same from a PNG held in memory.
SystemBitmap *image_load_png_from_memory(const void *bytes, size_t byte_count);
