// The application record's services: colour words, the pen cache, the
// language library's name and folders, Alt+letter codes and the current point.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host.h"
#include "platform/app.h"
#include "platform/shims.h"

namespace {
// Checks the application layer's colours, pens, language library choice, Alt codes, current point
// and menu bar table. Tests on DrawObjects share a headless backend and the drawing objects, which
// are made after the backend starts and freed before it shuts down. The others prepare what they
// need themselves, and those that change process-wide state put it back at their end.
class DrawObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
    ASSERT_EQ(gioDrawObjectsMake(), 1);
  }
  void TearDown() override {
    gioDrawObjectsFree();
    hostShutdown();
  }
};

TEST_F(DrawObjects, ColourWordsPickTableEntriesOrDecode) {
  EXPECT_EQ(gioColourRef(0xFFFFFFFFu), hostSysColour(HOST_COLOUR_DESKTOP));   // -1
  EXPECT_EQ(gioColourRef(0xFFFFFFFCu), hostSysColour(HOST_COLOUR_BUTTON_TEXT));  // -4
  // 0x12 is 18, beyond the sixteen entries; its low four bits give 2.
  EXPECT_EQ(gioColourRef(0x12), hostRgb(0, 128, 0));                          // entry 2
  EXPECT_EQ(gioColourRef(15), hostRgb(255, 255, 255));
  // Kind 1: ten bits a component, the 16-bit value divided by 64.
  uint32_t orange = (1u << 30) | ((0xFF00u >> 6) << 20) | ((0x8000u >> 6) << 10) | 0;
  // 0xFF00 >> 6 is 0x3FC and 0x8000 >> 6 is 0x200; the upper eight of each ten bits give back 0xFF
  // and 0x80.
  EXPECT_EQ(gioColourRef(orange), hostRgb(0xFF, 0x80, 0));
}

TEST_F(DrawObjects, PenCacheMakesOnePenPerDecodedColour) {
  HostDc* dc = hostCreateMemDc();
  uint32_t red = (1u << 30) | (0x3FFu << 20);
  uint32_t blue = (1u << 30) | 0x3FFu;
  HostPen* a = gioPen(dc, red);
  HostPen* b = gioPen(dc, red);
  EXPECT_EQ(a, b);
  EXPECT_EQ(gioPen(dc, 3), gioPens[3]);  // index words use the fixed pens
  HostPen* c = gioPen(dc, blue);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(gioPen(nullptr, 0), nullptr);  // forgets the cached pen
  HostBrush* br = gioBrush(dc, red);
  EXPECT_EQ(gioBrush(dc, red), br);
  gioBrush(nullptr, 0);
  // The cache lets go of the context while it still exists; deleting the context comes after.
  gioDrawCacheDrop(dc);
  hostDeleteDc(dc);
}

TEST(LanguageLibrary, NameFromTheSetting) {
  // A writable array, since the call changes the text itself; a string literal could not be passed
  // here.
  char ge[] = "xge";
  EXPECT_STREQ(gioLanguageLibrary(ge), "kldeu.dll");
  EXPECT_STREQ(ge, "xGE");  // upper-cased in place
  char en[] = "xen";
  // An explicit "en" names no library, while a null setting gives kleng.dll.
  EXPECT_EQ(gioLanguageLibrary(en), nullptr);
  char empty[] = "";
  EXPECT_STREQ(gioLanguageLibrary(empty), "kleng.dll");
  EXPECT_STREQ(gioLanguageLibrary(nullptr), "kleng.dll");
}

TEST(LanguageLibrary, NoLoadableLibraryLeavesTheProgramsOwnResources) {
  // Only the address of self matters, as a unique instance handle; its value is never read.
  int self;
  ASSERT_EQ(gioAppCreate(&self, 1, nullptr), 1);
  char setting[] = "";
  gioLoadLanguage(setting, "/nonexistent/a;/nonexistent/b/");
  EXPECT_EQ(gioResInstance(), &self);
  EXPECT_EQ(gioPlatform(), GIO_PLATFORM_CE);
  gioAppFree();
}

TEST(AltLetter, LettersGiveScanCodesOthersStay) {
  struct {
    int c, code;
  } cases[] = {{'a', 286}, {'A', 286}, {'q', 272}, {'Z', 300}, {'m', 306}, {'1', '1'}, {'-', '-'}, {0xE9, 0xE9}};
  for (auto& k : cases) EXPECT_EQ(keyAltLetter(k.c), k.code) << k.c;
}

TEST(CurrentPoint, LinesChainFromTheLastEnd) {
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  HostDc* dc = hostCreateMemDc();
  HostBitmap* bmp = hostCreateBitmap(64, 64);
  HostBitmap* oldBmp = hostSelectBitmap(dc, bmp);
  HostPen* pen = hostCreatePen(hostRgb(255, 255, 255), 1);
  HostPen* oldPen = hostSelectPen(dc, pen);
  gioMoveTo(dc, 10, 20, nullptr);
  EXPECT_EQ(gioLineTo(dc, 30, 40), 1);
  EXPECT_EQ(gioLineTo(dc, 50, 40), 1);
  // The second line runs from (30, 40): flat at y 40, not from (10, 20).
  EXPECT_EQ(hostGetPixel(dc, 40, 40), hostRgb(255, 255, 255));
  // A line wrongly drawn from (10, 20) to (50, 40) would cross x 40 at y 20 + 30 * 20 / 40 = 35,
  // so this pixel must stay black.
  EXPECT_EQ(hostGetPixel(dc, 40, 35), hostRgb(0, 0, 0));
  HostPoint old{-1, -1};
  gioMoveTo(dc, 0, 0, &old);
  // The old point is the end of the last line, which shows that gioLineTo moves the current point
  // as well.
  EXPECT_EQ(old.x, 50);
  EXPECT_EQ(old.y, 40);
  // The earlier pen and bitmap go back into the context first, so that neither object is deleted
  // while still selected.
  hostSelectPen(dc, oldPen);
  hostSelectBitmap(dc, oldBmp);
  hostDeletePen(pen);
  hostDeleteBitmap(bmp);
  hostDeleteDc(dc);
  hostShutdown();
}

TEST(MenuBar, WindowsWithoutACommandBarHaveNoMenu) {
  gioMenuBarReset();
  EXPECT_EQ(sysMenuBarOf(0), nullptr);
  EXPECT_EQ(sysMenuBarOf(42), nullptr);
  int menu;
  ASSERT_EQ(gioMenuBarCreate(7, &menu), 1);
  ASSERT_EQ(gioMenuBarCreate(8, nullptr), 1);
  EXPECT_EQ(sysMenuBarOf(7), &menu);
  // Window 8 is recorded, but with a null menu, so the answer looks the same as for an unknown
  // window.
  EXPECT_EQ(sysMenuBarOf(8), nullptr);
  EXPECT_EQ(menuBarWindow, 8u);
  // Five entries at most: a sixth window is not recorded.
  for (HostWnd w = 9; w <= 12; ++w) gioMenuBarCreate(w, &menu);
  // Windows 7 and 8 hold two entries already; 9, 10 and 11 take the other three, and 12 finds no
  // room.
  EXPECT_EQ(sysMenuBarOf(11), &menu);
  EXPECT_EQ(sysMenuBarOf(12), nullptr);
  gioMenuBarReset();
}
}  // namespace
