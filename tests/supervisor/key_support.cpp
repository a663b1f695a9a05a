// The keyboard-layer fixture: headless display, key names from the built
// shared overlay, message capture, and a clean key state around each test.
#include "key_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/base/mtrack.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/keys/wwr.h"

// Prepares the environment that a keyboard test runs in and gives it helpers to post events and
// read keys. SetUp brings up host, application, event queue and display in that order, then
// installs its own upcalls and loads the key names; TearDown resets the keyboard state before it
// releases those layers. The message list and the name table are static and outlive a fixture
// object, so SetUp clears the one and rebuilds the other.
std::vector<ShownMessage> KeyTest::shown;

namespace {
// Entries hold raw pointers into the strings of nameTexts, so the two are rebuilt together and
// nameTexts must not change afterwards.
std::vector<KeyNameEntry> names;
std::vector<std::string> nameTexts;

void captureMessage(int num, const char* text, int n1, int n2) {
  KeyTest::shown.push_back(ShownMessage{num, text ? text : "", n1, n2});
}
}  // namespace

int keyTestLoadNames(const char* path) {
  // The shared overlay's key-name table (0x8007): entry i is {u16 code} and its name.
  static Overlay ov;
  // The overlay is static: once its block is loaded, later calls skip the file and ignore path.
  if (!ov.block && (!ovOpen(&ov, path) || !ovLoad(&ov, 1))) return 0;
  ovClose(&ov);
  StrTable t;
  if (!ovStrTable(&ov, 0x8007, &t) || t.nameOffset < 3) return 0;
  names.clear();
  nameTexts.clear();
  for (int i = 0; i < t.count; ++i)
    if (strTabEntry(&t, i)) nameTexts.push_back(strTabName(&t, i));
  // A second pass, because growing nameTexts could move strings whose c_str() was already taken.
  // It skips the same null entries, so at stays in step: with entry 1 of 3 null, entry 2 takes
  // string 1.
  int at = 0;
  for (int i = 0; i < t.count; ++i)
    if (const uint8_t* e = strTabEntry(&t, i))
      names.push_back(KeyNameEntry{memGetUShort(e), nameTexts[static_cast<size_t>(at++)].c_str()});
  keyNameTableSet(names.data(), static_cast<int>(names.size()));
  return static_cast<int>(names.size());
}

const std::vector<KeyNameEntry>& keyTestNames() { return names; }

void KeyTest::SetUp() {
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  gioLaterReset();
  ASSERT_EQ(gioRegisterClasses(nullptr), 1);
  GioExitPoint exitPoint{};
  ASSERT_EQ(gioAppCreate(nullptr, 1, &exitPoint), 1);
  ASSERT_EQ(evQueueInit(), 1);
  gioDisplayOpen("Korvelune", 80, 25);
  ASSERT_NE(gioCurrent, nullptr);
  keyUpcallsReset();
  keyUp.message = captureMessage;
  // Playback delays take no real time unless a test installs its own nap.
  keyUp.nap = [](int) {};
  keyBindUpcallsReset();
  keyReset();
  scrMouse = ScrMouse{1, 3, 763};  // a mouse is present, as the screen layer found it
  scrOutputOff = 0;
  shown.clear();
  ASSERT_GT(keyTestLoadNames(KORVE_BUILD_ROOT "/zqsys/korve.qif"), 0);
  char dir[] = "/tmp/korve-keys-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  tempDir = dir;
}

void KeyTest::TearDown() {
  keyReset();
  macCaptureState = 0;
  macUndefineAll();
  keyBindFreeAll();
  mtrackReset();
  wwrRelease();
  wwrSettings = WwrSettings{};
  keyUpcallsReset();
  keyBindUpcallsReset();
  scrMouse = ScrMouse{};
  scrOutputOff = 0;
  gioDisplayReset();
  evQueueFree();
  gioAppFree();
  hostShutdown();
  std::string cmd = "rm -rf '" + tempDir + "'";
  // A failed assertion in SetUp leaves tempDir empty, yet TearDown still runs.
  if (!tempDir.empty() && system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << tempDir;
}

void KeyTest::post(int code, int source, int x, int y) {
  GioEvent ev{};
  ev.code = code;
  ev.source = source;
  ev.x = x;
  ev.y = y;
  ev.col = 1;
  ev.row = 1;
  ev.window = gioCurrent;
  evPost(&ev);
}

std::vector<int> KeyTest::read(int n) {
  std::vector<int> got;
  for (int i = 0; i < n; ++i) got.push_back(keyGet());
  return got;
}

std::string KeyTest::tempPath(const char* name) const { return tempDir + "/" + name; }

// Fontconfig keeps its configuration for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
