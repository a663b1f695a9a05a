// Makes the program's stroke font files from TrueType faces: each glyph of the
// Windows-1252 codes 0x20-0xFF is read unscaled through FreeType, its quadratic
// outlines are flattened into closed contours in 0-254 glyph units, and the
// font file is written with its header, metric bytes, character records,
// outlines and kerning pairs. The output depends only on the face files and
// the recipe: no time, no path and no hinting enters it, so every build makes
// the same bytes.
//
// Font file (little-endian):
//   0    544 header: +2 version 1, +88 face name, +120 width switch 0,
//            +122 first code 0x20, +124 count 224, +126 one font,
//            +128 "en " face name then an empty text, +384 directory entry
//            (+0 size 0 scalable, +2 attribute word, +10 format 8,
//            +12 offset B of the metrics block = 544)
//   B    20 metric bytes, then 256 character records of 12 bytes
//            (lead-in, advance, trailing, 0, outline offset, kerning offset;
//            offsets from B), record 224 holding only the end offset
//   ...  per character: outline points (x, y), x 255 ending a contour with
//        bit 4 of y set when the next contour starts a separate polygon;
//        then kerning pairs (following code, signed adjustment) in code order
//
// Metric bytes (glyph units, 0 the lowest row): 0 top of the design em,
// 1 top line (the face's ascender), 2 cap line, 3 half line (x-height),
// 4 base line, 5 descender line, 6 bottom of the design em, 7 and 8 underline
// bottom and thickness, 9 and 10 the second underline, 11 the widest advance
// (cell), 12 the advance of the digits.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace {

constexpr int SF_UNITS = 254;  // glyph coordinates 0..254; x 255 is the contour break
// How far (in glyph units) the stored outline may stray from the face's
// curves: about the rounding to whole units, so straight runs and shallow
// curves take few points and fill fast.
constexpr double SF_TOLERANCE = 0.5;
enum : int {
  SF_HEADER = 544,
  SF_METRICS = 3092,
  SF_METRIC_BYTES = 20,
  SF_RECORD = 12,
  SF_FIRST = 0x20,
  SF_COUNT = 224,
  SF_BREAK = 255,
  SF_SEPARATE = 0x10,
};

// Windows-1252 0x80-0x9F in Unicode; 0 where the code page leaves a gap.
const uint16_t sfHighCodes[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

unsigned sfUnicode(int code) { return code >= 0x80 && code < 0xA0 ? sfHighCodes[code - 0x80] : code; }

int sfErrors;
void sfError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void sfError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::fputs("strokefont: ", stderr);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  va_end(ap);
  ++sfErrors;
}

struct Pt {
  double x, y;
};
struct IPt {
  int x, y;
  bool operator==(const IPt& o) const { return x == o.x && y == o.y; }
};

// One glyph's outline in font units, flattened: contours of points.
struct Flattener {
  double tolerance;  // in font units
  std::vector<std::vector<Pt>> contours;
  Pt last{};
};

int sfMoveTo(const FT_Vector* to, void* user) {
  Flattener* f = static_cast<Flattener*>(user);
  f->contours.emplace_back();
  f->last = Pt{static_cast<double>(to->x), static_cast<double>(to->y)};
  f->contours.back().push_back(f->last);
  return 0;
}

int sfLineTo(const FT_Vector* to, void* user) {
  Flattener* f = static_cast<Flattener*>(user);
  f->last = Pt{static_cast<double>(to->x), static_cast<double>(to->y)};
  f->contours.back().push_back(f->last);
  return 0;
}

// A quadratic piece in n chords, n chosen so that no chord strays more than
// the tolerance from the curve (the deviation is |P0 - 2C + P1| / (4 n^2)).
int sfConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  Flattener* f = static_cast<Flattener*>(user);
  Pt p0 = f->last, p1{static_cast<double>(c->x), static_cast<double>(c->y)};
  Pt p2{static_cast<double>(to->x), static_cast<double>(to->y)};
  double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
  int n = std::max(1, static_cast<int>(std::ceil(std::sqrt(std::hypot(ax, ay) / (4 * f->tolerance)))));
  for (int i = 1; i <= n; ++i) {
    double t = static_cast<double>(i) / n, u = 1 - t;
    f->contours.back().push_back(
        Pt{u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  f->last = p2;
  return 0;
}

int sfCubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  Flattener* f = static_cast<Flattener*>(user);
  Pt p0 = f->last, p1{static_cast<double>(c1->x), static_cast<double>(c1->y)};
  Pt p2{static_cast<double>(c2->x), static_cast<double>(c2->y)};
  Pt p3{static_cast<double>(to->x), static_cast<double>(to->y)};
  double d = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                      std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
  int n = std::max(1, static_cast<int>(std::ceil(std::sqrt(3 * d / (4 * f->tolerance)))));
  for (int i = 1; i <= n; ++i) {
    double t = static_cast<double>(i) / n, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, e = t * t * t;
    f->contours.back().push_back(
        Pt{a * p0.x + b * p1.x + cc * p2.x + e * p3.x, a * p0.y + b * p1.y + cc * p2.y + e * p3.y});
  }
  f->last = p3;
  return 0;
}

// Even-odd test of a point against a closed contour.
bool sfInside(const IPt& p, const std::vector<IPt>& c) {
  bool in = false;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
    if ((c[i].y > p.y) != (c[j].y > p.y)) {
      double x = c[j].x + static_cast<double>(p.y - c[j].y) * (c[i].x - c[j].x) / (c[i].y - c[j].y);
      if (p.x < x) in = !in;
    }
  }
  return in;
}

// Every point lies within the tolerance of the segment a-b, between its ends.
bool sfNearLine(const IPt& a, const IPt& b, const std::vector<IPt>& pts) {
  double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  if (len2 == 0) return false;
  for (const IPt& p : pts) {
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
    double cross = (p.x - a.x) * dy - (p.y - a.y) * dx;
    if (t < 0 || t > 1 || cross * cross > SF_TOLERANCE * SF_TOLERANCE * len2) return false;
  }
  return true;
}

bool sfOnEdge(const IPt& p, const std::vector<IPt>& c) {
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
    long cross = static_cast<long>(c[i].x - c[j].x) * (p.y - c[j].y) - static_cast<long>(c[i].y - c[j].y) * (p.x - c[j].x);
    if (cross == 0 && p.x >= std::min(c[i].x, c[j].x) && p.x <= std::max(c[i].x, c[j].x) &&
        p.y >= std::min(c[i].y, c[j].y) && p.y <= std::max(c[i].y, c[j].y))
      return true;
  }
  return false;
}

// a lies inside b: its first vertex that is not on b's boundary is inside b.
bool sfContains(const std::vector<IPt>& b, const std::vector<IPt>& a) {
  for (const IPt& p : a)
    if (!sfOnEdge(p, b)) return sfInside(p, b);
  return false;
}

double sfArea(const std::vector<IPt>& c) {
  double a = 0;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
    a += static_cast<double>(c[j].x) * c[i].y - static_cast<double>(c[i].x) * c[j].y;
  return std::fabs(a) / 2;
}

// Orders the contours so that each outer contour is followed by the holes
// directly inside it, and writes them with their breaks: the break after a
// contour carries bit 4 when the next one starts a separate polygon.
void sfWriteContours(const std::vector<std::vector<IPt>>& cs, std::vector<uint8_t>& out) {
  size_t n = cs.size();
  std::vector<int> depth(n, 0), parent(n, -1);
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b)
      if (a != b && sfContains(cs[b], cs[a])) ++depth[a];
  for (size_t a = 0; a < n; ++a) {
    if (depth[a] % 2 == 0) continue;
    for (size_t b = 0; b < n; ++b)
      if (depth[b] == depth[a] - 1 && sfContains(cs[b], cs[a]) &&
          (parent[a] < 0 || sfArea(cs[b]) < sfArea(cs[parent[a]])))
        parent[a] = static_cast<int>(b);
  }
  std::vector<size_t> order;
  std::vector<bool> outer;
  for (size_t a = 0; a < n; ++a) {
    if (depth[a] % 2) continue;
    order.push_back(a);
    outer.push_back(true);
    for (size_t h = 0; h < n; ++h)
      if (parent[h] == static_cast<int>(a)) {
        order.push_back(h);
        outer.push_back(false);
      }
  }
  for (size_t h = 0; h < n; ++h)  // a hole whose outer contour was not found stands alone
    if (depth[h] % 2 && parent[h] < 0) {
      order.push_back(h);
      outer.push_back(true);
    }
  for (size_t k = 0; k < order.size(); ++k) {
    for (const IPt& p : cs[order[k]]) {
      out.push_back(static_cast<uint8_t>(p.x));
      out.push_back(static_cast<uint8_t>(p.y));
    }
    bool separate = k + 1 == order.size() || outer[k + 1];
    out.push_back(SF_BREAK);
    out.push_back(separate ? SF_SEPARATE : 0);
  }
}

struct Recipe {
  int line;
  std::string member, file, name;
  int attributes;
};

// One line: member, face file, width (normal|condensed), posture
// (upright|italic), weight (regular|bold|light), quoted face name.
bool sfParseLine(const std::string& text, int number, Recipe& r) {
  std::istringstream in(text);
  std::string width, posture, weight;
  if (!(in >> r.member >> r.file >> width >> posture >> weight)) return false;
  std::string rest;
  std::getline(in, rest);
  size_t q0 = rest.find('"'), q1 = rest.rfind('"');
  if (q0 == std::string::npos || q1 <= q0) return false;
  r.name = rest.substr(q0 + 1, q1 - q0 - 1);
  r.line = number;
  int w = width == "normal" ? 1 : width == "condensed" ? 4 : 0;
  int p = posture == "upright" ? 0x20 : posture == "italic" ? 0x40 : 0;
  int g = weight == "regular" ? 0x100 : weight == "bold" ? 0x400 : weight == "light" ? 0x200 : 0;
  if (!w || !p || !g) return false;
  r.attributes = w | p | g;
  return true;
}

bool sfMemberName(const Recipe& r) {
  if (r.member.size() != 12 || r.member[8] != '.') return false;
  char kind = r.member[7];
  return (kind == '1' && (r.attributes & 0x20)) || (kind == '2' && (r.attributes & 0x40));
}

struct GlyphBox {
  bool ink = false;
  FT_BBox box{};
  long advance = 0;
};

// Builds one font file from a face; false after the report.
bool sfBuildFont(FT_Library lib, const Recipe& r, const std::string& faceDir, std::vector<uint8_t>& out) {
  FT_Face face = nullptr;
  std::string path = faceDir + "/" + r.file;
  if (FT_New_Face(lib, path.c_str(), 0, &face)) {
    sfError("line %d: cannot read the face %s", r.line, path.c_str());
    return false;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  const int loadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

  // Measure every glyph first: the scale is the largest that keeps the face's
  // lines and every point of the code page inside 0..254.
  GlyphBox boxes[SF_COUNT];
  FT_UInt index[SF_COUNT];
  long low = face->descender, high = face->ascender, widest = 0;
  for (int k = 0; k < SF_COUNT; ++k) {
    unsigned u = sfUnicode(SF_FIRST + k);
    index[k] = u ? FT_Get_Char_Index(face, u) : 0;
    if (!index[k] || FT_Load_Glyph(face, index[k], loadFlags)) {
      index[k] = 0;
      continue;
    }
    boxes[k].advance = face->glyph->metrics.horiAdvance;
    widest = std::max(widest, boxes[k].advance);
    if (face->glyph->outline.n_points > 0) {
      FT_Outline_Get_CBox(&face->glyph->outline, &boxes[k].box);
      boxes[k].ink = true;
      low = std::min(low, boxes[k].box.yMin);
      high = std::max(high, boxes[k].box.yMax);
      widest = std::max(widest, boxes[k].box.xMax - boxes[k].box.xMin);
    }
  }
  double s = SF_UNITS / static_cast<double>(std::max(high - low, widest));
  auto gy = [&](double y) { return static_cast<int>(std::lround((y - low) * s)); };
  auto gx = [&](double x) { return static_cast<int>(std::lround(x * s)); };

  out.assign(SF_HEADER + SF_METRICS, 0);
  uint8_t* h = out.data();
  memPutShort(h + 2, 1);
  std::snprintf(reinterpret_cast<char*>(h + 88), 32, "%s", r.name.c_str());
  memPutShort(h + 120, 0);
  memPutShort(h + 122, SF_FIRST);
  memPutShort(h + 124, SF_COUNT);
  memPutShort(h + 126, 1);
  std::snprintf(reinterpret_cast<char*>(h + 128), 255, "en %s", r.name.c_str());
  memPutShort(h + 384, 0);
  memPutShort(h + 386, r.attributes);
  memPutShort(h + 394, 8);
  memPutLong(h + 396, SF_HEADER);

  uint8_t* m = h + SF_HEADER;
  TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto inkTop = [&](char c) {
    int k = c - SF_FIRST;
    return boxes[k].ink ? boxes[k].box.yMax : 0;
  };
  long cap = os2 && os2->version >= 2 && os2->sCapHeight > 0 ? os2->sCapHeight : inkTop('H');
  long half = os2 && os2->version >= 2 && os2->sxHeight > 0 ? os2->sxHeight : inkTop('x');
  long uThick = std::max<long>(face->underline_thickness, 1);
  int thick = std::max(1, gx(static_cast<double>(uThick)));
  int under = gy(face->underline_position - uThick / 2.0);
  int emLow = gy(face->descender);
  int metrics[SF_METRIC_BYTES] = {};
  metrics[0] = std::min(SF_UNITS, emLow + gx(face->units_per_EM));
  metrics[1] = gy(face->ascender);
  metrics[2] = gy(cap);
  metrics[3] = gy(half);
  metrics[4] = gy(0);
  metrics[5] = gy(face->descender);
  metrics[6] = emLow;
  metrics[7] = under;
  metrics[8] = thick;
  metrics[9] = std::max(0, under - 2 * thick);
  metrics[10] = thick;
  metrics[11] = gx(static_cast<double>(widest));
  metrics[12] = boxes['0' - SF_FIRST].advance ? gx(static_cast<double>(boxes['0' - SF_FIRST].advance)) : metrics[11];
  for (int i = 0; i < SF_METRIC_BYTES; ++i) {
    if (metrics[i] < 0 || metrics[i] > SF_UNITS) sfError("line %d: metric byte %d out of range", r.line, i);
    m[i] = static_cast<uint8_t>(std::clamp(metrics[i], 0, SF_UNITS));
  }

  bool kerning = FT_HAS_KERNING(face);
  FT_Outline_Funcs funcs = {sfMoveTo, sfLineTo, sfConicTo, sfCubicTo, 0, 0};
  // Records are written by offset: the vector grows with the outlines.
  auto rec = [&out](int k) { return out.data() + SF_HEADER + SF_METRIC_BYTES + SF_RECORD * k; };
  for (int k = 0; k < SF_COUNT; ++k) {
    memPutLong(rec(k) + 4, static_cast<long>(out.size() - SF_HEADER));
    if (index[k]) {
      int lead = boxes[k].ink ? gx(static_cast<double>(boxes[k].box.xMin)) : 0;
      int advance = gx(static_cast<double>(boxes[k].advance));
      int right = boxes[k].ink ? gx(static_cast<double>(boxes[k].box.xMax)) : advance;  // a blank is all advance
      int width = right - lead, trail = advance - right;
      if (lead < -128 || lead > 127 || trail < -128 || trail > 127 || width > SF_UNITS) {
        sfError("line %d: code 0x%02X does not fit its record", r.line, SF_FIRST + k);
        continue;
      }
      rec(k)[0] = static_cast<uint8_t>(static_cast<int8_t>(lead));
      rec(k)[1] = static_cast<uint8_t>(width);
      rec(k)[2] = static_cast<uint8_t>(static_cast<int8_t>(trail));
      if (boxes[k].ink && !FT_Load_Glyph(face, index[k], loadFlags)) {
        Flattener fl;
        fl.tolerance = SF_TOLERANCE / s;
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &fl);
        std::vector<std::vector<IPt>> contours;
        for (const std::vector<Pt>& c : fl.contours) {
          std::vector<IPt> pts, skipped;
          for (const Pt& p : c) {
            IPt q{gx(p.x) - lead, gy(p.y)};
            if (!pts.empty() && pts.back() == q) continue;
            // The last point goes when it and those dropped before it stay
            // within the tolerance of the straight line to the new one.
            if (pts.size() >= 2) {
              std::vector<IPt> between = skipped;
              between.push_back(pts.back());
              if (sfNearLine(pts[pts.size() - 2], q, between)) {
                skipped = std::move(between);
                pts.pop_back();
              } else {
                skipped.clear();
              }
            }
            pts.push_back(q);
          }
          while (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
          if (pts.size() < 3) continue;
          for (const IPt& p : pts)
            if (p.x < 0 || p.x > SF_UNITS || p.y < 0 || p.y > SF_UNITS)
              sfError("line %d: code 0x%02X leaves the glyph units", r.line, SF_FIRST + k);
          contours.push_back(std::move(pts));
        }
        sfWriteContours(contours, out);
      }
    }
    memPutLong(rec(k) + 8, static_cast<long>(out.size() - SF_HEADER));
    if (!kerning || !index[k]) continue;
    for (int j = 0; j < SF_COUNT; ++j) {
      FT_Vector v{};
      if (!index[j] || FT_Get_Kerning(face, index[k], index[j], FT_KERNING_UNSCALED, &v) || v.x == 0) continue;
      int a = std::clamp(gx(static_cast<double>(v.x)), -128, 127);
      if (a == 0) continue;
      out.push_back(static_cast<uint8_t>(SF_FIRST + j));
      out.push_back(static_cast<uint8_t>(static_cast<int8_t>(a)));
    }
  }
  // The record after the last character closes its kerning list.
  memPutLong(rec(SF_COUNT) + 4, static_cast<long>(out.size() - SF_HEADER));
  FT_Done_Face(face);
  return sfErrors == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: strokefont RECIPE FACE-FOLDER OUTPUT-FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    sfError("cannot read %s", argv[1]);
    return 1;
  }
  std::vector<Recipe> recipes;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text[first] == '#') continue;
    Recipe r;
    if (!sfParseLine(text, number, r)) {
      sfError("%s:%d: a line is: member face-file normal|condensed upright|italic regular|bold|light \"name\"",
              argv[1], number);
      continue;
    }
    if (!sfMemberName(r)) sfError("%s:%d: %s is not a 12-character name whose eighth character is 1 "
                                  "(upright) or 2 (italic)", argv[1], number, r.member.c_str());
    recipes.push_back(r);
  }
  if (sfErrors) return 1;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) {
    sfError("FreeType could not start");
    return 1;
  }
  for (const Recipe& r : recipes) {
    std::vector<uint8_t> bytes;
    if (!sfBuildFont(lib, r, argv[2], bytes)) continue;
    std::string path = std::string(argv[3]) + "/" + r.member, tmp = path + ".tmp";
    std::ofstream outFile(tmp, std::ios::binary);
    outFile.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    outFile.close();
    if (!outFile || std::rename(tmp.c_str(), path.c_str()) != 0) sfError("cannot write %s", path.c_str());
  }
  FT_Done_FreeType(lib);
  return sfErrors ? 1 : 0;
}
