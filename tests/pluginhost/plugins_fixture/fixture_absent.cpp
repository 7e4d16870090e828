// A DLL that is built but never copied next to the plug-ins, so a plug-in
// importing from it cannot load.
extern "C" __declspec(dllexport) int fixture_absent_function(void) {
    return 7;
}
