// The Common Item dialog is driven through IFileOpenDialog; where it cannot
// be created (older systems, COM missing) the classic GetOpenFileName dialog
// is shown with the same types, title, default extension and folder.
#include "app/open_file_dialog.h"

#include <shobjidl.h>
#include <commdlg.h>
#include <stdlib.h>
#include <string.h>

#include "toolkit/base/utf8.h"
#include "toolkit/base/utf8_string.h"
#include "toolkit/base/win32_utf8.h"

// The list holds pairs of null-terminated name and pattern, ended by an empty string that the
// literal's own terminator supplies. Every parser here steps with p += strlen(p) + 1 until it
// meets that empty string.
const char kMediaFileFilters[] = "All supported media files\0*.flac;*.mp3;*.ogg;*.wv;*.wav;*.aiff;*.opus\0"
                                 "FLAC audio files (*.flac)\0*.flac\0"
                                 "MPEG audio files (*.mp3)\0*.mp3\0"
                                 "Vorbis audio files (*.ogg)\0*.ogg\0"
                                 "WavPack audio files (*.wv)\0*.wv\0"
                                 "WAV audio files (*.wav)\0*.wav\0"
                                 "AIFF audio files (*.aiff)\0*.aiff\0"
                                 "Opus audio files (*.opus)\0*.opus\0"
                                 "All files (*.*)\0*.*\0";

// Every ShowOpenFileDialog call goes through this pointer, so assigning another function replaces
// the dialog, for example in a test.
OpenFileDialogFunction g_open_file_dialog_function = open_file_dialog_real;
// True makes FileDialogCreate return null, so the classic dialog is always shown.
bool g_open_file_dialog_force_classic = false;

char *ShowOpenFileDialog(HWND parent, const char *title, bool preserve_directory) {
    // The result is freed by the caller with free; null means a cancel or a failure.
    return g_open_file_dialog_function(parent, title, preserve_directory);
}

// UTF-8 to UTF-16, or from the ANSI code page when the text is not UTF-8.
static wchar_t *dialog_text_to_wide(const char *text) {
    // UTF-8 is tried first, and a null result falls back to the ANSI code page. Callers free what
    // is returned.
    wchar_t *wide = utf8_to_wide_alloc(text);
    if (wide)
        return wide;
    // With length -1 the count includes the terminator, so the second call fills the buffer
    // completely.
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0)
        return nullptr;
    wide = (wchar_t *)malloc(sizeof(wchar_t) * (size_t)units);
    if (wide && MultiByteToWideChar(CP_ACP, 0, text, -1, wide, units) <= 0) {
        free(wide);
        wide = nullptr;
    }
    return wide;
}

static void restore_directory(const char *directory) {
    // The wrapper takes the wide call for multibyte or long paths, else the ANSI one.
    set_current_directory_utf8(directory);
}

void DisableOwnerWindows(HWND parent, DisabledOwners *owners) {
    // Walks at most 20 parents above parent and disables at most 10 enabled top-level windows,
    // recording each one. Child windows and windows already disabled are skipped, so only windows
    // this call disabled are enabled again later.
    owners->count = 0;
    if (!parent)
        return;
    HWND window = GetParent(parent);
    for (int step = 0; window && step < 20; step++, window = GetParent(window)) {
        if (owners->count == 10)
            break;
        if ((GetWindowLongA(window, GWL_STYLE) & WS_CHILD) || !IsWindowEnabled(window))
            continue;
        EnableWindow(window, FALSE);
        owners->windows[owners->count++] = window;
    }
}

void EnableOwnerWindows(HWND parent, const DisabledOwners *owners) {
    // Follows the same parent chain with the same 20-step limit and enables only windows that were
    // recorded and are still disabled.
    if (!parent || owners->count == 0)
        return;
    HWND window = GetParent(parent);
    for (int step = 0; window && step < 20; step++, window = GetParent(window)) {
        if (IsWindowEnabled(window))
            continue;
        for (int i = 0; i < owners->count; i++)
            if (owners->windows[i] == window) {
                EnableWindow(window, TRUE);
                break;
            }
    }
}

// --- Common Item dialog -------------------------------------------------

typedef HRESULT(WINAPI *CreateItemFromParsingNameFunction)(PCWSTR path, IBindCtx *context, REFIID iid, void **item);

static IFileOpenDialog *FileDialogCreate(const char *title) {
    // Returns null when the classic dialog is forced or the COM object cannot be made, which sends
    // open_file_dialog_real to the classic path. If the title cannot be converted, the dialog
    // keeps its default title.
    if (g_open_file_dialog_force_classic)
        return nullptr;
    IFileOpenDialog *dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                (void **)&dialog)) ||
        !dialog)
        return nullptr;
    wchar_t *wide = dialog_text_to_wide(title);
    if (wide)
        dialog->SetTitle(wide);
    free(wide);
    return dialog;
}

static void FileDialogSetFileTypes(IFileOpenDialog *dialog) {
    COMDLG_FILTERSPEC specs[kMediaFileFilterCount];
    // Each converted name goes in an even slot and its pattern in the next odd slot.
    // Zero-initialising means freeing an unconverted slot frees null. specs point into texts, so
    // texts are freed only after SetFileTypes.
    wchar_t *texts[kMediaFileFilterCount * 2] = {};
    const char *p = kMediaFileFilters;
    int count = 0;
    for (; count < kMediaFileFilterCount && *p; count++) {
        texts[count * 2] = dialog_text_to_wide(p);
        p += strlen(p) + 1;
        texts[count * 2 + 1] = dialog_text_to_wide(p);
        p += strlen(p) + 1;
        // A failed conversion gives an empty name or pattern instead of a null pointer.
        specs[count].pszName = texts[count * 2] ? texts[count * 2] : L"";
        specs[count].pszSpec = texts[count * 2 + 1] ? texts[count * 2 + 1] : L"";
    }
    dialog->SetFileTypes((UINT)count, specs);
    for (int i = 0; i < count * 2; i++)
        free(texts[i]);
}

static void FileDialogSetDefaultExtension(IFileOpenDialog *dialog) {
    wchar_t *wide = dialog_text_to_wide(kMediaDefaultExtension);
    if (wide)
        dialog->SetDefaultExtension(wide);
    free(wide);
}

// 1-based index of the first type whose pattern holds the default extension
// (three characters, case-insensitive): the "All supported media files" type.
static UINT default_file_type_index() {
    const char *p = kMediaFileFilters;
    // Each step skips the name, compares the pattern at every position, then skips the pattern.
    // The index is 1-based as SetFileTypeIndex expects, and with no match it falls back to 1, the
    // first type.
    for (UINT index = 1; *p; index++) {
        p += strlen(p) + 1; // the pattern
        for (const char *q = p; *q; q++)
            if (_strnicmp(q, kMediaDefaultExtension, 3) == 0)
                return index;
        p += strlen(p) + 1;
    }
    return 1;
}

static void FileDialogSetFolder(IFileOpenDialog *dialog, const char *folder) {
    // Looked up once and kept for the program's life.
    static CreateItemFromParsingNameFunction s_create_item = nullptr;
    static bool s_looked_up = false;
    if (!s_looked_up) {
        s_looked_up = true;
        // The function is looked up at run time, so a shell32 without this export simply leaves
        // the folder unset.
        HMODULE shell = load_library_utf8("shell32.dll");
        if (shell)
            s_create_item =
                (CreateItemFromParsingNameFunction)(void *)GetProcAddress(shell, "SHCreateItemFromParsingName");
    }
    // Without the function, the dialog opens in its own default folder.
    if (!s_create_item)
        return;
    wchar_t *wide = dialog_text_to_wide(folder);
    if (!wide)
        return;
    IShellItem *item = nullptr;
    if (SUCCEEDED(s_create_item(wide, nullptr, IID_IShellItem, (void **)&item)) && item) {
        dialog->SetFolder(item);
        item->Release();
    }
    free(wide);
}

static bool FileDialogShow(IFileOpenDialog *dialog, HWND parent) {
    // A cancel also makes Show fail, so false covers both a cancel and an error.
    return SUCCEEDED(dialog->Show(parent));
}

static char *FileDialogGetResult(IFileOpenDialog *dialog) {
    IShellItem *item = nullptr;
    if (FAILED(dialog->GetResult(&item)) || !item)
        return nullptr;
    char *result = nullptr;
    wchar_t *name = nullptr;
    // The COM-allocated name is freed with CoTaskMemFree. The returned copy comes from _strdup and
    // is freed with free.
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
        char buffer[4096];
        // At most 4094 bytes of UTF-8: a longer path does not fit and gives null.
        int byte_count = WideCharToMultiByte(CP_UTF8, 0, name, -1, buffer, 4095, nullptr, nullptr);
        // A count of 1 is just the terminator, an empty path, which also gives null.
        if (byte_count > 1)
            result = _strdup(buffer);
        CoTaskMemFree(name);
    }
    item->Release();
    return result;
}

// --- classic dialog -----------------------------------------------------

// GetOpenFileName with UTF-8 texts: always the wide call, so that a chosen
// path outside the ANSI code page still comes back whole, as UTF-8, in
// ofn->lpstrFile.
static bool get_open_file_name_utf8(OPENFILENAMEA *ofn) {
    wchar_t filters[512];
    int units = 0;
    // All filter strings are joined into one wide buffer, each with its terminator, and one more
    // zero ends the list.
    for (const char *p = ofn->lpstrFilter; *p; p += strlen(p) + 1) {
        // The room passed is 510 minus the units already used, which keeps the closing zero inside
        // the 512-unit buffer. A conversion that fails or does not fit fails the whole call.
        int n = MultiByteToWideChar(CP_UTF8, 0, p, -1, filters + units, 510 - units);
        if (n <= 0)
            return false;
        units += n;
    }
    filters[units] = 0;
    wchar_t *initial = dialog_text_to_wide(ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "");
    wchar_t *title = dialog_text_to_wide(ofn->lpstrTitle ? ofn->lpstrTitle : "");
    wchar_t *extension = dialog_text_to_wide(ofn->lpstrDefExt ? ofn->lpstrDefExt : "");
    // file starts empty, so no name is preselected. nMaxFile of 4095 leaves one unit spare.
    wchar_t file[4096] = {0};
    OPENFILENAMEW w;
    memset(&w, 0, sizeof w);
    w.lStructSize = sizeof w;
    w.hwndOwner = ofn->hwndOwner;
    w.lpstrFilter = filters;
    w.nFilterIndex = ofn->nFilterIndex;
    w.lpstrFile = file;
    w.nMaxFile = 4095;
    w.lpstrInitialDir = initial;
    w.lpstrTitle = title;
    w.lpstrDefExt = extension;
    w.Flags = ofn->Flags;
    bool ok = GetOpenFileNameW(&w) &&
              WideCharToMultiByte(CP_UTF8, 0, file, -1, ofn->lpstrFile, (int)ofn->nMaxFile, nullptr, nullptr) > 0;
    free(initial);
    free(title);
    free(extension);
    return ok;
}

static char *show_classic_dialog(HWND parent, const char *title, const char *directory, bool preserve_directory) {
    // calloc makes the buffer start as an empty string. On success the same buffer is handed to
    // the caller, who frees it.
    char *buffer = (char *)calloc(4096, 1);
    if (!buffer)
        return nullptr;
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn; // 152 bytes on 64-bit Windows
    ofn.hwndOwner = parent;
    ofn.lpstrFilter = kMediaFileFilters;
    // With no custom filter, index 0 selects the first pair, "All supported media files".
    ofn.nFilterIndex = 0;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 4095;
    ofn.lpstrInitialDir = directory;
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = kMediaDefaultExtension;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (preserve_directory)
        ofn.Flags |= OFN_NOCHANGEDIR;
    bool chosen = get_open_file_name_utf8(&ofn);
    if (preserve_directory)
        restore_directory(directory);
    // A cancel and an empty returned name both free the buffer and give null.
    if (!chosen || !buffer[0]) {
        free(buffer);
        return nullptr;
    }
    return buffer;
}

char *open_file_dialog_real(HWND parent, const char *title, bool preserve_directory) {
    // The current directory is captured first. It is the starting folder for both dialogs and the
    // directory restored when preserve_directory is set.
    Utf8String directory;
    utf8_string_construct(&directory);
    get_current_directory_utf8(&directory);
    utf8_string_truncate(&directory, 2047); // the captured directory has 2048 bytes of room

    DisabledOwners owners = {{}, 0};
    // The owners are disabled around whichever dialog runs and enabled again afterwards on every
    // path.
    DisableOwnerWindows(parent, &owners);

    char *result = nullptr;
    IFileOpenDialog *dialog = FileDialogCreate(title);
    if (dialog) {
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        // The existing options are kept and FOS_FILEMUSTEXIST is added, matching the classic
        // dialog's OFN_FILEMUSTEXIST.
        dialog->SetOptions(options | FOS_FILEMUSTEXIST);
        FileDialogSetFileTypes(dialog);
        FileDialogSetDefaultExtension(dialog);
        dialog->SetFileTypeIndex(default_file_type_index());
        FileDialogSetFolder(dialog, utf8_string_get(&directory));
        if (FileDialogShow(dialog, parent))
            result = FileDialogGetResult(dialog);
        // The directory is restored whether or not a file was chosen.
        if (preserve_directory)
            restore_directory(utf8_string_get(&directory));
        dialog->Release();
    } else {
        result = show_classic_dialog(parent, title, utf8_string_get(&directory), preserve_directory);
    }
    EnableOwnerWindows(parent, &owners);
    utf8_string_destroy(&directory);
    return result;
}
