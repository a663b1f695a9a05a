// Keys typed through the headless harness travel the whole input path (key
// script, host messages, translation, the window procedure) into the ring.
#include "display_support.h"

#include <string>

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
