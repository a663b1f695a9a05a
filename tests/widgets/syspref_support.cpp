// The scratch installation and scripted keys of the preference-sheet tests.
#include "syspref_support.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/file.h"
#include "core/mem.h"
#include "core/reslib.h"
#include "core/str.h"
#include "supervisor/fti.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"
#include "widgets/syspref.h"

namespace fs = std::filesystem;

// Gives each preference test a scratch installation and scripted input in place of a keyboard.
// SetUp builds the folders, points the program's paths and upcalls at them and opens the resource
// libraries; TearDown undoes this. Between the two, the sheet draws its keys from the static
// queue, and its errors, questions and notices land in static lists the test checks afterwards.
// They are static because the hooks are plain functions without a fixture pointer.
std::vector<PrefKey> PrefScreen::keys;
std::vector<std::pair<int, std::string>> PrefScreen::shown;
std::vector<int> PrefScreen::asked;
std::vector<int> PrefScreen::notices;
int PrefScreen::reply;

namespace {
// A pushed-back key goes ahead of the script; an exhausted script yields 0.
int prefSource() {
  if (keyPushedBack()) return keyUngetTake();
  if (PrefScreen::keys.empty()) return 0;
  PrefKey k = PrefScreen::keys.front();
  // The entry is copied and removed before its action runs, so the action sees only the keys still
  // to come.
  PrefScreen::keys.erase(PrefScreen::keys.begin());
  if (k.before) k.before();
  keyEvent = GioEvent{};
  keyEvent.code = k.code;
  keyCurrent = k.code;
  return k.code;
}
// A null argument is recorded as "", since std::string cannot be built from a null pointer.
void prefError(int number, const char* arg) { PrefScreen::shown.push_back({number, arg ? arg : ""}); }
int prefAsk(int number) {
  PrefScreen::asked.push_back(number);
  return PrefScreen::reply;
}
void prefNotice(int number) { PrefScreen::notices.push_back(number); }
void prefNothing() {}
}  // namespace

void PrefScreen::SetUp() {
  OptEdScreen::SetUp();
  // The process id keeps test processes running at once apart, as in korve_prefs_42 for process
  // 42.
  dir = fs::path(testing::TempDir()) / ("korve_prefs_" + std::to_string(getpid()));
  fs::remove_all(dir);
  for (const fs::path& p : {install() / "resource", install() / "zqsys", data(), user(), work(), config()})
    fs::create_directories(p);
  if (const char* c = std::getenv("XDG_CONFIG_HOME")) keepConfig = c;
  setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  fs::copy_file(fs::path(KORVE_BUILD_ROOT) / "resource/resource.srl", install() / "resource/resource.srl");
  installText = install().string();
  // Points into installText, which must stay unchanged until TearDown clears the pointer.
  sysInstallPath = installText.c_str();
  std::memset(fileFolderTable, 0, sizeof fileFolderTable);
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s/", data().c_str());
  std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s/", user().c_str());
  keepCwd = fs::current_path();
  fs::current_path(work());
  keyModuleSource = prefSource;
  keys.clear();
  shown.clear();
  asked.clear();
  notices.clear();
  reply = 1;
  sysPrefReset();
  sysPrefUp.error = prefError;
  sysPrefUp.ask = prefAsk;
  sysPrefUp.notice = prefNotice;
  sysPrefUp.menuRowClear = prefNothing;
  resLibUpcallsReset();
  resLibOpen();
  sysPrefFlags = 0;
  helpDisplayPref = 1;
  ftiFolderQuiet = 1;
}

void PrefScreen::TearDown() {
  resLibClose();
  ftiReset();
  memFree(&superExitProc);
  memFree(&superStartProc);
  memFree(&strCollateTable);
  multiUserMode = 0;
  // Leaves the scratch work folder before the tree is deleted.
  fs::current_path(keepCwd);
  if (keepConfig.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1);
  std::error_code ec;
  // With the error code, a failed removal does not throw out of TearDown.
  fs::remove_all(dir, ec);
  sysInstallPath = nullptr;
  std::memset(fileFolderTable, 0, sizeof fileFolderTable);
  sysPrefReset();
  OptEdScreen::TearDown();
}

void PrefScreen::write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string PrefScreen::read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string s(std::istreambuf_iterator<char>(in), {});
  std::erase(s, '\r');  // the program writes its lines with CR LF
  return s;
}

bool PrefScreen::buildLibrary(const std::string& list, const std::string& out) {
  std::string cmd = std::string("'") + KORVE_BUILD_ROOT + "/tools/resbuild/resbuild' library '" + list + "' '" + out + "'";
  // Zero means the shell ran the builder and it exited with success.
  return std::system(cmd.c_str()) == 0;
}
