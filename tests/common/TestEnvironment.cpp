// Compiled into every test program: the environment every test runs in, set
// before main() so that it holds whether a test runs under ctest or alone.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment() {
        // Pictures are drawn without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Settings never come from, or go to, the user's own configuration.
        setenv("KAVORI_CONFIG_DIR", KAVORI_TEST_CONFIG_DIR, 0);
        // Nor does the log, or what the program keeps for the user, go to
        // the user's own home folders.
        setenv("XDG_STATE_HOME", KAVORI_TEST_STATE_DIR, 0);
        setenv("XDG_DATA_HOME", KAVORI_TEST_DATA_DIR, 0);
    }
} const environment;
} // namespace
