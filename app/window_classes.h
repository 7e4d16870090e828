// The window classes of the program, registered once by the program entry
// before any window exists. User-interface thread.
#pragma once
#include <windows.h>

// The module instance, set first by the program entry and never changed:
// the windows load their templates, menus and icons from it.
extern HINSTANCE g_instance;

// The application-local "#32770" (program icon on every plain dialog), the
// seven "*_superhost" dialog classes and "waveform_superhost". Results are
// not checked: a class that is already registered stays as it is.
void register_window_classes(HINSTANCE instance);
