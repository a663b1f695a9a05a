// The headless screen and scripted keys of the menu, list and popup tests.
#include "ui_support.h"

#include "../common/headless_screen.h"

#include <cstdlib>

#include "host/host.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

// Lets supervisor screens run in tests without a real display. open() starts the headless backend,
// the application, the event queue and the cells, and clears what an earlier test recorded. A test
// queues keys in script, source() hands them out one at a time through keyCurrent and keyEvent,
// and row() and dump() read the resulting cells back. These lists are static, so they outlive each
// fixture object and start empty only because open() clears them.
std::vector<UiKey> UiScreen::script;
std::vector<int> UiScreen::errors;
std::vector<int> UiScreen::infos;
std::vector<int> UiScreen::changes;

namespace {
// uiCommandLine() takes no argument, so open() leaves the wanted look here before the application
// is created.
bool uiModern;
const char* uiCommandLine() { return uiModern ? "" : "-ob"; }
void uiError(int n) { UiScreen::errors.push_back(n); }
void uiInfo(int n) { UiScreen::infos.push_back(n); }
}  // namespace

int UiScreen::source() {
  if (script.empty()) return 0;
  UiKey k = script.front();
  script.erase(script.begin());
  keyCurrent = k.code;
  // Cleared first so that no field of the previous key's event carries over.
  keyEvent = GioEvent{};
  keyEvent.code = k.code;
  keyEvent.row = k.row;
  keyEvent.col = k.col;
  keyEvent.window = k.window;
  return 1;
}

void UiScreen::open(bool modern) {
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  uiModern = modern;
  gioLaterReset();
  gioLater.commandLine = uiCommandLine;
  ASSERT_EQ(gioAppCreate(nullptr, 1, nullptr), 1);
  gioRegisterClasses(nullptr);
  ASSERT_EQ(evQueueInit(), 1);
  scrInit();
  ASSERT_NE(gioCurrent, nullptr);
  ASSERT_EQ(gioModernLook, modern ? 1 : 0);
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x07));
  keyReset();
  popupUpcallsReset();
  popupUp.msgError = uiError;
  popupUp.msgInfo = uiInfo;
  script.clear();
  errors.clear();
  infos.clear();
  changes.clear();
  superModule = 1;
  cmdMenuActive = 0;
  menuButtonLook = menuCursorOn = 0;
  menuRedrawRequest = menuDrawPending = 0;
}

void UiScreen::TearDown() {
  menuPullReset();
  sbFreeAll();
  scrCursorReset();
  keyReset();
  popupUpcallsReset();
  superModule = 0;
  cmdMenuActive = 0;
  headlessScreenClose();
}

std::string UiScreen::row(int r) {
  // 80 cells and a closing zero. Rows count from 1 here but from 0 in gioCellsRead, hence r - 1.
  char buf[81] = {};
  int n = gioCellsRead(0, r - 1, buf, 80);
  std::string s(buf, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string UiScreen::dump() {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
  return s;
}

void UiScreen::fill() {
  for (int r = 1; r <= 25; ++r) {
    std::string line;
    // Each row starts seven letters further on: row 1 with 'h', row 2 with 'o'. As 7 and 26 share
    // no factor, all 25 rows differ, and text put back on the wrong row shows up.
    for (int c = 0; c < 80; ++c) line += static_cast<char>('a' + (r * 7 + c) % 26);
    scrPutString(line.c_str(), 0x07, r, 1);
  }
}
