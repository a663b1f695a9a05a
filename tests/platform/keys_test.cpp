// Keys typed through the headless harness travel the whole input path (key
// script, host messages, translation, the window procedure) into the ring.
#include "display_support.h"

#include <string>

#include "host/host.h"
#include "platform/later.h"
#include "platform/pump.h"
#include "platform/window.h"
#include "platform/winproc.h"

namespace {
struct KeyCase {
  const char* typed;  // key script text
  int code;
};
const KeyCase keyCases[] = {
    {"{F4}", 318},         {"{Shift+Tab}", 271}, {"{Ctrl+Enter}", 746}, {"{Enter}", 749},
    {"{Esc}", 763},        {"{Alt+A}", 286},     {"{Alt+0}", 375},      {"{Ctrl+Home}", 375},
    {"{Shift+F1}", 340},   {"{F11}", 389},       {"{Shift+Up}", 667},   {"\xC3\xA9", 233},  // "é"
    {"{Ctrl+Left}", 371},  {"{Alt+F10}", 369},   {"{Ctrl+F12}", 425},   {"{Del}", 339},
    {"{Alt+Z}", 300},      {"{Backspace}", 744}, {"{Tab}", 745},        {"a", 'a'},
};

using KeyPath = HeadlessDisplay;

TEST_F(KeyPath, EveryKeyArrivesAsItsCode) {
  std::string text;
  for (const KeyCase& k : keyCases) text += k.typed;
  script(text.c_str());
  int n = static_cast<int>(sizeof keyCases / sizeof keyCases[0]);
  std::vector<GioEvent> got = take(n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(got[i].code, keyCases[i].code) << keyCases[i].typed;
    EXPECT_EQ(got[i].source, EV_SRC_KEYBOARD) << keyCases[i].typed;
    EXPECT_EQ(got[i].window, gioCurrent) << keyCases[i].typed;
  }
}

TEST_F(KeyPath, AltLatchMakesTheNextCharacterAnAltKey) {
  // The frame's "Alt" command, then "a" and "b": only "a" gets Alt.
  hostPostMessage(gioCurrent->hwnd, HOST_MSG_COMMAND, GIO_CMD_ALT, 0);
  script("ab");
  std::vector<GioEvent> got = take(2);
  EXPECT_EQ(got[0].code, 286);
  EXPECT_EQ(got[1].code, 'b');
  EXPECT_EQ(gioAltLatch, 0);
}

TEST_F(KeyPath, SoftKeyCommandsArriveAsTheirKeys) {
  // Command 40007 stands for F4, command 40033 for Enter.
  hostPostMessage(gioCurrent->hwnd, HOST_MSG_COMMAND, GIO_CMD_F1 + 3, 0);
  std::vector<GioEvent> got = take(1);
  EXPECT_EQ(got[0].code, 318);
  HostMsg m{};
  m.wnd = gioCurrent->hwnd;
  m.msg = HOST_MSG_COMMAND;
  m.wparam = GIO_CMD_ENTER;
  hostDispatchMessage(&m);
  GioEvent ev{};
  ASSERT_EQ(evTake(&ev), 1);
  EXPECT_EQ(ev.code, 749);
}

TEST_F(KeyPath, UnknownMenuCommandBecomesAMenuEvent) {
  hostPostMessage(gioCurrent->hwnd, HOST_MSG_COMMAND, 1234, 0);
  hostPostMessage(gioCurrent->hwnd, HOST_MSG_COMMAND, (1u << 16) | 1235, 0);  // ignored
  hostPostMessage(gioCurrent->hwnd, HOST_MSG_COMMAND, 1236, 0);
  std::vector<GioEvent> got = take(2);
  EXPECT_EQ(got[0].code, 1234);
  EXPECT_EQ(got[0].source, EV_SRC_MENU);
  EXPECT_EQ(got[0].window, nullptr);
  EXPECT_EQ(got[1].code, 1236);
}

TEST_F(KeyPath, CharacterRepeatCountPostsThatManyEvents) {
  hostPostMessage(gioCurrent->hwnd, HOST_MSG_CHAR, 'x', 3);
  std::vector<GioEvent> got = take(3);
  for (const GioEvent& ev : got) EXPECT_EQ(ev.code, 'x');
  EXPECT_EQ(evCount(), 0);
}
}  // namespace

namespace {
int poundFirst() { return 0xA3; }
int inWordProcessor() { return 2; }
int inMainMenu() { return 0; }

TEST_F(KeyPath, TypedCharactersPassTheTableInPlainLookOrWordProcessor) {
  gioLater.currencyFirstByte = poundFirst;
  gioTypedCharTable[0xC8 - 128] = 'E';  // 200
  gioTypedCharTable[0xA3 - 128] = '#';  // the currency symbol's first byte
  struct Case {
    int modern, module, typed, code;
  } cases[] = {
      {0, 0, 0xC8, 'E'},   // plain look: through the table
      {1, 0, 0xC8, 0xC8},  // modern look elsewhere: as typed
      {1, 2, 0xC8, 'E'},   // modern look in the word processor: through the table
      {0, 0, 0xA3, 0xA3},  // the currency byte: as typed in every look
      {0, 0, 0x80, 0x80},  // 128 is not translated
  };
  for (const Case& c : cases) {
    gioModernLook = c.modern;
    gioLater.currentModule = c.module == 2 ? inWordProcessor : inMainMenu;
    hostPostMessage(gioCurrent->hwnd, HOST_MSG_CHAR, static_cast<uint64_t>(c.typed), 1);
    std::vector<GioEvent> got = take(1);
    EXPECT_EQ(got[0].code, c.code) << c.modern << " " << c.module << " " << c.typed;
  }
  gioLaterReset();
  gioTypedCharTableReset();
}

TEST_F(KeyPath, QuitMessageDoesNotEndAWaitingTake) {
  hostPostQuit(0);
  script("z");
  std::vector<GioEvent> got = take(1);
  EXPECT_EQ(got[0].code, 'z');
}

int timerPolls;
int someTimers() { return 1; }
void countPoll() { ++timerPolls; }

TEST_F(KeyPath, PollingHandlesOneMessageAtATimeAndRunsNoTimers) {
  gioLater.timersPending = someTimers;
  gioLater.timerPoll = countPoll;
  timerPolls = 0;
  GioEvent ev{};
  while (evTake(&ev)) {
  }  // nothing pending: answers at once
  for (int c : {'p', 'q', 'r'}) hostPostMessage(gioCurrent->hwnd, HOST_MSG_CHAR, static_cast<uint64_t>(c), 1);
  EXPECT_EQ(evCountPumped(), 1);  // the first message yields an event
  EXPECT_EQ(evCountPumped(), 2);  // one more message a poll
  EXPECT_EQ(evCountPumped(), 3);
  EXPECT_EQ(timerPolls, 0);
  EXPECT_EQ(evTakeThrough('q'), 1);
  EXPECT_EQ(evCount(), 1);
  gioLaterReset();
}

// A waiting read with a timer set gives the timers their turn while no
// message comes, so a timer falls due with no key pressed (here the third
// turn types the key the read then takes).
void typeOnThirdPoll() {
  if (++timerPolls == 3) hostPostMessage(gioCurrent->hwnd, HOST_MSG_CHAR, 'z', 1);
}

TEST_F(KeyPath, AWaitingReadRunsTheTimersWhileNoMessageComes) {
  gioLater.timersPending = someTimers;
  gioLater.timerPoll = typeOnThirdPoll;
  timerPolls = 0;
  GioEvent ev{};
  while (evTake(&ev)) {
  }
  evGet(&ev);
  EXPECT_EQ(ev.code, 'z');
  EXPECT_GE(timerPolls, 3);
  gioLaterReset();
}

TEST_F(KeyPath, RepeatedScrollRequestsBecomeOneEvent) {
  // Three thumb drags of one request (5) at different positions, then a line step.
  for (int pos : {10, 11, 12}) hostPostMessage(gioCurrent->hwnd, HOST_MSG_HSCROLL, (pos << 16) | 5, 0);
  hostPostMessage(gioCurrent->hwnd, HOST_MSG_HSCROLL, (12 << 16) | 1, 0);
  gioPumpDrain();
  GioEvent ev{};
  ASSERT_EQ(evCount(), 2);
  ASSERT_EQ(evTake(&ev), 1);
  EXPECT_EQ(ev.code, HOST_MSG_HSCROLL);
  EXPECT_EQ(ev.y, 5);
  EXPECT_EQ(ev.x, 10);
  ASSERT_EQ(evTake(&ev), 1);
  EXPECT_EQ(ev.y, 1);
}
}  // namespace
