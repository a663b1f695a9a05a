// The view pass of the version-3 conversion and the item part setter. The
// old formulas name fields in brackets by name or number ("[3;Street]");
// the rewriting turns each into the name of the new item and drops the old
// name-inversion wrapper, so the current compiler reads them as written.
#include "db/transfer/dbv3view.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/str.h"
#include "db/commands/dbfldacc.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/storage/dbv3read.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/parse.h"

// Carries old field types and formulas over into a new view. dbConvertView locks the database,
// builds the view, then walks the fields, setting widths, formats and masks and handing calculated
// fields to dbConvertCalcExpr, which rewrites, compiles and stores each formula. The rewriting
// takes names from the view's items, so the view must be built first. Compiled code arrives in the
// shared calcCodeBuf and is copied out before another compile. dbConvertDateFormatBuild has to run
// before date fields are converted, because they take their format from this buffer.
char dbConvertDateFormat[32];

namespace {

// Compiles text with field names as tokens; the code's length, 0 on failure.
int compileFields(const char* text) {
  // The mode is global to the parser, so the caller's value is put back whether or not the compile
  // succeeds.
  const int saved = dbFieldTokenMode;
  dbFieldTokenMode = 1;
  const int n = parseExprCompile(text);
  dbFieldTokenMode = saved;
  return n;
}

// The present parts of an item's text block as byte strings (part 5 binary).
struct Parts {
  std::string text[6];
  bool present[6];
};

void partsRead(const DbViewItem* it, Parts* p) {
  // The name has no offset field because it starts the block; for the other parts offset 0 means
  // absent.
  const int offs[6] = {0, it->vi_offfield, it->vi_offformat, it->vi_offmask, it->vi_offhelp, it->vi_offvalid};
  for (int i = 0; i < 6; ++i) {
    p->present[i] = it->vi_text && (i == 0 || offs[i] > 0);
    if (!p->present[i]) continue;
    const char* s = it->vi_text + offs[i];
    // Compiled code may contain zero bytes, so its extent comes from vi_validlen and not from a
    // terminator.
    if (i == 5)
      p->text[i].assign(s, static_cast<size_t>(it->vi_validlen > 0 ? it->vi_validlen : 0));
    else
      p->text[i] = s;
  }
}

}  // namespace

// Copies the pattern behind a 'D' and skips each y after the second, in either case: "m/d/yyyy"
// becomes "Dm/d/yy". The loop stops one byte early to leave room for the terminator, so a long
// pattern is cut.
void dbConvertDateFormatBuild() {
  const char* pat = calcFnPrefs.datePattern[0];
  size_t o = 0;
  int ys = 0;
  dbConvertDateFormat[o++] = 'D';
  for (const char* s = pat; *s && o + 1 < sizeof dbConvertDateFormat; ++s) {
    if (*s == 'y' || *s == 'Y') {
      if (ys >= 2) continue;
      ++ys;
    }
    dbConvertDateFormat[o++] = *s;
  }
  dbConvertDateFormat[o] = 0;
}

// Works on copies of all six parts, then either overwrites the one part or lays out a new block.
// The item is unchanged whenever 0 is returned.
int vwItemPartSet(DbViewItem* it, int part, const char* text) {
  if (!it || part < 0 || part > 5) return 0;
  Parts p{};
  partsRead(it, &p);
  if (part == 5) {
    if (text && *text) {
      const int n = compileFields(text);
      if (n <= 0) return 0;
      p.text[5].assign(reinterpret_cast<const char*>(calcCodeBuf), static_cast<size_t>(n));
      p.present[5] = true;
    } else {
      p.present[5] = false;
    }
  } else {
    // The name stays present even when empty: its terminator keeps the offsets of later parts
    // above 0, which would otherwise read as absent.
    p.present[part] = part == 0 || (text && *text);
    p.text[part] = text ? text : "";
  }
  // Same length: overwritten in place.
  const int offs[6] = {0, it->vi_offfield, it->vi_offformat, it->vi_offmask, it->vi_offhelp, it->vi_offvalid};
  const bool had = it->vi_text && (part == 0 || offs[part] > 0);
  const size_t oldLen = had ? (part == 5 ? static_cast<size_t>(it->vi_validlen) : std::strlen(it->vi_text + offs[part]))
                            : 0;
  // With equal lengths no other part moves, so the offsets and vi_validlen remain right and
  // nothing is allocated.
  if (had && p.present[part] && oldLen == p.text[part].size()) {
    std::memcpy(it->vi_text + offs[part], p.text[part].data(), oldLen);
    return 1;
  }
  std::string block;
  int at[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (!p.present[i]) continue;
    at[i] = static_cast<int>(block.size());
    block += p.text[i];
    if (i < 5) block += '\0';
  }
  // The field and format offsets are stored in one byte each, the others in signed 16-bit fields.
  // A name of 255 characters already puts a following field part at 256, which is refused.
  if (at[1] > 255 || at[2] > 255 || block.size() > 32767) return 0;
  char* nb = static_cast<char*>(memAllocZero(block.size() + 1));
  if (!nb) return 0;
  std::memcpy(nb, block.data(), block.size());
  // The old block goes only after the new one is filled, so a failed allocation leaves the item
  // intact.
  memFree(&it->vi_text);
  it->vi_text = nb;
  it->vi_offfield = static_cast<uint8_t>(at[1]);
  it->vi_offformat = static_cast<uint8_t>(at[2]);
  it->vi_offmask = static_cast<int16_t>(at[3]);
  it->vi_offhelp = static_cast<int16_t>(at[4]);
  it->vi_offvalid = static_cast<int16_t>(at[5]);
  it->vi_validlen = static_cast<int16_t>(p.present[5] ? p.text[5].size() : 0);
  return 1;
}

// Compares only the first len characters, so "str" finds "Street", and the lowest-numbered match
// wins when several names share the prefix.
int dbConvertFieldFind(V3Ctx* ctx, const char* text, size_t len) {
  for (int i = 1; i <= ctx->fieldCount; ++i) {
    const char* name = v3FieldName(ctx, i);
    if (std::strlen(name) < len) continue;
    size_t k = 0;
    while (k < len && std::tolower(static_cast<unsigned char>(name[k])) == std::tolower(static_cast<unsigned char>(text[k])))
      ++k;
    if (k == len) return i;
  }
  return -1;
}

// Goes through the text once, character by character. Inside brackets it collects one alternative
// at a time and replaces it at ';', '|' or ']'; outside it copies, leaving out the wrapper. A
// reference that cannot be resolved fails the whole text, and out is written only on success.
int dbConvertCalcText(V3Ctx* ctx, DbView* view, const char* text, char* out, size_t cap) {
  std::string o;
  bool inString = false, inRef = false;
  int dropClose = 0;  // closing parentheses still to drop (one per removed wrapper)
  int depth = 0;      // parentheses opened since the last removed wrapper
  std::string alt;
  // The name is the first part of the text block, so vi_text itself reads as the name. An empty
  // result means there is no usable item.
  auto itemName = [&](int item) -> std::string {
    if (!view || item < 0 || item >= view->vw_nitems || !view->vw_items[item].vi_text) return "";
    return view->vw_items[item].vi_text;
  };
  // One alternative of a reference: a name or a number.
  auto flushAlt = [&]() -> bool {
    bool digits = !alt.empty();
    for (char c : alt) digits = digits && c >= '0' && c <= '9';
    if (alt.empty()) return true;
    // Field numbers count from 1 and items from 0, so "3" takes the name of item 2. Zero is copied
    // as written.
    if (digits) {
      const int n = std::atoi(alt.c_str());
      if (n > 0) {
        std::string nm = itemName(n - 1);
        if (nm.empty()) return false;
        o += nm;
      } else {
        o += alt;
      }
    } else {
      const int f = dbConvertFieldFind(ctx, alt.c_str(), alt.size());
      if (f < 0) return false;
      std::string nm = itemName(f - 1);
      if (nm.empty()) return false;
      o += nm;
    }
    alt.clear();
    return true;
  };
  for (const char* s = text; *s; ++s) {
    const char c = *s;
    if (inRef) {
      if (c == ';' || c == '|' || c == ']') {
        if (!flushAlt()) return 0;
        if (c == ']') {
          // A separator directly before ']' is dropped.
          if (!o.empty() && (o.back() == ';' || o.back() == '|') && s > text && (s[-1] == ';' || s[-1] == '|'))
            o.pop_back();
          o += ']';
          inRef = false;
        } else {
          o += c;
        }
      } else {
        alt += c;
      }
      continue;
    }
    if (c == '"') inString = !inString;
    if ((c == 'r' || c == 'R') && strCompareNoCaseN(s, "REINVERT(", 9) == 0) {
      s += 8;  // the word and its '(' go; the matching ')' goes too
      ++dropClose;
      continue;
    }
    // In "REINVERT(LEFT([1];3))" the '(' of LEFT raises depth to 1, the first ')' lowers it and is
    // kept, and the second meets depth 0 and is dropped. Parentheses inside strings do not count.
    if (!inString && dropClose > 0) {
      if (c == '(') ++depth;
      if (c == ')') {
        if (depth == 0) {
          --dropClose;
          continue;
        }
        --depth;
      }
    }
    o += c;
    if (c == '[' && !inString) {
      inRef = true;
      alt.clear();
    }
  }
  if (inRef && !flushAlt()) return 0;
  if (o.size() + 1 > cap) return 0;
  std::memcpy(out, o.c_str(), o.size() + 1);
  return 1;
}

// Allocates everything the expression needs before replacing an earlier one, so a failure keeps
// the old code and source. The item is flagged as calculated only at the end.
int dbConvertCalcExpr(V3Ctx* ctx, DbView* view, int field) {
  const V3Formula* formula = nullptr;
  for (const V3Formula& f : ctx->formulas)
    if (f.field == field) {
      formula = &f;
      break;
    }
  const int item = field - 1;
  if (!formula || !view || item < 0 || item >= view->vw_nitems) return 0;
  DbViewItem* it = &view->vw_items[item];
  static char text[CALC_CODE_BUF];
  if (!dbConvertCalcText(ctx, view, formula->text.c_str(), text, sizeof text)) return 0;
  const int n = compileFields(text);
  if (n <= 0) return 0;
  DbItemCalc* calc = it->vi_calc ? it->vi_calc : static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
  if (!calc) return 0;
  // Attached at once, so the item owns the block even if a later allocation fails.
  it->vi_calc = calc;
  DbItemExpr* e = calc->ic_expr ? calc->ic_expr : static_cast<DbItemExpr*>(memAllocZero(sizeof(DbItemExpr)));
  uint8_t* code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(n)));
  char* source = static_cast<char*>(memAlloc(std::strlen(text) + 1));
  if (!e || !code || !source) {
    memFree(&code);
    memFree(&source);
    // Only a newly made expression is freed here; an existing one still belongs to calc.
    if (e != calc->ic_expr) memFree(&e);
    return 0;
  }
  std::memcpy(code, calcCodeBuf, static_cast<size_t>(n));
  std::memcpy(source, text, std::strlen(text) + 1);
  memFree(&e->ie_code);
  memFree(&e->ie_source);
  e->ie_code = code;
  e->ie_source = source;
  e->ie_words[4] = static_cast<uint16_t>(n);
  // Word 4 holds the code length. Word 6 links to the next calculated item, with 0xFFFF ending the
  // chain until dbConvertView links another item behind this one.
  e->ie_words[6] = 0xFFFF;
  calc->ic_expr = e;
  it->vi_flags |= DB_ITEM_CALC;
  return 1;
}

int dbConvertView(V3Ctx* ctx, DbHandle* h, DbView** out) {
  *out = nullptr;
  DbFileState* fs = h->fileState;
  FileRec vf{};
  vf.handle = -1;
  if (!fileBuildName(fs->dataPath, 0, "=vws", &vf)) {
    dbUp.message(DBM_CONVERT_VIEW, DB_MSG_ERROR, nullptr);
    return 0;
  }
  fs->defChanged = 1;
  // The view is protected like the database: a protected database's view
  // file is enciphered under the same password (its records stay plain).
  CipherCtx cipher = *h->cipher;
  cipher.routine = nullptr;
  cipher.method = fs->protection != DB_PROT_NONE ? 1 : 0;
  if (!dbDefReread(h, FM_RW_SHARED, fs->protection ? fs->checkBlock : nullptr)) return 0;
  if (const int m = dbLockFile(h)) {
    dbUp.message(m, DB_MSG_ERROR, nullptr);
    return 0;
  }
  DbView* cur = dbCurView;
  DbView* view = vwAlloc(cur);
  if (!view) {
    dbUp.message(DBM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  *out = view;
  if (!vwBuildStandard(view, h, &vf, &cipher)) return 0;
  vwSetCurrent(view);
  int last = -1;
  for (int i = 0; i < ctx->fieldCount && i < view->vw_nitems; ++i) {
    DbViewItem* it = &view->vw_items[i];
    it->vi_width = static_cast<int16_t>(v3FieldLen(ctx, i + 1));
    const int t = dbV3FieldType(ctx, i + 1);
    char fmt[16];
    // The low four bits select the type, and the bits above them give the number for the "R"
    // format: 0x23 is type 3 and yields "2R".
    switch (t & 0x0F) {
      case 3:
        std::snprintf(fmt, sizeof fmt, "%dR", t >> 4);
        vwItemPartSet(it, VW_PART_FORMAT, fmt);
        break;
      case 5: vwItemPartSet(it, VW_PART_FORMAT, dbConvertDateFormat); break;
      case 6: vwItemPartSet(it, VW_PART_FORMAT, "T1"); break;
      case 7: vwItemPartSet(it, VW_PART_MASK, "###-##-####"); break;
      case 8: vwItemPartSet(it, VW_PART_MASK, "(###) ###-####"); break;
      case 9: vwItemPartSet(it, VW_PART_MASK, "###?###?###"); break;
      default: break;
    }
    if (!(v3FieldAttr(ctx, i + 1) & 0x04)) continue;
    // A formula that fails is reported by field name and its item stays out of the chain; the
    // conversion goes on and still returns 1.
    if (!dbConvertCalcExpr(ctx, view, i + 1)) {
      dbUp.message(DBM_CONVERT_CALC, DB_MSG_ERROR, v3FieldName(ctx, i + 1));
      continue;
    }
    // Chains the calculated items in field order. For items 1, 4 and 6, vw_calcfirst is 1, item 1
    // links to 4, item 4 to 6, and item 6 keeps 0xFFFF. Since last moves only after a successful
    // conversion, its vi_calc and ic_expr exist.
    if (last < 0)
      view->vw_calcfirst = static_cast<int16_t>(i);
    else
      view->vw_items[last].vi_calc->ic_expr->ie_words[6] = static_cast<uint16_t>(i);
    last = i;
  }
  return 1;
}
