// A DLL that loads but exports no plug-in entry.
#include "tests/pluginhost/plugins_fixture/fixture_log.h"

FIXTURE_LOG_ATTACH()

extern "C" __declspec(dllexport) int fixture_not_an_entry(void) {
    return 1;
}
