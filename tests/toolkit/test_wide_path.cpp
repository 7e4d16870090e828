// Tests of the wide-or-ANSI rule: the long-path prefix and the one branch
// every wide/ANSI call goes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/base/wide_path.h"

namespace {

// One case for add_long_path_prefix: a label for SCOPED_TRACE, the path to rewrite in place, and
// the text the buffer must hold afterwards.
struct PrefixCase {
    const char *name;
    std::wstring input;
    std::wstring expected;
};

// Pads start with 'x' up to exactly length units, and puts separator at each index whose remainder
// by 20 is 19, so components stay short. From "C:\" (3 units), indices 3 to 18 get 'x' and index
// 19 gets the separator.
std::wstring fill_to(std::wstring start, size_t length, wchar_t separator) {
    while (start.size() < length)
        start += (start.size() % 20 == 19) ? separator : L'x';
    return start;
}

// Builds the expected outputs: a prefixed path comes back with each forward slash turned into a
// backslash.
std::wstring slashes_to_backslashes(std::wstring text) {
    for (wchar_t &unit : text)
        if (unit == L'/')
            unit = L'\\';
    return text;
}

// Drive paths go from unchanged at 255 units to prefixed at 256. Longer drive and backslash-UNC
// paths are prefixed and their slashes normalized, while relative, forward-slash UNC and already
// prefixed paths come back as they went in.
TEST(WidePath, LongPathPrefix) {
    std::wstring drive_255 = fill_to(L"C:\\", 255, L'\\');
    std::wstring drive_256 = fill_to(L"C:\\", 256, L'\\');
    std::wstring drive_slashes = fill_to(L"C:/", 300, L'/');
    std::wstring unc = fill_to(L"\\\\server\\share/", 280, L'/');
    std::wstring relative = fill_to(L"folder/", 300, L'/');
    // With forward slashes the leading pair is not taken as UNC, so this path is handled like a
    // relative one.
    std::wstring forward_unc = fill_to(L"//server/share/", 300, L'/');
    std::wstring prefixed_drive = fill_to(L"\\\\?\\C:\\", 300, L'\\');
    std::wstring prefixed_unc = fill_to(L"\\\\?\\UNC\\server\\share\\", 300, L'\\');
    const PrefixCase cases[] = {
        {"empty", L"", L""},
        {"drive path of 255 units", drive_255, drive_255},
        {"drive path of 256 units", drive_256, L"\\\\?\\" + drive_256},
        {"drive path with forward slashes", drive_slashes, L"\\\\?\\" + slashes_to_backslashes(drive_slashes)},
        {"UNC path", unc, L"\\\\?\\UNC\\" + slashes_to_backslashes(unc.substr(2))},
        {"relative path", relative, relative},
        {"forward-slash UNC stays relative", forward_unc, forward_unc},
        {"already prefixed drive path", prefixed_drive, prefixed_drive},
        {"already prefixed UNC path", prefixed_unc, prefixed_unc},
    };
    for (const PrefixCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<wchar_t> buffer(c.input.begin(), c.input.end());
        // The rewrite happens in place, so the buffer needs room. The UNC case grows most: it
        // trades the two leading backslashes for the eight units of \\?\UNC\, six more, and one
        // unit holds the terminator, giving 7.
        buffer.resize(c.input.size() + 7, L'\0');
        add_long_path_prefix(buffer.data());
        EXPECT_EQ(std::wstring(buffer.data()), c.expected);
    }
}

// Which form of the call runs, with what text, and what the helper answers.
struct CallCase {
    const char *name;
    std::string text;
    // kWideTextPath lets a long path get the prefix, while kWideTextPlain hands the converted text
    // over as it is.
    WideTextKind kind;
    bool wide_fails;
    bool expect_wide;
    std::wstring expected_wide; // when expect_wide
    int expected_result;
};

TEST(WidePath, CallsOneFormByTheRule) {
    std::string long_ascii = "C:\\" + std::string(260, 'a');
    std::wstring long_wide = L"C:\\" + std::wstring(260, L'a');
    const CallCase cases[] = {
        {"ascii goes to the ANSI form", "C:\\a.wav", kWideTextPath, false, false, L"", 1},
        {"multibyte goes to the wide form", "C:\\caf\xC3\xA9.wav", kWideTextPath, false, true, L"C:\\caf\u00E9.wav", 2},
        {"invalid UTF-8 keeps its bytes for the ANSI form", "C:\\\xC3\xA9\xFF.wav", kWideTextPath, false, false, L"",
         1},
        {"long path gets the prefix", long_ascii, kWideTextPath, false, true, L"\\\\?\\" + long_wide, 2},
        {"long plain text gets no prefix", long_ascii, kWideTextPlain, false, true, long_wide, 2},
        {"a failed wide call stands", "\xCE\xA9", kWideTextPath, true, true, L"\u03A9", 0},
    };
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring wide_seen;
        std::string ansi_seen;
        int wide_calls = 0, ansi_calls = 0;
        int result = wide_else_ansi_call(
            c.text.c_str(), c.kind,
            [&](const wchar_t *text) {
                wide_calls++;
                wide_seen = text;
                return c.wide_fails ? 0 : 2;
            },
            [&](const char *text) {
                ansi_calls++;
                ansi_seen = text;
                return 1;
            });
        EXPECT_EQ(result, c.expected_result);
        EXPECT_EQ(wide_calls, c.expect_wide ? 1 : 0);
        EXPECT_EQ(ansi_calls, c.expect_wide ? 0 : 1);
        if (c.expect_wide)
            EXPECT_TRUE(wide_seen == c.expected_wide);
        else
            EXPECT_EQ(ansi_seen, c.text);
    }
}

// The wide callback would return false, so true shows the ANSI form ran. The change of seen from
// "unset" to null shows the null pointer was passed on.
TEST(WidePath, NullTextGoesToTheAnsiForm) {
    const char *seen = "unset";
    bool ok = wide_else_ansi_call(
        nullptr, kWideTextPlain, [](const wchar_t *) { return false; },
        [&](const char *text) {
            seen = text;
            return true;
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen, nullptr);
}

TEST(WidePath, LongTextLivesOnTheHeap) {
    std::string text = "C:\\" + std::string(3000, 'b');
    WidePath wide;
    ASSERT_TRUE(wide_path_construct(&wide, text.c_str()));
    EXPECT_NE(wide.heap, nullptr);
    EXPECT_EQ(wide.text, wide.heap);
    EXPECT_EQ(std::wstring(wide.text), L"\\\\?\\C:\\" + std::wstring(3000, L'b'));
    wide_path_destroy(&wide);
    EXPECT_EQ(wide.text, nullptr);
}

} // namespace
