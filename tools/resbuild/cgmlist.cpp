// Compiles a readable CGM element listing into binary-encoded metafile
// elements (the templates the metafile writer copies into every file). Each
// line is one element: its name in capitals with "_" between the words, then
// its parameters, strings quoted. Parameters are encoded at the precisions the
// listing has declared so far (the standard's defaults at the start, or those
// a line "after FILE" takes over from another listing), big-endian, each
// element padded to an even length. A value that does not fit its encoding is
// refused, never cut.
#include <cmath>
#include <cstring>

#include "resbuild.h"

namespace {

// The encodings in force, in bits; real as a form code.
enum RealForm { REAL_FIXED32, REAL_FIXED64, REAL_FLOAT32, REAL_FLOAT64 };
struct CgmState {
  int integer = 16, index = 16, colour = 8, colourIndex = 8, vdc = 16;
  RealForm real = REAL_FIXED32;
};

// Parameter kinds: S string, I integer, E enumerated (16 bits), X index,
// R real, C direct colour (three components), K colour index, P point (two
// VDC integers); "*" repeats the kind before it to the end of the line.
struct CgmElement {
  const char* name;
  int cls, id;
  const char* params;
};
const CgmElement cgmElements[] = {
    {"BEGIN_METAFILE", 0, 1, "S"},
    {"END_METAFILE", 0, 2, ""},
    {"BEGIN_PICTURE", 0, 3, "S"},
    {"BEGIN_PICTURE_BODY", 0, 4, ""},
    {"END_PICTURE", 0, 5, ""},
    {"METAFILE_VERSION", 1, 1, "I"},
    {"METAFILE_DESCRIPTION", 1, 2, "S"},
    {"VDC_TYPE", 1, 3, "E"},
    {"INTEGER_PRECISION", 1, 4, "I"},
    {"REAL_PRECISION", 1, 5, "EII"},
    {"INDEX_PRECISION", 1, 6, "I"},
    {"COLOUR_PRECISION", 1, 7, "I"},
    {"COLOUR_INDEX_PRECISION", 1, 8, "I"},
    {"MAXIMUM_COLOUR_INDEX", 1, 9, "K"},
    {"COLOUR_VALUE_EXTENT", 1, 10, "CC"},
    {"FONT_LIST", 1, 13, "SS*"},
    {"SCALING_MODE", 2, 1, "ER"},
    {"COLOUR_SELECTION_MODE", 2, 2, "E"},
    {"LINE_WIDTH_SPECIFICATION_MODE", 2, 3, "E"},
    {"MARKER_SIZE_SPECIFICATION_MODE", 2, 4, "E"},
    {"EDGE_WIDTH_SPECIFICATION_MODE", 2, 5, "E"},
    {"VDC_EXTENT", 2, 6, "PP"},
    {"BACKGROUND_COLOUR", 2, 7, "C"},
    {"VDC_INTEGER_PRECISION", 3, 1, "I"},
    {"COLOUR_TABLE", 5, 34, "KCC*"},
};

enum : size_t { CGM_SHORT_MAX = 30, CGM_LONG_MAX = 32767, CGM_STRING_MAX = 254 };

struct Compiler {
  const RbSource& src;
  CgmState& st;
  std::vector<uint8_t>& out;
  std::vector<std::string>* fonts;
};

void cgmPutBig(std::vector<uint8_t>& p, uint64_t v, int bits) {
  for (int shift = bits - 8; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(v >> shift));
}

// A whole number of `bits` bits, signed or not; false when it does not fit.
bool cgmPutWhole(std::vector<uint8_t>& p, const std::string& text, int bits, bool isSigned) {
  long lo = isSigned ? -(1L << (bits - 1)) : 0;
  long hi = isSigned ? (1L << (bits - 1)) - 1 : (bits >= 32 ? 0xFFFFFFFFL : (1L << bits) - 1);
  long v = 0;
  if (!rbParseInt(text, lo, hi, v)) return false;
  cgmPutBig(p, static_cast<uint64_t>(v), bits);
  return true;
}

bool cgmPutRealText(std::vector<uint8_t>& p, const std::string& text, RealForm form) {
  double d = 0;
  if (!rbParseDouble(text, d) || !std::isfinite(d)) return false;
  switch (form) {
    case REAL_FLOAT32: {
      float f = static_cast<float>(d);
      if (!std::isfinite(f)) return false;
      uint32_t u;
      std::memcpy(&u, &f, 4);
      cgmPutBig(p, u, 32);
      return true;
    }
    case REAL_FLOAT64: {
      uint64_t u;
      std::memcpy(&u, &d, 8);
      cgmPutBig(p, u, 64);
      return true;
    }
    case REAL_FIXED32:
    case REAL_FIXED64: {
      int half = form == REAL_FIXED32 ? 16 : 32;
      double whole = std::floor(d);
      if (whole < -std::ldexp(1.0, half - 1) || whole >= std::ldexp(1.0, half - 1)) return false;
      cgmPutBig(p, static_cast<uint64_t>(static_cast<int64_t>(whole)), half);
      cgmPutBig(p, static_cast<uint64_t>(std::ldexp(d - whole, half)), half);
      return true;
    }
  }
  return false;
}

bool cgmPrecisionOk(int bits, bool vdc) {
  return (bits == 8 && !vdc) || bits == 16 || bits == 24 || bits == 32;
}

// Applies what a precision element declares to the state; false when the
// program's reader would not take it.
bool cgmDeclare(const CgmElement& e, const std::vector<long>& whole, CgmState& st, std::string& why) {
  if (e.cls == 1 && e.id == 3) {
    if (whole[0] != 0) why = "only VDC type 0 (integer) is written";
    return whole[0] == 0;
  }
  if (e.cls == 1 && e.id == 5) {
    static const struct {
      long form, exp, frac;
      RealForm real;
    } forms[] = {{0, 9, 23, REAL_FLOAT32}, {0, 12, 52, REAL_FLOAT64}, {1, 16, 16, REAL_FIXED32}, {1, 32, 32, REAL_FIXED64}};
    for (const auto& f : forms)
      if (whole[0] == f.form && whole[1] == f.exp && whole[2] == f.frac) {
        st.real = f.real;
        return true;
      }
    why = "a real precision is 0 9 23, 0 12 52, 1 16 16 or 1 32 32";
    return false;
  }
  int* field = nullptr;
  bool vdc = false;
  if (e.cls == 1 && e.id == 4) field = &st.integer;
  if (e.cls == 1 && e.id == 6) field = &st.index;
  if (e.cls == 1 && e.id == 7) field = &st.colour;
  if (e.cls == 1 && e.id == 8) field = &st.colourIndex;
  if (e.cls == 3 && e.id == 1) field = &st.vdc, vdc = true;
  if (!field) return true;
  if (!cgmPrecisionOk(static_cast<int>(whole[0]), vdc)) {
    why = vdc ? "a VDC integer precision is 16, 24 or 32" : "a precision is 8, 16, 24 or 32";
    return false;
  }
  *field = static_cast<int>(whole[0]);
  return true;
}

// One element line; false after the report.
bool cgmLine(Compiler& c, const RbLine& ln) {
  const std::string& name = ln.fields[0].text;
  const CgmElement* e = nullptr;
  for (const CgmElement& k : cgmElements)
    if (name == k.name) e = &k;
  if (!e || ln.fields[0].quoted) {
    rbError(c.src.path, ln.number, "unknown element \"%s\"", name.c_str());
    return false;
  }
  std::vector<uint8_t> p;
  std::vector<long> whole;  // the integers the precision elements declare
  size_t f = 1;
  const char* kinds = e->params;
  for (size_t k = 0; kinds[k]; ++k) {
    char kind = kinds[k];
    if (kind == '*') continue;
    bool repeat = kinds[k + 1] == '*';
    do {
      size_t need = kind == 'C' ? 3 : kind == 'P' ? 2 : 1;
      if (f + need > ln.fields.size()) {
        if (repeat) break;
        rbError(c.src.path, ln.number, "%s takes the parameters %s", e->name, e->params);
        return false;
      }
      bool ok = true;
      for (size_t j = 0; j < need; ++j) {
        const RbField& fd = ln.fields[f + j];
        if ((kind == 'S') != fd.quoted) {
          ok = false;
          break;
        }
        switch (kind) {
          case 'S': {
            std::string text;
            if (!rbFieldText(c.src, ln, f + j, text)) return false;
            if (text.size() > CGM_STRING_MAX) {
              ok = false;
              break;
            }
            p.push_back(static_cast<uint8_t>(text.size()));
            p.insert(p.end(), text.begin(), text.end());
            if (c.fonts && e->cls == 1 && e->id == 13) c.fonts->push_back(text);
            break;
          }
          case 'I':
          case 'E': {
            long v = 0;
            int bits = kind == 'E' ? 16 : c.st.integer;
            ok = cgmPutWhole(p, fd.text, bits, true) &&
                 rbParseInt(fd.text, -(1L << (bits - 1)), (1L << (bits - 1)) - 1, v);
            whole.push_back(v);
            break;
          }
          case 'X': ok = cgmPutWhole(p, fd.text, c.st.index, true); break;
          case 'K': ok = cgmPutWhole(p, fd.text, c.st.colourIndex, false); break;
          case 'C': ok = cgmPutWhole(p, fd.text, c.st.colour, false); break;
          case 'P': ok = cgmPutWhole(p, fd.text, c.st.vdc, true); break;
          case 'R': ok = cgmPutRealText(p, fd.text, c.st.real); break;
          default: ok = false; break;
        }
        if (!ok) break;
      }
      if (!ok) {
        rbError(c.src.path, ln.number, "parameter %zu of %s does not fit its encoding", f, e->name);
        return false;
      }
      f += need;
    } while (repeat);
  }
  if (f != ln.fields.size()) {
    rbError(c.src.path, ln.number, "%s takes the parameters %s; there are more", e->name, e->params);
    return false;
  }
  std::string why;
  if (!cgmDeclare(*e, whole, c.st, why)) {
    rbError(c.src.path, ln.number, "%s", why.c_str());
    return false;
  }
  if (p.size() > CGM_LONG_MAX) {
    rbError(c.src.path, ln.number, "%s has %zu parameter bytes; at most %u fit one element", e->name, p.size(),
            static_cast<unsigned>(CGM_LONG_MAX));
    return false;
  }
  int head = e->cls << 12 | e->id << 5;
  if (p.size() <= CGM_SHORT_MAX) {
    cgmPutBig(c.out, static_cast<uint64_t>(head | static_cast<int>(p.size())), 16);
  } else {
    cgmPutBig(c.out, static_cast<uint64_t>(head | 31), 16);
    cgmPutBig(c.out, p.size(), 16);
  }
  c.out.insert(c.out.end(), p.begin(), p.end());
  if (p.size() % 2) c.out.push_back(0);
  return true;
}

bool cgmCompile(const std::string& path, CgmState& st, std::vector<uint8_t>& out, std::vector<std::string>* fonts,
                int depth) {
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  Compiler c{src, st, out, fonts};
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    if (ln.fields[0].text == "after" && !ln.fields[0].quoted) {
      // Takes over the encodings another listing declares; writes nothing.
      std::vector<uint8_t> ignored;
      if (ln.fields.size() != 2 || &ln != &src.lines.front() || depth > 4) {
        rbError(src.path, ln.number, "\"after\" names one listing, on the first line");
        ok = false;
        continue;
      }
      ok = cgmCompile(rbDirOf(path) + ln.fields[1].text, st, ignored, nullptr, depth + 1) && ok;
      continue;
    }
    ok = cgmLine(c, ln) && ok;
  }
  return ok;
}

}  // namespace

bool rbCompileCgm(const std::string& path, std::vector<uint8_t>& out, std::vector<std::string>& fonts) {
  CgmState st;
  out.clear();
  return cgmCompile(path, st, out, &fonts, 0);
}
