// Paper size table of the resource file (item 12): 18 entries in the order in
// which start-up names them from the shared messages, the last being the
// custom size (code 255). The message column must match that fixed order.
#include <set>

#include "core/bytes.h"
#include "resbuild.h"

// Stored record, 24 bytes:
//   0 double width (inches, portrait)   8 double height   16 u16 size code
//   18 u16 name width on screen (0 here; start-up sets it)   20 u32 name (0 here)
enum : int { RB_PAPER_SIZE = 24, RB_PAPERS = 18, RB_PAPER_CUSTOM = 255 };

// Messages that name the entries, in entry order (fixed by start-up).
static const int rbPaperNames[RB_PAPERS] = {
    34036, 34037, 34038, 34039, 34040, 34041, 34042, 34043, 34055,
    34044, 34045, 34046, 34047, 34056, 34247, 34248, 34249, 34048,
};

bool rbBuildPaper(const RbKindCall& call, RbItems& items) {
  RbSource src;
  if (!rbReadNamedSource(call, src)) return false;
  std::vector<uint8_t> bytes;
  std::set<long> codes;
  bool ok = true;
  int entry = 0;
  for (const RbLine& ln : src.lines) {
    if (ln.fields.size() != 5) {
      rbError(src.path, ln.number, "a paper line has 5 fields, not %zu", ln.fields.size());
      ok = false;
      continue;
    }
    if (entry >= RB_PAPERS) {
      rbError(src.path, ln.number, "more than %d paper sizes", RB_PAPERS);
      return false;
    }
    long msg, code;
    if (!rbParseInt(ln.fields[0].text, 0, 65535, msg) || msg != rbPaperNames[entry]) {
      rbError(src.path, ln.number, "entry %d is named by message %d, not \"%s\"", entry + 1,
              rbPaperNames[entry], ln.fields[0].text.c_str());
      ok = false;
    }
    if (!rbParseInt(ln.fields[1].text, 1, 255, code)) {
      rbError(src.path, ln.number, "size code \"%s\" is not 1..255", ln.fields[1].text.c_str());
      ok = false;
      code = 0;
    } else if (!codes.insert(code).second) {
      rbError(src.path, ln.number, "size code %ld is given twice", code);
      ok = false;
    }
    bool last = entry == RB_PAPERS - 1;
    if (code && (code == RB_PAPER_CUSTOM) != last) {
      rbError(src.path, ln.number, "code 255, the custom size, belongs to the last entry alone");
      ok = false;
    }
    double w = 0, h = 0;
    if (last) {
      if (ln.fields[2].text != "-" || ln.fields[3].text != "-") {
        rbError(src.path, ln.number, "the custom size has no width or height (write -)");
        ok = false;
      }
    } else if (!rbParseDouble(ln.fields[2].text, w) || !rbParseDouble(ln.fields[3].text, h) ||
               !(w > 0 && w < 1000 && h > 0 && h < 1000)) {
      rbError(src.path, ln.number, "width and height are inches above 0");
      ok = false;
    }
    uint8_t r[RB_PAPER_SIZE] = {};
    memPutDouble(r, w);
    memPutDouble(r + 8, h);
    memPutShort(r + 16, static_cast<int>(code));
    bytes.insert(bytes.end(), r, r + RB_PAPER_SIZE);
    ++entry;
  }
  if (ok && entry != RB_PAPERS) {
    rbError(src.path, src.lastLine, "%d paper sizes, not %d", entry, RB_PAPERS);
    ok = false;
  }
  return ok && rbAddItem(items, 12, RB_PAPER_SIZE, std::move(bytes), call.list.path, call.line.number);
}
