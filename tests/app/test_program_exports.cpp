// vorn.exe exports every public cJSON function, so outside plug-ins can use
// the program's copy of the library.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

// The names the installed header declares public.
static std::set<std::string> public_cjson_functions() {
    // The header path is a host path; Wine maps the host root to a drive.
    std::string header = std::string("Z:") + VORN_CJSON_HEADER;
    std::ifstream in(header);
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> names;
    std::regex decl(R"(CJSON_PUBLIC\([^)]*\)[ *]*(cJSON_[A-Za-z_]+))");
    std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), decl), end; it != end; ++it)
        names.insert((*it)[1].str());
    return names;
}

TEST(ProgramExports, EveryPublicCjsonFunctionIsExported) {
    std::set<std::string> names = public_cjson_functions();
    ASSERT_GT(names.size(), 50u);
    // Mapped without running its start-up code: only the export table is read.
    HMODULE program = LoadLibraryExA("..\\program\\vorn.exe", nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(program, nullptr) << GetLastError();
    for (const std::string &name : names)
        EXPECT_NE(GetProcAddress(program, name.c_str()), nullptr) << name;
    EXPECT_NE(GetProcAddress(program, "cJSON_Parse"), nullptr);
    FreeLibrary(program);
}
