// The prompt and button-row screen fixture (see btn_fixture.h).
#include "btn_fixture.h"

#include "../common/headless_screen.h"

#include <cstdlib>
#include <deque>

#include "core/msg.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/mtrack.h"
#include "supervisor/tables/overlay.h"
#include "widgets/editfield.h"
#include "widgets/fbtn.h"

// Each test starts on a blank headless 80 x 25 screen: open() resets the modules, wraps the key
// source and loads the shared overlay, and TearDown() takes this state down again. Posted events
// go through the ring, while fed keys are handed straight to a waiting read; both pass the
// wrapper, which tells onRead. The row, cell and region readers then show a test what was drawn.
std::function<void(int)> BtnScreen::onRead;
std::vector<int> BtnScreen::beeps;

namespace {
bool uiModernOpen;
Overlay uiShared;
const KeyNameEntry uiKeyNames[] = {{32, "space"}, {316, "f2"}, {317, "f3"}, {324, "f10"}, {749, "enter"}, {763, "esc"}};
int uiConfigInt(const char*, int dflt) { return dflt; }
const char* uiConfigText(const char*) { return ""; }
// With -ob the program starts in the plain look; open() checks the outcome through gioModernLook.
const char* btnCommandLine() { return uiModernOpen ? "" : "-ob"; }
int (*uiEventSource)(int wait);
std::deque<int> uiFed;
int uiWatchedSource(int wait) {
  int k;
  if (wait && !uiFed.empty()) {  // a flush (no wait) leaves fed keys alone
    k = uiFed.front();
    uiFed.pop_front();
    // Replace the whole event, so that no position or window of an earlier one stays with the fed
    // key.
    keyEvent = GioEvent{};
    keyEvent.code = k;
    keyEvent.source = EV_SRC_KEYBOARD;
  } else {
    k = uiEventSource(wait);
  }
  if (k != 0xFFFF && BtnScreen::onRead) BtnScreen::onRead(k);
  return k;
}
}  // namespace

void BtnScreen::open(bool modern) {
  // Cleared before the host starts, so that values from the shell running the tests cannot reach
  // it.
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  uiModernOpen = modern;
  gioLaterReset();
  gioLater.configInt = uiConfigInt;
  gioLater.configText = uiConfigText;
  gioLater.commandLine = btnCommandLine;
  GioExitPoint exitPoint{};
  ASSERT_EQ(gioAppCreate(nullptr, 1, &exitPoint), 1);
  gioRegisterClasses(nullptr);
  ASSERT_EQ(evQueueInit(), 1);
  scrInit();
  ASSERT_NE(gioCurrent, nullptr);
  ASSERT_EQ(gioModernLook, modern ? 1 : 0);
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x07));
  keyUpcallsReset();
  keyUp.nap = [](int) {};
  keyReset();
  keyNameTableSet(uiKeyNames, static_cast<int>(sizeof uiKeyNames / sizeof uiKeyNames[0]));
  // Save the source before the swap; the other way round the wrapper would call itself without
  // end.
  uiEventSource = keySource;
  keySource = uiWatchedSource;
  onRead = nullptr;
  uiFed.clear();
  beeps.clear();
  uiUpcallsReset();
  msgShowReset();
  bstackReset();
  btnWidgetReset();
  fbtnInstall();
  edLineReset();
  uiShared = Overlay{};
  ASSERT_TRUE(ovOpen(&uiShared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
  ASSERT_EQ(ovLoad(&uiShared, 1), 1);
  ovSetShared(&uiShared);
  msgShowInstall();
  noiseSound = [](int tone) { beeps.push_back(tone); };
}

void BtnScreen::TearDown() {
  onRead = nullptr;
  // Unshare the overlay before its contents are freed, so that no lookup can reach freed texts.
  ovSetShared(nullptr);
  ovFree(&uiShared);
  bstackReset();
  mtrackReset();
  keyReset();
  keyUpcallsReset();
  keyNameTableSet(nullptr, 0);
  uiUpcallsReset();
  msgShowReset();
  msgReportHookReset();
  headlessScreenClose();
}

void BtnScreen::post(int code, int col, int row) {
  GioEvent ev{};
  ev.code = code;
  // The code alone picks the source: 0xF204 is posted as a pointer event, 316 as a keyboard one.
  ev.source = code >= 0xF200 && code <= 0xF2FF ? EV_SRC_POINTER : EV_SRC_KEYBOARD;
  ev.col = col;
  ev.row = row;
  ev.window = gioCurrent;
  evPost(&ev);
}

void BtnScreen::feed(int code) { uiFed.push_back(code); }

void BtnScreen::postText(const char* text) {
  // The cast keeps bytes above 127 positive where char is signed: 0xE9 is posted as 233, not -23.
  for (const char* p = text; *p; ++p) post(static_cast<unsigned char>(*p));
}

std::string BtnScreen::rowText(int row) {
  char buf[81] = {};
  int n = gioCellsRead(0, row - 1, buf, 80);
  std::string s(buf, n > 0 ? n : 0);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string BtnScreen::screenDump() {
  std::string s(64 * 1024, '\0');
  s.resize(scrScreenText(s.data(), s.size()));
  return s;
}

int BtnScreen::cellChar(int row, int col) {
  char c = 0;
  gioCellsRead(col - 1, row - 1, &c, 1);
  return static_cast<unsigned char>(c);
}

int BtnScreen::cellAttr(int row, int col) {
  GioCell cell = 0;
  // Right and bottom are exclusive: row 3, column 10 gives {9, 2, 10, 3}, a single cell.
  GioCellRect r = {col - 1, row - 1, col, row};
  gioCellsCopyOut(&cell, &r);
  // Background sits in bits 8 to 11, foreground in bits 16 to 19; 1 and 15 give 0x1F.
  return static_cast<int>(((cell >> 8) & 15) << 4 | ((cell >> 16) & 15));
}

int BtnScreen::regions() {
  int n = 0;
  // Positions are not looked at, so regions beyond the right edge count too.
  for (MouseRegion* r = mtrackList; r; r = r->next) ++n;
  return n;
}
