// Reading a view file into a view: the document header and password, then
// the records of the stream one by one (each read whole into the buffer, or
// into a block of its own when it is longer), the databases the view names
// opened, its items checked against their files, its links resolved. A file
// is outside input: every count, length, offset and index is held against
// what the header declared and what the record holds, stored code is checked
// before it is kept, and any fault ends the read with 2240 and an empty view.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/services/dbexpred.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwtable.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcomp.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/password.h"

namespace {

enum : int { VW_SHOWN = -1 };  // a failure whose message was shown (or a cancel)

// The fields of one record, read with bounds: a read past the record's end
// marks it bad and gives zeros.
struct VwIn {
  const uint8_t* p;
  const uint8_t* end;
  bool bad;
  bool has(size_t n) {
    if (static_cast<size_t>(end - p) >= n) return true;
    bad = true;
    return false;
  }
  unsigned u8() { return has(1) ? *p++ : 0; }
  int s16() {
    if (!has(2)) return 0;
    const int v = memGetShort(p);
    p += 2;
    return v;
  }
  unsigned u16() { return static_cast<uint16_t>(s16()); }
  int32_t s32() {
    if (!has(4)) return 0;
    const int32_t v = memGetLong(p);
    p += 4;
    return v;
  }
  double f64() {
    if (!has(8)) return 0;
    const double v = memGetDouble(p);
    p += 8;
    return v;
  }
  void bytes(void* out, size_t n) {
    if (has(n)) {
      std::memcpy(out, p, n);
      p += n;
    } else {
      std::memset(out, 0, n);
    }
  }
  // A counted string into out (cap bytes, always terminated); a text that
  // does not fit is a fault, never cut.
  void text(char* out, size_t cap) {
    const size_t n = u16();
    out[0] = '\0';
    if (!has(n)) return;
    if (n >= cap && !(n == cap && p[n - 1] == 0)) {
      bad = true;
      return;
    }
    std::memcpy(out, p, n);
    out[std::min(n, cap - 1)] = '\0';
    p += n;
  }
  // A counted string into a new terminated block (null for an empty one);
  // *memory is set when the block cannot be had.
  char* string(bool* memory) {
    const size_t n = u16();
    if (!n || !has(n)) return nullptr;
    char* s = static_cast<char*>(vwAllocHook(n + 1));
    if (!s) {
      *memory = true;
      return nullptr;
    }
    std::memcpy(s, p, n);
    p += n;
    return s;
  }
};

struct VwReader {
  DbView* view;
  FileRec* file;
  CipherCtx* cipher;  // set while the stream is enciphered
  bool firstBlock;
  bool defCopy;
  int lock;
  // The buffer: have bytes read (deciphered), pos the next one not used.
  uint8_t* buf;
  size_t size, have, pos;
  uint8_t* big;       // the record that did not fit the buffer
  bool atEnd;         // the file gave its last bytes
  // What the header declared and what was read of each kind.
  bool header, relations;
  int version;
  int nfiles, nitems, ntexts, ntables, npos;
  int items, texts, tables, places;
  int lastItem, conds;
};

// ---- Messages

// The text of message n with arg in place of its "%s" (or after it).
void vwMsgFormat(int n, const char* arg, char* out, size_t cap) {
  char text[256];
  msgGetText(n, text, sizeof text);
  const char* at = std::strstr(text, "%s");
  if (at)
    std::snprintf(out, cap, "%.*s%s%s", static_cast<int>(at - text), text, arg, at + 2);
  else
    std::snprintf(out, cap, "%s %s", text, arg);
}

void vwShow(int n, const char* arg) { dbUp.message(n, DB_MSG_ERROR, arg); }

// "(a)" or "(a) (b)": the parenthesised names after a message.
void vwParens(char* out, size_t cap, const char* a, const char* b = nullptr) {
  if (b)
    std::snprintf(out, cap, "(%s) (%s)", a, b);
  else
    std::snprintf(out, cap, "(%s)", a);
}

// ---- Reading records

bool vwDecipher(VwReader& r, uint8_t* p, size_t n) {
  return !r.cipher || vwCipherStream(r.cipher, CIPHER_DECODE, &r.firstBlock, p, n);
}

// Reads up to n bytes at p from the file, deciphered; the count, -1 on failure.
long vwFileRead(VwReader& r, uint8_t* p, size_t n) {
  if (r.atEnd || !n) return 0;
  if (!fileRead(static_cast<long>(n), p, r.file)) {
    if (fileStatus != FST_END) return -1;
    r.atEnd = true;
  }
  const long got = fileCount > 0 ? fileCount : 0;
  return vwDecipher(r, p, static_cast<size_t>(got)) ? got : -1;
}

// Moves what is left to the front and fills the rest of the buffer.
bool vwRefill(VwReader& r) {
  const size_t left = r.have - r.pos;
  std::memmove(r.buf, r.buf + r.pos, left);
  r.have = left;
  r.pos = 0;
  const long got = vwFileRead(r, r.buf + r.have, r.size - r.have);
  if (got < 0) return false;
  r.have += static_cast<size_t>(got);
  return true;
}

// The next record (tag and contents): 1 with it in *rec and *len, 0 at the
// end of the stream, or a message number.
int vwReadRecord(VwReader& r, const uint8_t** rec, size_t* len) {
  memFree(&r.big);
  if (r.have - r.pos < 2 && !vwRefill(r)) return VWM_DAMAGED;
  if (r.have - r.pos < 2) return VWM_DAMAGED;  // the stream ends without its end mark
  const size_t n = memGetUShort(r.buf + r.pos);
  if (n == 0) return 0;
  if (n + 2 <= r.size) {
    if (r.have - r.pos < n + 2 && !vwRefill(r)) return VWM_DAMAGED;
    if (r.have - r.pos < n + 2) return VWM_DAMAGED;
    *rec = r.buf + r.pos + 2;
    r.pos += n + 2;
  } else {
    // Longer than the buffer: its own block, what the buffer holds and the rest.
    r.big = static_cast<uint8_t*>(vwAllocHook(n));
    if (!r.big) return DBM_NO_MEMORY;
    const size_t inBuf = r.have - r.pos - 2;
    std::memcpy(r.big, r.buf + r.pos + 2, inBuf);
    r.pos = r.have;
    if (vwFileRead(r, r.big + inBuf, n - inBuf) != static_cast<long>(n - inBuf)) return VWM_DAMAGED;
    *rec = r.big;
  }
  *len = n;
  return 1;
}

// ---- Tag 10: the header

uint16_t vwDefaultColour(int k) {
  static const int roles[4] = {ROLE_EDITING, ROLE_INV_STANDARD, ROLE_STANDARD, ROLE_STANDARD};
  return scrColorRoles[roles[k]];
}

int vwTagHeader(VwReader& r, VwIn& in) {
  DbView* v = r.view;
  if (r.header) return VWM_DAMAGED;
  r.header = true;
  r.nfiles = static_cast<int>(in.u8());
  r.version = in.s16();
  const double created = in.f64(), changed = in.f64();
  uint16_t colours[4];
  for (uint16_t& c : colours) c = static_cast<uint16_t>(in.u16());
  const unsigned flags = in.u16() & 0xFF;
  const unsigned spare = in.u8();
  const int calcfirst = in.s16();
  uint8_t check[16];
  in.bytes(check, sizeof check);
  r.nitems = in.s16();
  r.ntexts = in.s16();
  r.ntables = static_cast<int>(in.u8());
  const int rows = in.s16(), cols = in.s16();
  r.npos = in.s16();
  if (in.bad) return VWM_DAMAGED;
  if (r.version > VW_VERSION_FULL) return VWM_NEWER;
  if (r.nitems < 0 || r.ntexts < 0 || r.npos < 0 || calcfirst < -1 || calcfirst >= std::max(r.nitems, 1))
    return VWM_DAMAGED;
  // The header's protection and the stored flags agree, and so do the stored
  // check value and the password's.
  const bool enciphered = r.cipher != nullptr;
  if (((flags & DB_VIEW_PROTECTED) != 0) != enciphered) return VWM_DAMAGED;
  if (enciphered) {
    uint8_t expect[16];
    const int made = pwCheckFromKey(r.cipher->key, r.cipher->salt, expect, 16);
    const bool same = made && std::memcmp(expect, check, 16) == 0;
    pwWipe(expect, sizeof expect);
    if (!same) return DBM_PW_WRONG;
  }
  v->vw_version = static_cast<int16_t>(r.version);
  v->vw_created = created;
  v->vw_changed = changed;
  for (int k = 0; k < 4; ++k) v->vw_setcol[k] = colours[k];
  v->vw_colitem = colours[0] ? colours[0] : vwDefaultColour(0);
  v->vw_colcur = colours[1] ? colours[1] : vwDefaultColour(1);
  v->vw_coltext = colours[2] ? colours[2] : vwDefaultColour(2);
  v->vw_colback = colours[3] ? colours[3] : vwDefaultColour(3);
  // Only the low byte is stored; the frame bit and the definition-copy bit
  // stay as the view in memory has them.
  const uint16_t keep = v->vw_flags & (DB_VIEW_FRAMED | DB_VIEW_DEFCOPY);
  v->vw_flags = static_cast<uint16_t>((flags & ~static_cast<unsigned>(DB_VIEW_FRAMED)) | keep);
  v->vw_spare = static_cast<uint8_t>(spare);
  v->vw_calcfirst = static_cast<int16_t>(calcfirst);
  std::memcpy(v->vw_pwcheck, check, 16);
  v->vw_nitems = static_cast<int16_t>(r.nitems);
  v->vw_ntexts = static_cast<int16_t>(r.ntexts);
  v->vw_ntables = static_cast<uint8_t>(r.ntables);
  v->vw_rows = static_cast<int16_t>(rows);
  v->vw_cols = static_cast<int16_t>(cols);
  v->vw_npos = static_cast<int16_t>(r.npos);
  v->vw_flags2 = static_cast<uint16_t>(v->vw_flags2 & ~DB_VIEW2_LOCK_PRIMARY);
  if (r.nfiles >= 2) {
    if (!vwPartAlloc(&v->vw_rels, sizeof(DbViewRelation) * static_cast<size_t>(r.nfiles - 1))) return DBM_NO_MEMORY;
    for (int i = 0; i + 1 < r.nfiles; ++i) {
      v->vw_rels[i].vr_targetfile = static_cast<int16_t>(i + 1);
      v->vw_rels[i].vr_targetfield = -1;
    }
  }
  if (r.npos && !vwPartAlloc(&v->vw_pos, sizeof(DbViewPos) * static_cast<size_t>(r.npos))) return DBM_NO_MEMORY;
  if (r.ntexts && !vwPartAlloc(&v->vw_texts, sizeof(DbViewText) * static_cast<size_t>(r.ntexts))) return DBM_NO_MEMORY;
  // The parts by the declared counts; the file slots are added one by one as
  // the references open their databases.
  v->vw_nfiles = static_cast<uint8_t>(r.nfiles);
  const int ok = vwPartsAlloc(v);
  v->vw_nfiles = 0;
  return ok ? 0 : DBM_NO_MEMORY;
}

// ---- Tag 11: a file reference

bool vwIsExpression(const char* t) { return t[0] == '='; }

int vwTagFile(VwReader& r, VwIn& in) {
  DbView* v = r.view;
  if (!r.header || v->vw_nfiles >= r.nfiles) return VWM_DAMAGED;
  char name[FILE_PATH_MAX], datafile[FILE_PATH_MAX], keyfile[FILE_PATH_MAX], kindText[FILE_PATH_MAX];
  char server[255], user[255], password[255];
  uint8_t check[16];
  datafile[0] = keyfile[0] = kindText[0] = server[0] = user[0] = password[0] = '\0';
  in.text(name, sizeof name);
  const int isProtected = in.u8() ? 1 : 0;
  in.bytes(check, sizeof check);
  int kind = DB_STORE_OWN, onServer = 0, login = 0;
  if (r.version >= VW_VERSION_FULL) {
    in.text(datafile, sizeof datafile);
    in.text(keyfile, sizeof keyfile);
    in.text(server, sizeof server);
    login = in.s16() == 1;
    if (login) {
      in.text(user, sizeof user);
      in.text(password, sizeof password);  // old files kept it: used now, never written again
    }
    kind = in.s16();
    if (kind == 4) in.text(kindText, sizeof kindText);
    onServer = in.s16() == 1;
  }
  int result = 0;
  if (in.bad || (kind != DB_STORE_OWN && kind != DB_STORE_KIT && kind != 4)) result = VWM_DAMAGED;
  // Texts written as "=" expressions are evaluated (restricted, with no
  // current view) and remembered as written for the view file.
  if (!result && (vwIsExpression(name) || vwIsExpression(server) || vwIsExpression(user) ||
                  vwIsExpression(password) || kind == 4)) {
    char n2[DB_FILE_EXPR_OUT], s2[DB_FILE_EXPR_OUT], u2[DB_FILE_EXPR_OUT], p2[DB_FILE_EXPR_OUT];
    int k = -1;
    const int fx = dbFileExprEval(name, kind == 4 ? kindText : nullptr, server, user, password, v, v->vw_nfiles, n2,
                                  &k, s2, u2, p2);
    if (fx) {
      result = fx < 0 ? static_cast<int>(DBM_NO_MEMORY) : static_cast<int>(VW_SHOWN);
    } else {
      // A value longer than the reference's field is refused, never cut.
      auto fit = [](char* to, size_t size, const char* from) {
        const size_t n = std::strlen(from);
        if (n >= size) return false;
        std::memcpy(to, from, n + 1);
        return true;
      };
      if (!fit(name, sizeof name, n2) || !fit(server, sizeof server, s2) || !fit(user, sizeof user, u2) ||
          !fit(password, sizeof password, p2))
        result = VWM_DAMAGED;
      pwWipe(p2, sizeof p2);
      if (result) {
      } else if (kind == 4) {
        if (k == 1) {
          kind = DB_STORE_OWN;
        } else if (k == 2 || k == 3) {
          kind = DB_STORE_KIT;
          onServer = k == 3;
        } else {
          result = VWM_DAMAGED;
        }
      }
    }
  }
  if (!result) {
    // A name given as an expression is written again as the data file name:
    // its value stands.
    if (kind == DB_STORE_KIT && datafile[0] && !vwIsExpression(datafile)) std::memcpy(name, datafile, sizeof name);
    if (!vwOpenFileRef(name, v, v->vw_nfiles, r.lock, check, isProtected, name, name, server, user, password, kind,
                       onServer, login))
      result = VW_SHOWN;
  }
  pwWipe(password, sizeof password);
  return result;
}

// ---- Tag 12: an item

bool vwTextAt(const char* block, int n, int off) {
  return off > 0 && off < n && std::memchr(block + off, 0, static_cast<size_t>(n - off));
}

// Files of version 101 and earlier keep no input mask for dates: the date
// picture of the current date order becomes one, after the display format
// (or the field name), with the prompt and the initial value moved up.
int vwDateMaskAdd(DbViewItem& it, int* n) {
  if (it.vi_offmask) return DBM_NO_MEMORY;
  const int order = std::clamp<int>(calcFnPrefs.dateOrder, 1, 3);
  char mask[64];
  msgGetText(VWM_DATE_MASKS + order, mask, sizeof mask);
  if (it.vi_width == 8) {
    for (int dropped = 0; dropped < 2;) {
      char* y = std::strchr(mask, 'y');
      if (!y) break;
      std::memmove(y, y + 1, std::strlen(y));
      ++dropped;
    }
  }
  for (char* c = mask; *c; ++c)
    if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) *c = '#';
  const int add = static_cast<int>(std::strlen(mask)) + 1;
  if (*n + add > 32767) return DBM_NO_MEMORY;  // offsets are 16-bit
  int at = it.vi_offformat ? it.vi_offformat : it.vi_offfield;
  at += static_cast<int>(std::strlen(it.vi_text + at)) + 1;
  char* grown = static_cast<char*>(vwAllocHook(static_cast<size_t>(*n + add) + 1));
  if (!grown) return DBM_NO_MEMORY;
  std::memcpy(grown, it.vi_text, static_cast<size_t>(at));
  std::memcpy(grown + at, mask, static_cast<size_t>(add));
  std::memcpy(grown + at + add, it.vi_text + at, static_cast<size_t>(*n - at));
  memFree(&it.vi_text);
  it.vi_text = grown;
  if (it.vi_offhelp >= at) it.vi_offhelp = static_cast<int16_t>(it.vi_offhelp + add);
  if (it.vi_offvalid >= at) it.vi_offvalid = static_cast<int16_t>(it.vi_offvalid + add);
  it.vi_offmask = static_cast<int16_t>(at);
  *n += add;
  return 0;
}

// The global variable a variable item shows: made (empty) when none exists,
// unless the name is a procedure's; each view that shows it counts once.
int vwItemVariable(DbViewItem& it) {
  VarGlobalEntry* g = varFindGlobalTab(it.vi_text);
  if (!g) {
    void* module = nullptr;
    int number = 0, params = 0;
    if (pfFindProc(it.vi_text, &module, &number, &params)) return VWM_PROC_NAME;
    strLower(it.vi_text);
    g = varNewGlobal(it.vi_text);
    if (!g) return DBM_NO_MEMORY;
    g->cell = VarCell{};
    g->cell.tag = VT_BLANK;
  }
  if (g->use == 255) return DBM_NO_MEMORY;
  ++g->use;
  return 0;
}

int vwTagItem(VwReader& r, VwIn& in) {
  DbView* v = r.view;
  if (!r.header || r.items >= r.nitems) return VWM_DAMAGED;
  DbViewItem& it = v->vw_items[r.items];
  r.lastItem = r.items++;
  r.conds = 0;
  it.vi_pos = static_cast<int16_t>(in.s16());
  it.vi_colour = static_cast<uint8_t>(in.u8());
  it.vi_curcolour = static_cast<uint8_t>(in.u8());
  it.vi_fileslot = static_cast<uint8_t>(in.u8());
  it.vi_label = static_cast<uint16_t>(in.u16());
  it.vi_flags = static_cast<uint16_t>(in.u16());
  it.vi_fieldno = static_cast<int16_t>(in.s16());
  it.vi_width = static_cast<int16_t>(in.s16());
  it.vi_offfield = static_cast<uint8_t>(in.u8());
  it.vi_offformat = static_cast<uint8_t>(in.u8());
  it.vi_offmask = static_cast<int16_t>(in.s16());
  it.vi_offhelp = static_cast<int16_t>(in.s16());
  it.vi_offvalid = static_cast<int16_t>(in.s16());
  it.vi_validlen = static_cast<int16_t>(in.s16());
  int n = static_cast<int>(in.u16());
  if (in.bad || !in.has(static_cast<size_t>(n)) || it.vi_width < 0) return VWM_DAMAGED;
  // Until a variable item's use is counted it keeps no text block: freeing
  // the view must not release a use it never took.
  auto uncounted = [&it](int e) {
    memFree(&it.vi_text);
    return e;
  };
  if (n) {
    // One byte more than stored, always 0: no text of the block runs past it.
    it.vi_text = static_cast<char*>(vwAllocHook(static_cast<size_t>(n) + 1));
    if (!it.vi_text) return DBM_NO_MEMORY;
    in.bytes(it.vi_text, static_cast<size_t>(n));
  }
  const unsigned calcFlag = in.u8();
  const int ncond = calcFlag == 1 ? static_cast<int>(in.u8()) : 0;
  if (calcFlag == 1) in.u8();  // reserved
  if (in.bad) return uncounted(VWM_DAMAGED);
  // Every piece of the text block lies inside it: the name, the texts at
  // their offsets and the initial value's code, which passes the code check.
  const bool texts = n ? std::memchr(it.vi_text, 0, static_cast<size_t>(n)) != nullptr
                       : !(it.vi_offfield | it.vi_offformat | it.vi_offmask | it.vi_offhelp | it.vi_offvalid);
  if (!texts || (it.vi_offfield && !vwTextAt(it.vi_text, n, it.vi_offfield)) ||
      (it.vi_offformat && !vwTextAt(it.vi_text, n, it.vi_offformat)) ||
      (it.vi_offmask && !vwTextAt(it.vi_text, n, it.vi_offmask)) ||
      (it.vi_offhelp && !vwTextAt(it.vi_text, n, it.vi_offhelp)) || it.vi_offvalid < 0 || it.vi_validlen < 0 ||
      (it.vi_offvalid && (it.vi_offvalid + it.vi_validlen > n ||
                          (it.vi_validlen && !calcCodeCheck(reinterpret_cast<uint8_t*>(it.vi_text) + it.vi_offvalid,
                                                            static_cast<size_t>(it.vi_validlen))))))
    return uncounted(VWM_DAMAGED);
  if (it.vi_fileslot != DB_NO_FILE && it.vi_fileslot >= v->vw_nfiles) return uncounted(VWM_DAMAGED);
  const int type = (it.vi_flags & DB_ITEM_TYPE) >> 10;
  if (r.version <= 101 && type == DB_T_DATE && n) {
    if (int e = vwDateMaskAdd(it, &n)) return uncounted(e);
  }
  if (!(it.vi_flags & (DB_ITEM_FIELD | DB_ITEM_OWNVALUE)) && it.vi_text && it.vi_text[0]) {
    if (int e = vwItemVariable(it)) return uncounted(e);
  }
  if (calcFlag == 1 || (it.vi_flags & DB_ITEM_OWNVALUE)) {
    if (!vwItemCalcAlloc(v, &it)) return DBM_NO_MEMORY;
    it.vi_calc->ic_ncond = static_cast<int16_t>(ncond);
    if (ncond && !vwPartAlloc(&it.vi_calc->ic_conds, sizeof(DbItemCond) * static_cast<size_t>(ncond)))
      return DBM_NO_MEMORY;
  }
  if (vwCheckItemField(v, &it)) {
    char text[300];
    vwMsgFormat(VWM_NO_FIELD, vwItemText(&it, 0), text, sizeof text);
    if (!r.defCopy) {
      vwShow(VWM_FIELD_FAILS, text);
      return VW_SHOWN;
    }
    vwShow(VWM_NO_FIELD, vwItemText(&it, 0));  // a warning: the designer mends it
  }
  // A field that takes entries marks its file.
  if ((it.vi_flags & DB_ITEM_FIELD) && ((it.vi_flags & DB_ITEM_ENTRY_MODE) >> 3) != 1 && it.vi_fileslot != DB_NO_FILE) {
    if (it.vi_fileslot == 0)
      v->vw_flags2 |= DB_VIEW2_LOCK_PRIMARY;
    else if (v->vw_rels)
      v->vw_rels[it.vi_fileslot - 1].vr_flags |= DB_REL_LOCK;
  }
  // The value record last: its form follows the type, which the field gives.
  if (it.vi_calc && !vwItemValueAlloc(v, &it)) return DBM_NO_MEMORY;
  return 0;
}

// ---- Tags 14 and 13: the expression and conditions of the last item

DbItemCalc* vwLastCalc(VwReader& r) {
  return r.lastItem >= 0 ? r.view->vw_items[r.lastItem].vi_calc : nullptr;
}

int vwTagExpression(VwReader& r, VwIn& in) {
  DbItemCalc* c = vwLastCalc(r);
  if (!c || c->ic_expr) return VWM_DAMAGED;
  DbItemExpr* e = vwPartAlloc(&c->ic_expr, sizeof(DbItemExpr));
  if (!e) return DBM_NO_MEMORY;
  for (uint16_t& word : e->ie_words) word = static_cast<uint16_t>(in.u16());
  bool memory = false;
  e->ie_source = in.string(&memory);
  const int16_t next = static_cast<int16_t>(e->ie_words[6]);
  if (next < -1 || next >= r.nitems) return VWM_DAMAGED;
  if (e->ie_words[0] & 0x0030) {
    // A choice text or a look-up: a text, not code.
    e->ie_code = reinterpret_cast<uint8_t*>(in.string(&memory));
  } else if (const size_t n = e->ie_words[4]) {
    if (!in.has(n)) return VWM_DAMAGED;
    e->ie_code = static_cast<uint8_t*>(vwAllocHook(n));
    if (!e->ie_code) return DBM_NO_MEMORY;
    in.bytes(e->ie_code, n);
    if (!calcCodeCheck(e->ie_code, n)) return VWM_DAMAGED;
  }
  if (memory) return DBM_NO_MEMORY;
  return in.bad ? VWM_DAMAGED : 0;
}

int vwTagCondition(VwReader& r, VwIn& in) {
  DbItemCalc* c = vwLastCalc(r);
  if (!c || !c->ic_conds || r.conds >= c->ic_ncond) return VWM_DAMAGED;
  DbItemCond& k = c->ic_conds[r.conds++];
  k.ic_kind = static_cast<int16_t>(in.s16());
  k.ic_codelen = static_cast<int16_t>(in.s16());
  bool memory = false;
  if (k.ic_kind == 1) {
    k.ic_arg.text = in.string(&memory);
  } else if (k.ic_kind == 2) {
    k.ic_arg.item = in.s16();
    if (k.ic_arg.item < 0 || k.ic_arg.item >= r.nitems) return VWM_DAMAGED;
  } else {
    k.ic_arg.colours = in.u16();
  }
  if (memory) return DBM_NO_MEMORY;
  if (in.bad || k.ic_codelen < 0 || !in.has(static_cast<size_t>(k.ic_codelen))) return VWM_DAMAGED;
  if (k.ic_codelen) {
    k.ic_code = static_cast<uint8_t*>(vwAllocHook(static_cast<size_t>(k.ic_codelen)));
    if (!k.ic_code) return DBM_NO_MEMORY;
    in.bytes(k.ic_code, static_cast<size_t>(k.ic_codelen));
    if (!calcCodeCheck(k.ic_code, static_cast<size_t>(k.ic_codelen))) return VWM_DAMAGED;
  }
  return 0;
}

// ---- Tags 15, 18 and 16: texts, placements, tables

int vwTagText(VwReader& r, VwIn& in) {
  if (!r.header || r.texts >= r.ntexts) return VWM_DAMAGED;
  DbViewText& t = r.view->vw_texts[r.texts++];
  t.vx_colour = static_cast<uint16_t>(in.u16());
  t.vx_word = static_cast<uint16_t>(in.u16());
  bool memory = false;
  t.vx_text = in.string(&memory);
  t.vx_flags = static_cast<uint16_t>(in.u16());
  if (memory) return DBM_NO_MEMORY;
  return in.bad ? VWM_DAMAGED : 0;
}

int vwTagPlacements(VwReader& r, VwIn& in) {
  if (!r.header) return VWM_DAMAGED;
  const int n = static_cast<int>(in.u8());
  if (n < 1 || n > 16 || r.places + n > r.npos || !in.has(12u * static_cast<size_t>(n))) return VWM_DAMAGED;
  for (int i = 0; i < n; ++i) {
    DbViewPos& p = r.view->vw_pos[r.places++];
    p.vp_top = static_cast<int16_t>(in.s16());
    p.vp_left = static_cast<int16_t>(in.s16());
    p.vp_bottom = static_cast<int16_t>(in.s16());
    p.vp_right = static_cast<int16_t>(in.s16());
    p.vp_index = static_cast<int16_t>(in.s16());
    const unsigned word = in.u16();
    p.vp_kind = static_cast<uint8_t>(word & 0xFF);
    p.vp_attr = static_cast<uint8_t>(word >> 8);
  }
  return 0;
}

int vwTagTable(VwReader& r, VwIn& in) {
  DbView* v = r.view;
  if (!r.header || r.tables >= r.ntables) return VWM_DAMAGED;
  const int index = r.tables++;
  DbViewTable& t = v->vw_tables[index];
  in.bytes(t.vt_name, sizeof t.vt_name);
  t.vt_name[15] = '\0';
  in.s32();  // always 1
  t.vt_stored1 = 1;
  t.vt_keep = in.s32();
  int16_t* words[] = {&t.vt_pos,    &t.vt_currow,  &t.vt_curcol,  &t.vt_redraw,   &t.vt_fixfirst, &t.vt_scrfirst,
                      &t.vt_lastvis, &t.vt_fileslot, &t.vt_rel,     nullptr,         nullptr,        &t.vt_nfixed,
                      &t.vt_lastcol, &t.vt_firstcol, nullptr,       &t.vt_extra1,   &t.vt_extra2};
  for (int k = 0; k < 17; ++k) {
    const int value = in.s16();
    if (words[k]) *words[k] = static_cast<int16_t>(value);
    if (k == 9) t.vt_colcur = static_cast<uint16_t>(value);
    if (k == 10) t.vt_colrows = static_cast<uint16_t>(value);
    if (k == 14) t.vt_flags = static_cast<uint16_t>(value);
  }
  if (in.bad) return VWM_DAMAGED;
  // The columns are items of the view, the box a placement already read, the
  // file one of the view's.
  if (t.vt_firstcol < 0 || t.vt_lastcol < t.vt_firstcol || t.vt_lastcol >= r.nitems || t.vt_scrfirst < t.vt_firstcol ||
      t.vt_scrfirst > t.vt_lastcol || t.vt_nfixed < 0 ||
      (t.vt_nfixed && (t.vt_fixfirst < t.vt_firstcol || t.vt_fixfirst + t.vt_nfixed - 1 > t.vt_lastcol)) ||
      t.vt_curcol > t.vt_lastcol || (t.vt_curcol >= 0 && t.vt_curcol < t.vt_firstcol) || t.vt_pos < 0 ||
      t.vt_pos >= r.places || (t.vt_fileslot != DB_NO_FILE && (t.vt_fileslot < 0 || t.vt_fileslot >= v->vw_nfiles)))
    return VWM_DAMAGED;
  if (!vwTableAlloc(v, &t)) return DBM_NO_MEMORY;
  t.vt_colx[0] = static_cast<int16_t>(v->vw_pos[t.vt_pos].vp_left + ((v->vw_flags & DB_VIEW_TABLE_INSET) ? 1 : 0));
  const bool headings = t.vt_flags & DB_TABLE_HEADINGS;
  t.vt_currow = headings ? 1 : 0;
  t.vt_keep = headings ? 0 : 1;
  // A current column the file left unset starts at the first scrolling one.
  if (t.vt_curcol < 0) t.vt_curcol = t.vt_scrfirst;
  if (!(v->vw_flags & DB_VIEW_TABLE_MODE) && t.vt_fileslot != DB_NO_FILE) v->vw_filemarks[t.vt_fileslot] |= DB_FILE_TABLE;
  vwTableFitCols(v, &t);
  return 0;
}

// ---- Tag 19: the relations

int vwTagRelations(VwReader& r, VwIn& in) {
  DbView* v = r.view;
  if (!r.header || r.relations || r.nfiles < 2 || !v->vw_rels) return VWM_DAMAGED;
  r.relations = true;
  for (int i = 0; i + 1 < r.nfiles; ++i) {
    DbViewRelation& rel = v->vw_rels[i];
    rel.vr_flags = static_cast<uint16_t>(in.u16() & ~DB_REL_LOCK);
    rel.vr_targetfile = static_cast<int16_t>(i + 1);
    if (!(rel.vr_flags & DB_REL_KEYED)) continue;
    int16_t items[VW_LINK_ITEMS_MAX + 1];
    int count = 0;
    for (;;) {
      const int item = in.s16();
      if (in.bad) return VWM_DAMAGED;
      if (item == -1) break;
      // More link items than a link can use: a damaged file.
      if (count == VW_LINK_ITEMS_MAX || item < 0 || item >= r.nitems) return VWM_DAMAGED;
      items[count++] = static_cast<int16_t>(item);
    }
    items[count++] = -1;
    if (!vwPartAlloc(&rel.vr_linkitems, sizeof(int16_t) * static_cast<size_t>(count))) return DBM_NO_MEMORY;
    std::memcpy(rel.vr_linkitems, items, sizeof(int16_t) * static_cast<size_t>(count));
    const int target = in.s16();
    char name[DB_FIELD_NAME + 64];
    in.text(name, sizeof name);
    if (in.bad || target < 0 || target >= v->vw_nfiles) return VWM_DAMAGED;
    rel.vr_targetfile = static_cast<int16_t>(target);
    rel.vr_targetfield = -1;
    const DbHandle* h = v->vw_files[target];
    const DbFileState* fs = h->fileState;
    for (int f = 0; h->fields && f < fs->fieldCount && rel.vr_targetfield < 0; ++f)
      if (strCompareNoCase(h->fields[f].name, name) == 0) rel.vr_targetfield = static_cast<int16_t>(f);
    char arg[sizeof name + sizeof fs->stem + 4];
    std::snprintf(arg, sizeof arg, "%s (%s)", name, fs->stem);
    if (rel.vr_targetfield < 0) {
      vwShow(VWM_LINK_FIELD, arg);
      if (!r.defCopy) return VW_SHOWN;
    } else if (!(h->fields[rel.vr_targetfield].flags & DB_FIELD_KEYED)) {
      vwShow(VWM_LINK_KEY, arg);
      return VW_SHOWN;
    }
  }
  return in.bad ? VWM_DAMAGED : 0;
}

// ---- The whole view

// What the counts promised was read, and every placement, table column and
// calculation chain names a part that exists.
int vwReadComplete(VwReader& r) {
  DbView* v = r.view;
  if (!r.header || v->vw_nfiles != r.nfiles || r.items != r.nitems || r.texts != r.ntexts || r.tables != r.ntables ||
      r.places != r.npos)
    return VWM_DAMAGED;
  for (int i = 0; i < r.npos; ++i) {
    const DbViewPos& p = v->vw_pos[i];
    const int limit[] = {0, r.ntexts, r.ntexts, r.nitems, r.ntables, 0, 0, 0};
    if (p.vp_index < 0 || p.vp_index >= limit[p.vp_kind & 7]) return VWM_DAMAGED;
  }
  for (int i = 0; i < r.nitems; ++i) {
    const DbViewItem& it = v->vw_items[i];
    if ((it.vi_flags & DB_ITEM_COLUMN) && (it.vi_pos < 0 || it.vi_pos >= r.ntables)) return VWM_DAMAGED;
  }
  return 0;
}

// The view's procedure, when the designer named one: its source compiled
// when there is one, then the compiled file run and kept loaded.
void vwRunProcedure(DbView* v) {
  if (!v->vw_procname[0] || (v->vw_flags & DB_VIEW_DEFCOPY)) return;
  FileRec source, compiled;
  const bool hasSource = fileBuildName(v->vw_procname, 0, "=pf3", &source) && fileExistsPlain(&source);
  if (hasSource && !pfCompile(v->vw_procname, "=rf3", 0)) return;
  if (!hasSource && !(fileBuildName(v->vw_procname, 0, "=rf3", &compiled) && fileExistsPlain(&compiled))) return;
  const uint16_t nested = pfRunFlags & PF_RUN_NESTED;
  pfRunFlags = static_cast<uint16_t>(pfRunFlags & ~PF_RUN_NESTED);
  pfRunProcedure(v->vw_procname, 3);
  pfRunFlags = static_cast<uint16_t>(pfRunFlags | nested);
}

int vwReadStream(VwReader& r) {
  for (;;) {
    const uint8_t* rec = nullptr;
    size_t len = 0;
    const int got = vwReadRecord(r, &rec, &len);
    if (got != 1) return got;
    VwIn in{rec + 1, rec + len, false};
    int e = 0;
    switch (rec[0]) {
      case VW_TAG_HEADER: e = vwTagHeader(r, in); break;
      case VW_TAG_FILE: e = vwTagFile(r, in); break;
      case VW_TAG_ITEM: e = vwTagItem(r, in); break;
      case VW_TAG_EXPRESSION: e = vwTagExpression(r, in); break;
      case VW_TAG_CONDITION: e = vwTagCondition(r, in); break;
      case VW_TAG_TEXT: e = vwTagText(r, in); break;
      case VW_TAG_PLACEMENTS: e = vwTagPlacements(r, in); break;
      case VW_TAG_TABLE: e = vwTagTable(r, in); break;
      case VW_TAG_RELATIONS: e = vwTagRelations(r, in); break;
      default: break;  // tag 17 and tags of other programs are passed over
    }
    if (e) return e;
  }
}

}  // namespace

// ---- File references

int vwRefName(char* out, const char* name, const char* extensionRule, const DbView* view) {
  char full[FILE_PATH_MAX];
  out[0] = '\0';
  if (!name || !name[0]) return 0;
  if (std::strchr(name, '/') || std::strchr(name, '\\')) {
    nstrncpy(full, name, sizeof full - 1);
  } else {
    const char* slash = std::strrchr(view->vw_name, '/');
    const size_t folder = slash ? static_cast<size_t>(slash - view->vw_name) + 1 : 0;
    if (folder + std::strlen(name) >= sizeof full) return 0;
    std::memcpy(full, view->vw_name, folder);
    std::strcpy(full + folder, name);
  }
  FileRec rec;
  if (!fileBuildName(full, FOLDER_AS_TYPED, extensionRule, &rec)) return 0;
  fileGetPath(out, &rec);
  return 1;
}

int vwCheckItemField(DbView* view, DbViewItem* item) {
  if (item->vi_fileslot == DB_NO_FILE) return 0;
  const DbHandle* h = dbViewHandle(view, item->vi_fileslot);
  const int n = h && h->fields ? h->fileState->fieldCount : 0;
  const char* name = vwItemText(item, item->vi_offfield);
  int f = item->vi_fieldno;
  if (f < 0 || f >= n || strCompareNoCase(h->fields[f].name, name) != 0) {
    f = -1;
    for (int i = 0; i < n && f < 0; ++i)
      if (strCompareNoCase(h->fields[i].name, name) == 0) f = i;
  }
  item->vi_fieldno = static_cast<int16_t>(f);
  if (f < 0) return VWM_NO_FIELD;
  item->vi_flags = static_cast<uint16_t>((item->vi_flags & ~DB_ITEM_TYPE) | ((h->fields[f].type & 7) << 10));
  return 0;
}

// Takes back the slot just added.
static void vwSlotDrop(DbView* view) {
  const int slot = view->vw_nfiles - 1;
  DbHandle* h = view->vw_files[slot];
  view->vw_files[slot] = nullptr;
  view->vw_nfiles = static_cast<uint8_t>(slot);
  dbHandleClose(h);
  memFree(&h);
}

// The password of an already open protected database, typed once.
static int vwOpenPasswordCheck(const DbFileState* fs) {
  dbUp.message(DBM_PROTECTED, DB_MSG_INFO_BELOW, fs->stem);
  char plain[PW_FIELD_MAX + 1] = {};
  uint8_t key[PW_KEY] = {};
  const int entered = dbDoc.passwordEntry(key, DBM_PW_PROMPT, plain);
  plain[PW_FIELD_MAX] = '\0';
  const int right = entered && pwCheckVerify(plain, fs->checkBlock, DB_CHECK_SIZE, nullptr);
  pwWipe(plain, sizeof plain);
  pwWipe(key, sizeof key);
  dbUp.message(0, DB_MSG_CLEAR_BELOW, nullptr);
  if (right) return 1;
  if (entered || (keyCurrent != 763 && keyCurrent != 762)) vwShow(VWM_PASSWORD, nullptr);
  return 0;
}

int vwOpenFileRef(const char* name, DbView* view, int slot, int lock, const uint8_t* check, int isProtected,
                  const char* datafile, const char* keyfile, const char* server, const char* user,
                  const char* password, int kind, int onServer, int login) {
  const bool kit = kind == DB_STORE_KIT;
  char path[FILE_PATH_MAX], keyPath[FILE_PATH_MAX], stem[FILE_PATH_MAX];
  FileRec rec;
  // A file on a server keeps its name as given; a local one lies beside the view.
  const bool named = kit && onServer ? fileBuildName(datafile, FOLDER_AS_TYPED, "=fdb", &rec) && fileGetPath(path, &rec)
                                     : vwRefName(path, kit ? datafile : name, kit ? "=fdb" : "=db", view);
  if (!named || (kit && !onServer && !vwRefName(keyPath, keyfile, "=fky", view))) {
    vwShow(VWM_BAD_NAME, name);
    return 0;
  }
  fileBuildName(path, FOLDER_AS_TYPED, nullptr, &rec);
  fileGetStem(stem, &rec);

  if (DbHandle* open = dbHandleFind(stem)) {
    const DbFileState* fs = open->fileState;
    if (fs->storageKind == DB_STORE_OWN) {
      if (!fileSameFile(fs->dataPath, path) || (lock && !dbLockHeld(open))) {
        vwShow(VWM_OPEN_ELSEWHERE, fs->stem);
        return 0;
      }
      if (fs->protection != DB_PROT_NONE && std::memcmp(fs->checkBlock, check, DB_CHECK_SIZE) != 0 &&
          !vwOpenPasswordCheck(fs))
        return 0;
    }
    if (!vwAddFileSlot(view, open)) {
      vwShow(DBM_NO_MEMORY, nullptr);
      return 0;
    }
  } else {
    if (!vwAddFileSlot(view, nullptr)) {
      vwShow(DBM_NO_MEMORY, nullptr);
      return 0;
    }
    DbHandle* h = view->vw_files[view->vw_nfiles - 1];
    DbFileState* fs = h->fileState;
    if (!dbHandleName(h, path, kind, kit && onServer)) {
      vwSlotDrop(view);
      vwShow(VWM_BAD_NAME, name);
      return 0;
    }
    if (kit && !onServer) fileBuildName(keyPath, FOLDER_AS_TYPED, "=fky", &fs->kitIndexFile);
    fs->kitIndexFile.handle = 0;
    fs->protection = static_cast<uint8_t>(isProtected ? DB_PROT_CHECK : DB_PROT_NONE);
    std::memcpy(fs->checkBlock, check, DB_CHECK_SIZE);
    if (kit && onServer) {
      nstrncpy(fs->serverName, server, sizeof fs->serverName - 1);
      nstrncpy(fs->userName, user, sizeof fs->userName - 1);
      nstrncpy(fs->password, password, sizeof fs->password - 1);
      fs->logonQuiet = static_cast<int16_t>(login && password[0] ? 1 : 0);
    }
    const int r = dbDefRead(h, lock ? FM_RW_EXCL : FM_RW_SHARED, isProtected ? check : nullptr);
    if (r) {
      char arg[FILE_PATH_MAX + 300], where[255];
      if (kit && onServer) {
        if (server[0])
          nstrncpy(where, server, sizeof where - 1);
        else
          msgGetText(VWM_SERVER, where, sizeof where);
        vwParens(arg, sizeof arg, path, where);
      } else {
        vwParens(arg, sizeof arg, path);
      }
      vwSlotDrop(view);
      vwShow(r, arg);
      return 0;
    }
  }
  if (slot == 0) {
    // The view starts in natural order on its first record.
    DbViewOrder& o = view->vw_order;
    o = DbViewOrder{};
    o.ordinal = 1;
    o.count = view->vw_files[0]->fileState->recCount;
  }
  return 1;
}

// ---- Reading

int vwReadFile(DbView* view, FileRec* file, int lock) {
  VwReader r{};
  r.view = view;
  r.defCopy = view->vw_flags & DB_VIEW_DEFCOPY;
  r.lock = lock;
  r.lastItem = -1;
  char shownName[FILE_PATH_MAX];
  nstrncpy(shownName, view->vw_name, sizeof shownName - 1);

  FileRec own{};
  FileRec* f = file ? file : &own;
  if (!file || !(file->flags & FILE_OPEN)) {
    const bool built = f->path[0] || fileBuildName(view->vw_name, 0, nullptr, f);
    const unsigned mode = file ? FM_RW_READERS : FM_READ_SHARED;
    if (!built || (!fileOpen(f, mode) && !fileOpen(f, FM_RW_EXCL2))) {
      char arg[FILE_PATH_MAX + 4];
      vwParens(arg, sizeof arg, shownName);
      vwShow(file ? static_cast<int>(DBM_SHARE) : static_cast<int>(VWM_OPEN), arg);
      return 0;
    }
  }
  r.file = f;
  int e = 0;
  if (!view->vw_cipher && !vwPartAlloc(&view->vw_cipher, sizeof(CipherCtx))) e = DBM_NO_MEMORY;
  if (!e) {
    fileGetPath(view->vw_name, f);
    nstrncpy(shownName, view->vw_name, sizeof shownName - 1);
    const long end = fileSeekEnd(f);
    fileSeek(0, f);
    r.size = static_cast<size_t>(std::clamp<long>(end + 100, 1040, 4096));
    r.buf = static_cast<uint8_t*>(vwAllocHook(r.size));
    if (!r.buf) e = DBM_NO_MEMORY;
  }
  bool cipherOpen = false;
  if (!e) {
    uint8_t header[DOC_MAX];
    CipherCtx* c = view->vw_cipher;
    if (enHeaderRead(3, VW_DOC_KIND, header, f, c) < DOC_FIXED) {
      e = VWM_DAMAGED;
    } else if (c->method) {
      // A protected view: its password, then the stream deciphered.
      dbUp.message(VWM_PROTECTED, DB_MSG_INFO_BELOW, shownName);
      const int given = enPasswordAsk(c, nullptr);
      dbUp.message(0, DB_MSG_CLEAR_BELOW, nullptr);
      if (!given)
        e = keyCurrent == 763 || keyCurrent == 762 ? static_cast<int>(VW_SHOWN) : static_cast<int>(VWM_PASSWORD);
      else if (!enCipherOpen(c))
        e = DBM_NO_MEMORY;
      else
        cipherOpen = true;
      if (cipherOpen) {
        r.cipher = c;
        r.firstBlock = true;
      }
    }
  }
  if (!e) e = vwReadStream(r);
  if (!e) e = vwReadComplete(r);
  if (!e && !vwItemNameIndex(view)) e = DBM_NO_MEMORY;
  memFree(&r.big);
  if (r.buf) std::memset(r.buf, 0, r.size);
  memFree(&r.buf);
  if (file)
    fileCloseKept(f, 0);
  else
    fileClose(f);
  if (cipherOpen) enCipherClose(view->vw_cipher);
  if (e) {
    // The relations are released by the declared count, whatever was opened.
    for (int i = 0; view->vw_rels && i + 1 < r.nfiles; ++i) {
      memFree(&view->vw_rels[i].vr_linkitems);
      memFree(&view->vw_rels[i].vr_linklabel);
      memFree(&view->vw_rels[i].vr_targetlabel);
    }
    vwClear(view);
    if (e == VWM_DAMAGED) {
      char arg[FILE_PATH_MAX + 4];
      vwParens(arg, sizeof arg, shownName);
      vwShow(VWM_DAMAGED, arg);
    } else if (e > 0) {
      vwShow(e, nullptr);
    }
    return 0;
  }
  // The event handles of the view and its items: none on this platform.
  view->vw_event = 0;
  memFree(&view->vw_itemevents);
  view->vw_nitemevents = 0;
  if (view->vw_nitems > 0) {
    view->vw_itemevents = static_cast<int32_t*>(vwAllocHook(sizeof(int32_t) * static_cast<size_t>(view->vw_nitems)));
    if (view->vw_itemevents) view->vw_nitemevents = view->vw_nitems;
  }
  vwRunProcedure(view);
  return 1;
}
