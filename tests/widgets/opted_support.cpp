// The headless screen, scripted keys and recorded messages of the option-list
// editor tests.
#include "opted_support.h"

#include <algorithm>

#include "../common/headless_screen.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/chartab.h"
#include "core/file.h"
#include "core/res.h"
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
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

// SetUp opens a headless window and puts the functions below in place of the editor's key source
// and its error, question and beep calls. A test steers the editor by filling script and replies,
// then reads errors, asked and beeps. These are static because plain function pointers, which
// carry no object, have to reach them, so SetUp empties them before each test. What was drawn is
// read back as text through row() and as pixels through checkBoxInk().
std::vector<OptKey> OptEdScreen::script;
std::vector<OptShownError> OptEdScreen::errors;
std::vector<int> OptEdScreen::asked;
std::vector<int> OptEdScreen::replies;
int OptEdScreen::beeps;
bool OptEdScreen::modern;

namespace {
const char* optTestCommandLine() { return OptEdScreen::modern ? "" : "-ob"; }

// Pushed-back keys go before the next scripted one. An empty script returns 0 and leaves
// keyCurrent and keyEvent as they were.
int optTestSource() {
  if (keyPushedBack()) return keyUngetTake();
  if (OptEdScreen::script.empty()) return 0;
  OptKey k = OptEdScreen::script.front();
  OptEdScreen::script.erase(OptEdScreen::script.begin());
  // A fresh event clears what the previous key left in the other fields.
  keyEvent = GioEvent{};
  keyEvent.code = k.code;
  keyEvent.row = k.row;
  keyEvent.col = k.col;
  keyCurrent = k.code;
  return k.code;
}
void optTestError(int number, int a, int b) { OptEdScreen::errors.push_back({number, a, b}); }
// With replies {2, 1} the first question returns 2 and leaves 'n', the second returns 1 and leaves
// 'y'; a third finds no reply, returns 1 and does not touch keyCurrent.
int optTestAsk(int number) {
  OptEdScreen::asked.push_back(number);
  if (OptEdScreen::replies.empty()) return 1;
  int r = OptEdScreen::replies.front();
  OptEdScreen::replies.erase(OptEdScreen::replies.begin());
  keyCurrent = r == 1 ? 'y' : 'n';  // a question leaves its reply's key, as the real one does
  return r;
}
void optTestBeep() { ++OptEdScreen::beeps; }
}  // namespace

void OptEdScreen::SetUp() {
  // The lower-case map, loaded once and kept here, so that it stays reachable
  // when another test binds tables of its own in its place.
  static uint8_t* lower = nullptr;
  if (!lower) {
    ASSERT_GT(resLoad(&lower, (std::string(KORVE_BUILD_ROOT) + "/resource/kp_res.qrf").c_str(), 9), 0);
  }
  if (!chrLowerMap) chrLowerMap = lower;
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  gioLaterReset();
  // Set after the reset and before gioAppCreate, so modern must have its value before SetUp runs.
  gioLater.commandLine = optTestCommandLine;
  ASSERT_EQ(gioAppCreate(nullptr, 1, nullptr), 1);
  gioRegisterClasses(nullptr);
  ASSERT_EQ(evQueueInit(), 1);
  scrInit();
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x07));
  keyReset();
  keyModuleSource = optTestSource;
  popupUpcallsReset();
  optUpcallsReset();
  optEdUpcallsReset();
  optEdUp.error = optTestError;
  optEdUp.ask = optTestAsk;
  optEdUp.beep = optTestBeep;
  script.clear();
  errors.clear();
  asked.clear();
  replies.clear();
  beeps = 0;
  superModule = 1;
}

void OptEdScreen::TearDown() {
  optListFree(list, nullptr);
  list = nullptr;
  sbFreeAll();
  scrCursorReset();
  keyReset();
  popupUpcallsReset();
  optEdUpcallsReset();
  superModule = 0;
  headlessScreenClose();
}

std::string OptEdScreen::row(int r) {
  char buf[81] = {};
  // Screen row 1 is cell row 0. The string takes its length from the returned count, not from a
  // terminator.
  int n = gioCellsRead(0, r - 1, buf, 80);
  std::string s(buf, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int OptEdScreen::checkBoxInk(int row, int col) {
  const GioWindow* w = gioCurrent;
  const uint32_t* px = nullptr;
  int fw = 0, fh = 0;
  hostFramebuffer(&px, &fw, &fh);
  if (!w || !px) return -1;
  // The box is square, at most 10 pixels and a pixel narrower than its cell,
  // at the cell's left edge and centred on its height; its inside is what
  // lies within the frame.
  const int size = std::min({10, w->cellwidth - 1, w->cellheight - 2});
  // With cells of 8 by 16 the size is min(10, 7, 14) = 7, the box starts 4 pixels below the cell's
  // top, and the loops cover the 5 by 5 pixels inside its frame.
  int x0 = w->areax + w->gridx + (col - 1) * w->cellwidth + 1;
  int y0 = w->areay + w->gridy + (row - 1) * w->cellheight + (w->cellheight - size) / 2 + 1;
  int ink = 0;
  for (int y = y0; y < y0 + size - 2; ++y)
    for (int x = x0; x < x0 + size - 2; ++x) {
      HostPoint p = {x, y};
      hostClientToScreen(w->hwnd, &p);
      if (p.x < 0 || p.y < 0 || p.x >= fw || p.y >= fh) return -1;
      ink += (px[p.y * fw + p.x] & 0xFFFFFF) == (gioColours[0] & 0xFFFFFF);
    }
  return ink;
}

OptRec* OptEdScreen::build(const std::string& text) {
  char tmpl[] = "/tmp/korve-opted-XXXXXX";
  char* d = mkdtemp(tmpl);
  if (!d) return nullptr;
  std::string path = std::string(d) + "/e.def";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the load opens the file.
  std::ofstream(path, std::ios::binary) << text;
  FileRec f{};
  f.handle = -1;
  OptRec* l = optListLoad(path.c_str(), &f, 1, FM_READ);
  fileClose(&f);
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  return l;
}
