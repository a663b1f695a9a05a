// The calculator: the key mode's operators, percent keys, division by zero,
// bases, decimals and the exponent letter; the formula box's keys; the last
// result as the macro of key 769; no second calculator inside the first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../supervisor/btn_fixture.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/keys.h"
#include "widgets/edint.h"
#include "widgets/gcalc.h"

namespace {

class Calc : public BtnScreen {
 protected:
  void TearDown() override {
    gcalcUpcallsReset();
    macUndefineAll();
    BtnScreen::TearDown();
  }
  // Keys for the key mode: F2 first (the calculator opens in formula mode);
  // '\r' is Enter, '#' F4 (next base), '~' F9 (change sign), '!' a key that
  // answers an error, '^' F3 with the field emptied, '&' F3.
  static void keyMode(const char* keys) {
    feed(F2);
    for (const char* p = keys; *p; ++p) {
      switch (*p) {
        case '\r': feed(ENTER); break;
        case '#': feed(F4); break;
        case '~': feed(F9); break;
        case '!': feed(' '); break;
        case '^': feed(F3); feed(322); break;
        case '&': feed(F3); break;  // the decimals, typed as they come
        default: feed(static_cast<unsigned char>(*p)); break;
      }
    }
  }
  // The display when the calculator reads the next key after the typed ones.
  static std::string displayAfter(const char* keys) {
    static std::string seen;
    seen = "<none>";
    keyMode(keys);
    feed(0x7F01);  // a key no mode knows: looked at, then refused
    onRead = [](int k) {
      if (k == 0x7F01) seen = gcalc.display;
    };
    feed(F10);
    gcalcRun(0);
    onRead = nullptr;
    return seen;
  }
};

TEST_F(Calc, KeyMode) {
  struct Case {
    const char* keys;
    const char* shown;
  } cases[] = {
      {"12+30=", "42.00"},
      {"50*10%", "5.00"},
      {"200-50%", "300.00"},
      {"7-2\r", "5.00"},
      {"255##", "ff"},
      {"1~##", "ffffffff"},
      {"8.9###", "10"},
      {"#1e-5", "1E-5"},
      {"^99\r1/3=", "0.333333333333333"},
      {"^0\r2/3=", "1"},
      // The decimals field starts empty: what is typed is the number, and
      // nothing typed keeps the decimals.
      {"&4\r1/3=", "0.3333"},
      {"&15\r1/3=", "0.333333333333333"},
      {"&\r1/3=", "0.33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(displayAfter(c.keys), c.shown);
  }
}

// Division by zero: the error, the entry and the pending division stay.
TEST_F(Calc, DivisionByZero) {
  static std::string shown;
  keyMode("8/0=!");
  feed(0x7F01);
  onRead = [](int k) {
    if (k == ' ') shown = rowText(uiMessageRow());
    if (k == 0x7F01) {
      EXPECT_STREQ(gcalc.display, "0");
      EXPECT_EQ(gcalc.entering, 1);
      EXPECT_EQ(gcalc.pending, 1);
      EXPECT_EQ(gcalc.op, '/');
    }
  };
  feed(F10);
  gcalcRun(0);
  onRead = nullptr;
  EXPECT_NE(shown.find("Division by zero"), std::string::npos) << shown;
}

TEST_F(Calc, TheLastResultIsTheMacroOfKey769) {
  keyMode("12+30=");
  feed(F10);
  gcalcRun(0);
  MacroNode* m = macFind(769);
  ASSERT_NE(m, nullptr);
  std::string text;
  for (const uint8_t* p = m->text; *p; ++p) text += static_cast<char>(*p);
  EXPECT_NE(text.find("42.00"), std::string::npos);
}

TEST_F(Calc, OpenOnlyOnce) {
  static int inner = -1;
  onRead = [](int k) {
    if (k == 'n') inner = gcalcRun(77);
  };
  feed(F2);
  feed('n');
  feed(F10);
  EXPECT_EQ(gcalcRun(5), 5);
  EXPECT_EQ(inner, 77);  // returned at once
  EXPECT_EQ(gcalc.open, 0);
  onRead = nullptr;
}

// The formula box: F5 works the formula out, F7 empties it, F2 and back keeps it.
TEST_F(Calc, FormulaMode) {
  static std::string got;
  gcalcUp.formula = [](const char* src, int* kind, double* num, char* text, int cap, int* error, int* errAt,
                       int* warning) {
    got = src;
    *kind = 0;
    *num = static_cast<double>(strlen(src));
    if (cap > 0) text[0] = 0;
    *error = *errAt = *warning = 0;
    return 0;
  };
  static std::string display;
  onRead = [](int k) {
    if (k == 'q') display = gcalc.display;
  };
  for (const char* p = "abc"; *p; ++p) feed(*p);
  feed(319);  // F5
  feed('q');
  feed(F7);   // empties the formula
  feed('x');
  feed(319);
  feed(F10);
  gcalcRun(0);
  onRead = nullptr;
  EXPECT_EQ(display, "3.00");
  EXPECT_EQ(got, "x");  // F7 dropped "abcq"
}
}  // namespace
