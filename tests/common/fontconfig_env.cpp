// Linked into every test program, before anything runs:
// - the program's font configuration becomes the tests' own (tests/fonts.conf.in:
//   the set-up's fonts only), also when the program is run directly rather than
//   by ctest, so that font matching and the pixels drawn never depend on the
//   machine's fonts;
// - the user's settings folder ($XDG_CONFIG_HOME) is a fresh folder of this
//   run's own, removed at the end (by the process that made it, not by a child
//   a test forks), so no test reads or writes the settings of the person
//   running the tests, and a run never sees what an earlier one kept there;
// - the program's temporary folder lies in a fresh runtime folder
//   ($XDG_RUNTIME_DIR) of this run's own, removed the same way, so test
//   programs run side by side never meet in one another's temporary files
//   (a query's QResult.txt, spool and autosave files).
// Children the tests start inherit all three.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

char testSettingsFolder[] = "/tmp/korve-test-config-XXXXXX";
char testRuntimeFolder[] = "/tmp/korve-test-run-XXXXXX";
bool testSettingsMade = false, testRuntimeMade = false;
pid_t testFoldersOwner = 0;

__attribute__((constructor)) void testEnvironmentOwn() {
  setenv("FONTCONFIG_FILE", KORVE_TEST_FONTCONFIG, 1);
  testFoldersOwner = getpid();
  if ((testSettingsMade = mkdtemp(testSettingsFolder) != nullptr)) setenv("XDG_CONFIG_HOME", testSettingsFolder, 1);
  if ((testRuntimeMade = mkdtemp(testRuntimeFolder) != nullptr)) setenv("XDG_RUNTIME_DIR", testRuntimeFolder, 1);
}

__attribute__((destructor)) void testEnvironmentEnd() {
  if (testFoldersOwner != getpid()) return;
  std::error_code ec;
  if (testSettingsMade) std::filesystem::remove_all(testSettingsFolder, ec);
  if (testRuntimeMade) std::filesystem::remove_all(testRuntimeFolder, ec);
}

}  // namespace
