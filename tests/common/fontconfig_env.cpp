// Linked into every test program, before anything runs:
// - the program's font configuration becomes the tests' own (tests/fonts.conf.in:
//   the set-up's fonts only), also when the program is run directly rather than
//   by ctest, so that font matching and the pixels drawn never depend on the
//   machine's fonts;
// - the user's settings folder ($XDG_CONFIG_HOME) is a fresh folder of this
//   run's own, removed at the end (by the process that made it, not by a child
//   a test forks), so no test reads or writes the settings of the person
//   running the tests, and a run never sees what an earlier one kept there.
// Children the tests start inherit both.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

char testSettingsFolder[] = "/tmp/korve-test-config-XXXXXX";
pid_t testSettingsOwner = 0;

__attribute__((constructor)) void testEnvironmentOwn() {
  setenv("FONTCONFIG_FILE", KORVE_TEST_FONTCONFIG, 1);
  if (mkdtemp(testSettingsFolder)) {
    setenv("XDG_CONFIG_HOME", testSettingsFolder, 1);
    testSettingsOwner = getpid();
  }
}

__attribute__((destructor)) void testEnvironmentEnd() {
  if (testSettingsOwner != getpid()) return;
  std::error_code ec;
  std::filesystem::remove_all(testSettingsFolder, ec);
}

}  // namespace
