// Helpers of the text and metafile tests (see cgm_support.h).
#include "cgm_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/reslib.h"
#include "graphics/cgi/cgitext.h"

// Gives the graphics tests files to feed in and records to check. Fonts and metafiles are put
// together in memory as byte vectors and stored in a scratch folder. Written metafiles are read
// back whole and split into elements, and a file that can't be opened gives an empty vector. The
// spies overwrite entries of the shared table cgiLive and append each call to the one global list
// slotCalls, in call order. Nothing here empties that list or restores the table, so both last
// beyond a single helper call.
std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The process id keeps test processes running at once apart. Within one process a second object
// with the same tag names the same folder and wipes it.
ScratchDir::ScratchDir(const std::string& tag) {
  dir = fs::path(testing::TempDir()) / (tag + "_" + std::to_string(getpid()));
  // Leftovers of an earlier run whose process id came round again would otherwise mix with this
  // test's files.
  fs::remove_all(dir);
  fs::create_directories(dir);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do.
  fs::remove_all(dir, ec);
}

// Glyph data is appended behind a fixed header and metrics block while the 12-byte records inside
// that block are filled in. The offsets stored in it count from the end of the header, not from
// the start of the file.
std::vector<uint8_t> fixtureFont(int first, int count, const std::vector<int>& metrics,
                                 const std::vector<FixtureGlyph>& glyphs) {
  const int B = CGI_FONT_HEADER;
  std::vector<uint8_t> f(static_cast<size_t>(B + CGI_FONT_METRICS), 0);
  memPutShort(f.data() + 2, 1);
  std::memcpy(f.data() + 88, "Fixture", 8);
  memPutShort(f.data() + 122, first);
  memPutShort(f.data() + 124, count);
  memPutShort(f.data() + 126, 1);
  memPutShort(f.data() + 394, 8);
  memPutLong(f.data() + 396, B);
  // A shorter list leaves the remaining metrics zero, and entries past the twentieth are ignored.
  for (size_t i = 0; i < metrics.size() && i < 20; ++i) f[static_cast<size_t>(B) + i] = static_cast<uint8_t>(metrics[i]);
  for (int k = 0; k < count; ++k) {
    size_t rec = static_cast<size_t>(B + 20 + 12 * k);
    // Taken before any point is appended, so it marks where this code's outline starts. The
    // previous code's kerning pairs end at the same place.
    memPutLong(f.data() + rec + 4, static_cast<int64_t>(f.size()) - B);
    for (const FixtureGlyph& g : glyphs) {
      if (g.code != first + k) continue;
      f[rec] = static_cast<uint8_t>(g.lead);
      f[rec + 1] = static_cast<uint8_t>(g.advance);
      f[rec + 2] = static_cast<uint8_t>(g.trail);
      for (auto [x, y] : g.points) {
        f.push_back(static_cast<uint8_t>(x));
        f.push_back(static_cast<uint8_t>(y));
      }
      // Kerning pairs follow the points directly, so this offset is also the outline's end. A
      // negative adjustment is stored as its low byte: -7 becomes 249.
      memPutLong(f.data() + rec + 8, static_cast<int64_t>(f.size()) - B);
      for (auto [c, a] : g.kerns) {
        f.push_back(static_cast<uint8_t>(c));
        f.push_back(static_cast<uint8_t>(a));
      }
    }
    // A code without a glyph gets equal outline and kerning offsets, hence no points.
    if (memGetLong(f.data() + rec + 8) == 0) memPutLong(f.data() + rec + 8, static_cast<int64_t>(f.size()) - B);
  }
  // One record past the last code carries the end of the data, which bounds the last glyph's
  // kerning pairs as the next record does for the others.
  if (count < 256) memPutLong(f.data() + B + 20 + 12 * count + 4, static_cast<int64_t>(f.size()) - B);
  return f;
}

std::vector<uint8_t> fixtureFontAbcd() {
  std::vector<int> m(20, 0);
  m[1] = 140, m[2] = 120, m[3] = 70, m[4] = 20, m[5] = 0, m[7] = 10, m[8] = 4, m[9] = 2, m[10] = 4;
  // In these glyphs this flag ends the final contour. D's outer square ends with 0 instead,
  // because its hole follows.
  const int sep = 0x10;
  return fixtureFont('A', 4, m,
                     {{'A', 0, 40, 10, {{0, 20}, {40, 20}, {40, 120}, {0, 120}, {255, sep}}, {{'B', -7}, {'D', 3}}},
                      {'B', 5, 30, 0, {{0, 20}, {30, 20}, {30, 60}, {0, 60}, {255, sep}}, {}},
                      {'C', 0, 20, 0, {}, {}},
                      {'D', 0, 60, 0,
                       {{0, 20}, {60, 20}, {60, 80}, {0, 80}, {255, 0}, {20, 40}, {40, 40}, {40, 60}, {20, 60}, {255, sep}},
                       {}}});
}

void installFontTable(const std::vector<std::string>& names) {
  // The table goes to the drawing layer, which frees it with memFree.
  FontTableEntry* owned = static_cast<FontTableEntry*>(memAllocZero(sizeof(FontTableEntry) * (names.size() + 1)));
  for (size_t i = 0; i < names.size(); ++i) {
    owned[i + 1].length = static_cast<uint8_t>(names[i].size());
    std::snprintf(owned[i + 1].name, sizeof owned[i + 1].name, "%s", names[i].c_str());
  }
  cgiLive.cgiFontTable(static_cast<int>(names.size()), owned);
}

// ---- metafile bytes

std::vector<uint8_t> CgmBytes::w(std::initializer_list<int> words) {
  std::vector<uint8_t> out;
  for (int v : words) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::vector<uint8_t> CgmBytes::str(const std::string& s) {
  std::vector<uint8_t> out{static_cast<uint8_t>(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<uint8_t> CgmBytes::cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The low five bits of word must be clear, since the length is merged into them. Four bytes under
// 0x0020 give the header 0x0024; 34 bytes give 0x003F followed by 0x0022. A long count must stay
// below 0x8000, because cgmElements reads the top bit as a sign that another partition follows.
CgmBytes& CgmBytes::el(int word, const std::vector<uint8_t>& params) {
  size_t n = params.size();
  if (n <= 30) {
    raw(w({word | static_cast<int>(n)}));
  } else {
    raw(w({word | 31, static_cast<int>(n)}));
  }
  raw(params);
  // The padding byte keeps the next header on an even offset and isn't part of the stored length.
  if (n % 2) b.push_back(0);
  return *this;
}

CgmBytes& CgmBytes::raw(const std::vector<uint8_t>& bytes) {
  b.insert(b.end(), bytes.begin(), bytes.end());
  return *this;
}

CgmBytes& CgmBytes::begin(const std::string& producer) { return el(0x0020, str(producer)); }
CgmBytes& CgmBytes::end() { return el(0x0040, {}); }

std::vector<CgmElement> cgmElements(const std::vector<uint8_t>& bytes) {
  std::vector<CgmElement> out;
  size_t at = 0;
  while (at + 2 <= bytes.size()) {
    int head = bytes[at] << 8 | bytes[at + 1];
    at += 2;
    CgmElement e{head & ~0x1F, {}, false};
    size_t n = static_cast<size_t>(head & 0x1F);
    bool more = false;
    do {
      // A length of 31 announces a long-form word, and so does an unfinished partition. 0x8004
      // means four bytes here and then another length word.
      if (n == 31 || more) {
        if (at + 2 > bytes.size()) return {};
        int lw = bytes[at] << 8 | bytes[at + 1];
        at += 2;
        e.longForm = true;
        more = (lw & 0x8000) != 0;
        n = static_cast<size_t>(lw & 0x7FFF);
      }
      if (at + n > bytes.size()) return {};
      e.params.insert(e.params.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
      // Each partition is padded by itself, so an odd one skips a byte before the next length
      // word.
      at += n + (n & 1);
      n = 31;
    } while (more);
    out.push_back(std::move(e));
  }
  // A stray last byte, or a missing final padding byte that leaves the position one past the end,
  // makes the whole result empty.
  return at == bytes.size() ? out : std::vector<CgmElement>{};
}

std::vector<int> cgmWords(const std::vector<CgmElement>& elements) {
  std::vector<int> out;
  for (const CgmElement& e : elements) out.push_back(e.word);
  return out;
}

// ---- slot spies

std::vector<SlotCall> slotCalls;

namespace {
void log(const char* slot, std::vector<int> args, std::string text = {}) {
  slotCalls.push_back(SlotCall{slot, std::move(args), std::move(text)});
}
// Draws nothing and leaves the end point as the caller set it; a null end point is logged as 0, 0.
int spyTextSlot(CgiPoint* p, CgiPoint* e, int restricted, const uint8_t* s) {
  log("text", {p->x, p->y, e ? e->x : 0, e ? e->y : 0, restricted}, std::string(reinterpret_cast<const char*>(s + 1), s[0]));
  return 1;
}
// The real selection still runs, so later code sees the font state it expects.
int spyFont(int f) {
  log("font", {f});
  return cgiFontSelect(f);
}
int spyPolygon(int n, const CgiPoint* p) {
  std::vector<int> a;
  for (int i = 0; i < n; ++i) a.insert(a.end(), {p[i].x, p[i].y});
  log("polygon", a);
  return 1;
}
int spyPolyline(int n, const CgiPoint* p) {
  std::vector<int> a;
  for (int i = 0; i < n; ++i) a.insert(a.end(), {p[i].x, p[i].y});
  log("polyline", a);
  return 1;
}
int spyDisjoint(int n, const CgiPoint*) {
  log("disjoint", {n});
  return 1;
}
int spyRect(const CgiRect* r) {
  log("rectangle", {r->x0, r->y0, r->x1, r->y1});
  return 1;
}
int spyCircle(const CgiPoint* c, int r) {
  log("circle", {c->x, c->y, r});
  return 1;
}
int spyColour(const char* slot, const ColourRec* c) {
  log(slot, {c->red, c->green, c->blue, c->index, c->spare});
  return 1;
}
int spyFill(const ColourRec* c) { return spyColour("fill", c); }
int spyTextColour(const ColourRec* c) { return spyColour("textcolour", c); }
int spyBackground(const ColourRec* c) { return spyColour("background", c); }
int spyMode(int m) {
  log("mode", {m});
  return 1;
}
int spyTable(int n, FontTableEntry* t) {
  std::string names;
  for (int i = 1; i <= n; ++i) names += std::string(t[i].name) + ";";
  log("fonttable", {n}, names);
  // The slot owns the table it is handed, so the spy must free it, after the names are copied out.
  memFree(&t);
  return 1;
}
int spyExtent(CgiRect* r, int keep, int turns) {
  log("extent", {r->x0, r->y0, r->x1, r->y1, keep, turns});
  return 1;
}
int spyBeginFigure() {
  log("beginfigure", {});
  return 1;
}
int spyEndFigure(int m) {
  log("endfigure", {m});
  return 1;
}
int spyLineWidth(int w) {
  log("linewidth", {w});
  return 1;
}
int spyHatch(int i) {
  log("hatch", {i});
  return 1;
}
int spyExpansion(double f) {
  // Arguments are logged as integers, so the factor is kept in thousandths: 1.5 becomes 1500.
  log("expansion", {static_cast<int>(f * 1000)});
  return 1;
}
}  // namespace

void spyText() { cgiLive.cgiText = spyTextSlot; }
void spyFontSelect() { cgiLive.cgiFontSelect = spyFont; }
void spyPrimitives() {
  CgiOpTable& t = cgiLive;
  t.cgiPolygon = spyPolygon;
  t.cgiPolyline = spyPolyline;
  t.cgiDisjointPolyline = spyDisjoint;
  t.cgiRectangle = spyRect;
  t.cgiCircle = spyCircle;
  t.cgiFillColour = spyFill;
  t.cgiTextColour = spyTextColour;
  t.cgiBackgroundColour = spyBackground;
  t.cgiColourMode = spyMode;
  t.cgiFontTable = spyTable;
  t.cgiVdcExtent = spyExtent;
  t.cgiBeginFigure = spyBeginFigure;
  t.cgiEndFigure = spyEndFigure;
  t.cgiLineWidth = spyLineWidth;
  t.cgiHatchIndex = spyHatch;
  t.cgiCharExpansion = spyExpansion;
}

std::vector<SlotCall> callsOf(const std::string& slot) {
  std::vector<SlotCall> out;
  for (const SlotCall& c : slotCalls)
    if (c.slot == slot) out.push_back(c);
  return out;
}
