#include "tests/app/x_driver.h"

#include <windows.h>

#include "app/message_loop.h"
#include "toolkit/gui/png_image.h"

// Every message of these tests goes through the program's loop step, so
// shortcuts and the modeless dialogs behave as in the program.
static const bool s_loop_step_installed = (g_x_message_handler = message_loop_handle, true);

SystemBitmap *x_screenshot(const std::string &name) {
    std::string path = x_screenshot_file(name.c_str());
    if (path.empty())
        return nullptr;
    return image_load_png(("Z:" + path).c_str());
}

unsigned x_rgb(const SystemBitmap *screen, int x, int y) {
    return system_bitmap_pixel(screen, x, y) & 0xFFFFFF;
}
