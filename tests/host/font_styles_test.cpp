// Style letter mappings: a Greek, script, Fraktur or small-capital letter is
// drawn from whichever installed font has it, inside the cell of the font it
// is drawn with; the program's own faces and the mapping character sets of
// any face agree.
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

HostFont* styleFont(const char* face, int charset) {
  HostFontDesc d{};
  d.height = 16;
  d.width = 8;
  d.weight = 400;
  d.charset = static_cast<uint8_t>(charset);
  d.pitchFamily = HOST_PITCH_FIXED;
  std::snprintf(d.face, sizeof d.face, "%s", face);
  return hostCreateFont(&d);
}

// Whether fontconfig knows an installed font with the character (of the
// family, when one is named).
bool installed(uint32_t code, const char* family = nullptr) {
  FcInit();
  FcPattern* p = FcPatternCreate();
  if (family) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, code);
  FcPatternAddCharSet(p, FC_CHARSET, cs);
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* set = FcFontList(nullptr, p, os);
  bool any = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcCharSetDestroy(cs);
  FcPatternDestroy(p);
  return any;
}

constexpr int kPad = 8, kSide = 32;

// The pixels of a 32 x 32 picture with one letter drawn at (8, 8) in black.
std::vector<HostColour> draw(HostFont* f, char letter) {
  HostDc* dc = hostCreateMemDc();
  HostBitmap* bmp = hostCreateBitmap(kSide, kSide);
  HostBitmap* old = hostSelectBitmap(dc, bmp);
  HostRect all = {0, 0, kSide, kSide};
  HostBrush* white = hostCreateBrush(hostRgb(255, 255, 255));
  hostFillRect(dc, &all, white);
  hostDeleteBrush(white);
  hostSelectFont(dc, f);
  hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  hostSetTextColour(dc, hostRgb(0, 0, 0));
  hostTextOut(dc, kPad, kPad, &letter, 1);
  std::vector<HostColour> px;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) px.push_back(hostGetPixel(dc, x, y) & 0xFFFFFF);
  hostSelectFont(dc, nullptr);
  hostSelectBitmap(dc, old);
  hostDeleteBitmap(bmp);
  hostDeleteDc(dc);
  return px;
}

struct Style {
  const char* face;    // the program's own face
  int charset;         // the mapping character set of any face
  char letter;
  uint32_t code;       // what the letter shows as
};
const Style kStyles[] = {
    {"KFF-Greek", HOST_CHARSET_SYMBOL, 'a', 0x3B1},   // alpha
    {"KFF-Script", 0xF1, 'a', 0x1D4B6},               // mathematical script a
    {"KFF-Script", 0xF1, 'B', 0x212C},                // script B of the letterlike block
    {"KFF-Gothic", 0xF2, 'a', 0x1D51E},               // Fraktur a
    {"KFF-Small-caps", 0xF3, 'a', 0x1D00},            // small capital A
};

}  // namespace

TEST_F(HostTest, StyleLettersComeFromInstalledFontsInsideTheCell) {
  HostFont* plain = styleFont("KFF-Standard", HOST_CHARSET_OEM);
  ASSERT_NE(plain, nullptr);
  HostFontMetrics pm{};
  hostFontMetrics(plain, &pm);
  int tested = 0;
  for (const Style& s : kStyles) {
    if (!installed(s.code)) continue;
    ++tested;
    std::vector<HostColour> base = draw(plain, s.letter);
    HostFont* own = styleFont(s.face, HOST_CHARSET_OEM);
    HostFont* mapped = styleFont("DejaVu Sans Mono", s.charset);
    ASSERT_NE(own, nullptr) << s.face;
    ASSERT_NE(mapped, nullptr) << s.charset;
    for (HostFont* f : {own, mapped}) {
      HostFontMetrics m{};
      hostFontMetrics(f, &m);
      EXPECT_EQ(m.height, pm.height) << s.face;
      EXPECT_EQ(m.avgCharWidth, pm.avgCharWidth) << s.face;
      std::vector<HostColour> got = draw(f, s.letter);
      EXPECT_NE(got, base) << s.face << " " << s.letter << " looks like the plain letter";
      // A letter of another font leaves no ink outside the cell; the advance
      // is one cell whatever font the letter comes from.
      bool other = !installed(s.code, "DejaVu Sans Mono");
      int outside = 0, inside = 0;
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          bool in = x >= kPad && x < kPad + pm.avgCharWidth && y >= kPad && y < kPad + pm.height;
          bool ink = got[static_cast<size_t>(y * kSide + x)] != hostRgb(255, 255, 255);
          (in ? inside : outside) += ink;
        }
      EXPECT_GT(inside, 0) << s.face << " " << s.letter;
      if (other) {
        EXPECT_EQ(outside, 0) << s.face << " " << s.letter;
      }
      HostDc* dc = hostCreateMemDc();
      hostSelectFont(dc, f);
      int w = 0;
      hostTextExtent(dc, &s.letter, 1, &w, nullptr);
      EXPECT_EQ(w, pm.avgCharWidth);
      hostSelectFont(dc, nullptr);
      hostDeleteDc(dc);
    }
    // The own face and the mapping character set show the same letter.
    EXPECT_EQ(draw(own, s.letter), draw(mapped, s.letter)) << s.face;
    hostDeleteFont(own);
    hostDeleteFont(mapped);
  }
  hostDeleteFont(plain);
  if (!tested) GTEST_SKIP() << "no installed font has the style letters";
}

TEST_F(HostTest, LettersWithoutAnyFontStayPlain) {
  // Digits and punctuation have no other form; a face without mapping shows
  // the letter itself.
  HostFont* plain = styleFont("DejaVu Sans Mono", HOST_CHARSET_ANSI);
  HostFont* script = styleFont("DejaVu Sans Mono", 0xF1);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(script, nullptr);
  for (char c : std::string("7,+")) EXPECT_EQ(draw(script, c), draw(plain, c)) << c;
  hostDeleteFont(plain);
  hostDeleteFont(script);
}
