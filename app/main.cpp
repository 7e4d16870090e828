// Program entry of vorn.exe: the whole run is program_main.
#include <windows.h>

#include "app/program_entry.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return program_main(instance);
}
