/*
 * Checks the PNG loader against images produced by libpng's simplified writer in memory. It covers
 * the conversion of RGBA rows into the bitmap's ARGB pixel words with straight alpha, and loading
 * through a UTF-8 path whose name is not ASCII. It also checks that empty, foreign, truncated and
 * corrupt data, a missing file and a null path all give null. Each bad case goes through both the
 * memory and the file entry points.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "toolkit/gui/png_image.h"

namespace {

// An RGBA PNG written by libpng's own writer: pixel (x, y) = R x*10, G y*10,
// B 0x80, A 0xFF except (1, 1), which is half transparent.
std::vector<unsigned char> make_png(int width, int height) {
    // Holds 4 bytes per pixel in row-major order, the layout that PNG_FORMAT_RGBA with a row
    // stride of 0 expects.
    std::vector<unsigned char> rgba((size_t)width * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            unsigned char *p = &rgba[((size_t)y * width + x) * 4];
            p[0] = (unsigned char)(x * 10);
            p[1] = (unsigned char)(y * 10);
            p[2] = 0x80;
            p[3] = (x == 1 && y == 1) ? 0x80 : 0xFF;
        }
    png_image image;
    // The simplified API needs the struct zeroed and its version set before any call.
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Called first with a null buffer, the writer only reports the size it needs in size.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    // Trims the vector to the byte count actually written by the second call.
    out.resize(size);
    return out;
}

void write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(PngImage, LoadsPixelsAsArgb) {
    std::vector<unsigned char> png = make_png(7, 5);
    SystemBitmap *b = image_load_png_from_memory(png.data(), png.size());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 7);
    EXPECT_EQ(b->height, 5);
    // Pixel (0, 0) has R 0, G 0, B 0x80 and A 0xFF, packed as alpha, red, green, blue.
    EXPECT_EQ(system_bitmap_pixel(b, 0, 0), 0xFF000080u);
    // At (6, 4), R is 60, or 0x3C, and G is 40, or 0x28.
    EXPECT_EQ(system_bitmap_pixel(b, 6, 4), 0xFF3C2880u);
    // The colour channels stay at 0x0A and are not scaled by the 0x80 alpha.
    EXPECT_EQ(system_bitmap_pixel(b, 1, 1), 0x800A0A80u) << "straight alpha kept";
    system_bitmap_destroy(b);
}

TEST(PngImage, LoadsFromAUtf8Path) {
    std::vector<unsigned char> png = make_png(3, 2);
    // The test folder name is ASCII; the file name carries Greek letters.
    std::string name = "png_\xCE\xB4\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE.png";
    wchar_t wide[64];
    // Converting to UTF-16 lets the file be created with the wide C runtime call, independently of
    // how the loader opens the path.
    MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide, 64);
    FILE *f = _wfopen(wide, L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
    SystemBitmap *b = image_load_png(name.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 3);
    system_bitmap_destroy(b);
    _wremove(wide);
}

TEST(PngImage, BadInputGivesNull) {
    // At 16 by 16 the file is long enough for its middle to fall inside the image data.
    std::vector<unsigned char> png = make_png(16, 16);
    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a png", std::vector<unsigned char>(100, 'x')},
        {"signature only", std::vector<unsigned char>(png.begin(), png.begin() + 8)},
        {"truncated", std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2)},
        {"corrupt data", png},
    };
    // Flip bytes inside the image data chunk.
    for (size_t i = png.size() / 2; i < png.size() / 2 + 8; i++)
        cases[4].bytes[i] ^= 0x5A;
    for (const Case &c : cases) {
        SystemBitmap *b = image_load_png_from_memory(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(b, nullptr) << c.name;
        // Frees the bitmap if the loader returned one despite the bad input.
        system_bitmap_destroy(b);
        // The same bytes are written to a file, so the file loader faces each case too.
        write_file("png_bad_case.png", c.bytes);
        b = image_load_png("png_bad_case.png");
        EXPECT_EQ(b, nullptr) << c.name << " (file)";
        system_bitmap_destroy(b);
    }
    // A missing file and a null path both give null as well.
    EXPECT_EQ(image_load_png("no_such_file.png"), nullptr);
    EXPECT_EQ(image_load_png(nullptr), nullptr);
    remove("png_bad_case.png");
}

} // namespace
