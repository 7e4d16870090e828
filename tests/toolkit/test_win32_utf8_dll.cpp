// The smallest DLL with one export: proof that the right file was loaded.
extern "C" __declspec(dllexport) int toolkit_test_answer(void) {
    return 42;
}
