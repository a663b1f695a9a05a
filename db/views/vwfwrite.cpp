// Writing a view file: the document header, then every record of the view in
// the order the reader expects, through the safe update so that a failure
// leaves the old file as it was. Each record is measured first and then
// written into the write buffer (about 5 KB), or into a block of its own when
// it is larger than the buffer; a protected view's stream goes through its
// cipher buffer by buffer. A file reference given as "=" expressions is
// written with the expressions, not their values; a server password only ever
// as the expression it was given as, never in plain.
#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/services/dbexpred.h"
#include "db/storage/ctblock.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "supervisor/base/update.h"

namespace {

// One record, measured (at null) or written at `at`.
struct VwOut {
  uint8_t* at;
  size_t n;
  void u8(unsigned v) {
    if (at) at[n] = static_cast<uint8_t>(v);
    n += 1;
  }
  void u16(unsigned v) {
    if (at) memPutShort(at + n, static_cast<uint16_t>(v));
    n += 2;
  }
  void u32(uint32_t v) {
    if (at) memPutLong(at + n, v);
    n += 4;
  }
  void f64(double v) {
    if (at) memPutDouble(at + n, v);
    n += 8;
  }
  void bytes(const void* p, size_t count) {
    if (at && count) std::memcpy(at + n, p, count);
    n += count;
  }
  // A counted string: 0 for an empty text, else the length with the terminator.
  void text(const char* t) {
    const size_t len = t && *t ? std::strlen(t) + 1 : 0;
    u16(static_cast<unsigned>(std::min<size_t>(len, 0xFFFF)));
    bytes(t, std::min<size_t>(len, 0xFFFF));
  }
};

struct VwWriter {
  FileRec* out;
  uint8_t* buf;
  size_t size;
  size_t used;
  CipherCtx* cipher;  // a protected view's
  bool firstBlock;
  long total;         // bytes after the header
};

bool vwEncipher(VwWriter& w, uint8_t* p, size_t n) {
  return !w.cipher || vwCipherStream(w.cipher, CIPHER_ENCODE, &w.firstBlock, p, n);
}

bool vwWriteOut(VwWriter& w, uint8_t* p, size_t n) {
  if (!n) return true;
  if (!vwEncipher(w, p, n) || !fileWrite(static_cast<long>(n), p, w.out)) return false;
  w.total += static_cast<long>(n);
  return true;
}

bool vwFlush(VwWriter& w) {
  const bool ok = vwWriteOut(w, w.buf, w.used);
  w.used = 0;
  return ok;
}

// Emits one record built by fill(VwOut&): its length word, then the record.
// A record of more than 65535 bytes cannot be stored: 2001.
template <class Fill> int vwEmit(VwWriter& w, Fill&& fill) {
  VwOut m{nullptr, 0};
  fill(m);
  if (m.n > 0xFFFF) return DBM_NO_MEMORY;
  const size_t need = m.n + 2;
  if (need > w.size) {
    if (!vwFlush(w)) return -1;
    uint8_t* block = static_cast<uint8_t*>(memAlloc(need));
    if (!block) return DBM_NO_MEMORY;
    memPutShort(block, static_cast<uint16_t>(m.n));
    VwOut o{block + 2, 0};
    fill(o);
    const bool ok = vwWriteOut(w, block, need);
    memFree(&block);
    return ok ? 0 : -1;
  }
  if (need > w.size - w.used && !vwFlush(w)) return -1;
  memPutShort(w.buf + w.used, static_cast<uint16_t>(m.n));
  VwOut o{w.buf + w.used + 2, 0};
  fill(o);
  w.used += need;
  if (w.size - w.used < 300 && !vwFlush(w)) return -1;
  return 0;
}

// The folder part of a path, with its last "/" ("" without one).
size_t vwFolderLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

bool vwSameFolder(const char* path, const char* viewName) {
  const size_t a = vwFolderLength(path), b = vwFolderLength(viewName);
  return a == b && strCompareNoCaseN(path, viewName, static_cast<int>(a)) == 0;
}

// The "=" texts remembered for a file slot when the view opened it: the
// writer gives them back as written.
struct VwFileExprs {
  char name[DB_FILE_EXPR_OUT], kind[DB_FILE_EXPR_OUT], server[DB_FILE_EXPR_OUT], user[DB_FILE_EXPR_OUT],
      password[DB_FILE_EXPR_OUT];
  bool any = false;  // some text of the slot is an expression
  bool is(const char* t) const { return t[0] == '='; }
};

void vwFileExprsOf(const DbView* v, int slot, VwFileExprs& x) {
  x.name[0] = x.kind[0] = x.server[0] = x.user[0] = x.password[0] = '\0';
  if (dbFileExprGet(const_cast<DbView*>(v), slot, x.name, x.kind, x.server, x.user, x.password))
    x.any = x.is(x.name) || x.is(x.kind) || x.is(x.server) || x.is(x.user) || x.is(x.password);
}

int vwVersionOf(const DbView* v) {
  for (int i = 0; i < v->vw_nfiles; ++i) {
    const DbHandle* h = v->vw_files ? v->vw_files[i] : nullptr;
    if (h && h->fileState->storageKind != DB_STORE_OWN) return VW_VERSION_FULL;
    VwFileExprs x;
    vwFileExprsOf(v, i, x);
    if (x.any) return VW_VERSION_FULL;
  }
  return VW_VERSION_PLAIN;
}

// ---- The records

void vwRecHeader(VwOut& o, const DbView* v, int version) {
  o.u8(VW_TAG_HEADER);
  o.u8(v->vw_nfiles);
  o.u16(static_cast<unsigned>(version));
  o.f64(v->vw_created);
  o.f64(v->vw_changed);
  for (uint16_t c : v->vw_setcol) o.u16(c);
  o.u16(v->vw_flags & 0xFF);
  o.u8(v->vw_spare);
  o.u16(static_cast<uint16_t>(v->vw_calcfirst));
  o.bytes(v->vw_pwcheck, 16);
  o.u16(static_cast<uint16_t>(v->vw_nitems));
  o.u16(static_cast<uint16_t>(v->vw_ntexts));
  o.u8(v->vw_ntables);
  o.u16(static_cast<uint16_t>(v->vw_rows));
  o.u16(static_cast<uint16_t>(v->vw_cols));
  o.u16(static_cast<uint16_t>(v->vw_npos));
}

// A file reference. The name is the stem when the database lies in the view
// file's folder, else its full path, or the expression the view was given;
// a server's user name is kept, its password only as an expression (a plain
// one is asked when the view opens).
void vwRecFile(VwOut& o, const DbView* v, int slot, int version) {
  const DbFileState* fs = v->vw_files[slot]->fileState;
  const bool kit = fs->storageKind == DB_STORE_KIT;
  const bool here = !fs->onServer && vwSameFolder(fs->dataPath, v->vw_name);
  VwFileExprs x;
  vwFileExprsOf(v, slot, x);
  const bool nameExpr = x.is(x.name);
  o.u8(VW_TAG_FILE);
  o.text(nameExpr ? x.name : here ? fs->stem : fs->dataPath);
  o.u8(fs->protection != DB_PROT_NONE ? 1 : 0);
  o.bytes(fs->checkBlock, 16);
  if (version < VW_VERSION_FULL) return;
  char name[FILE_PATH_MAX];
  // A kit file named by an expression (or whose kind is one) repeats the
  // expression as its data and key file names.
  const bool exprFiles = nameExpr && (kit || x.is(x.kind));
  o.text(exprFiles ? x.name : !kit ? "" : here ? fileGetName(name, &fs->kitDataFile) : fs->kitDataFile.path);
  o.text(exprFiles ? x.name : !kit ? "" : here ? fileGetName(name, &fs->kitIndexFile) : fs->kitIndexFile.path);
  o.text(x.is(x.server) ? x.server : fs->onServer ? fs->serverName : "");
  const bool userExpr = x.is(x.user), passwordExpr = x.is(x.password);
  const bool login = (fs->onServer && fs->userName[0]) || userExpr || passwordExpr;
  o.u16(login ? 1 : 0);
  if (login) {
    o.text(userExpr ? x.user : fs->userName);
    o.text(passwordExpr ? x.password : "");
  }
  if (x.is(x.kind)) {
    o.u16(4);
    o.text(x.kind);
  } else {
    o.u16(static_cast<uint16_t>(fs->storageKind));
  }
  o.u16(fs->onServer ? 1 : 0);
  pwWipe(x.password, sizeof x.password);
}

// The name of a relation's target field, from the target file's definition
// (the designer's "[name]" label while it is not resolved).
void vwTargetName(const DbView* v, const DbViewRelation& r, char* out, size_t cap) {
  out[0] = '\0';
  const DbHandle* h = r.vr_targetfile >= 0 && r.vr_targetfile < v->vw_nfiles ? v->vw_files[r.vr_targetfile] : nullptr;
  if (h && h->fields && r.vr_targetfield >= 0 && r.vr_targetfield < h->fileState->fieldCount) {
    nstrncpy(out, h->fields[r.vr_targetfield].name, cap - 1);
  } else if (r.vr_targetlabel) {
    const char* t = r.vr_targetlabel + (r.vr_targetlabel[0] == '[' ? 1 : 0);
    nstrncpy(out, t, cap - 1);
    if (size_t n = std::strlen(out); n && out[n - 1] == ']') out[n - 1] = '\0';
  }
}

void vwRecRelations(VwOut& o, const DbView* v) {
  o.u8(VW_TAG_RELATIONS);
  for (int i = 0; i + 1 < v->vw_nfiles; ++i) {
    const DbViewRelation& r = v->vw_rels[i];
    o.u16(r.vr_flags & ~0x0008u);  // the entry mark is worked out when read
    if (!(r.vr_flags & 0x0001)) continue;
    for (int k = 0; r.vr_linkitems && k <= v->vw_nitems && r.vr_linkitems[k] >= 0; ++k)
      o.u16(static_cast<uint16_t>(r.vr_linkitems[k]));
    o.u16(0xFFFF);
    o.u16(static_cast<uint16_t>(r.vr_targetfile));
    char name[DB_FIELD_NAME + 256];
    vwTargetName(v, r, name, sizeof name);
    o.text(name);
  }
}

void vwRecPlacements(VwOut& o, const DbView* v, int first, int count) {
  o.u8(VW_TAG_PLACEMENTS);
  o.u8(static_cast<unsigned>(count));
  for (int i = first; i < first + count; ++i) {
    const DbViewPos& p = v->vw_pos[i];
    for (int16_t word : {p.vp_top, p.vp_left, p.vp_bottom, p.vp_right, p.vp_index}) o.u16(static_cast<uint16_t>(word));
    o.u16(static_cast<unsigned>(p.vp_kind | (p.vp_attr << 8)));
  }
}

void vwRecItem(VwOut& o, const DbViewItem& it) {
  const bool calc = it.vi_calc || (it.vi_flags & DB_ITEM_OWNVALUE);
  const int length = vwItemTextLength(&it);
  o.u8(VW_TAG_ITEM);
  o.u16(static_cast<uint16_t>(it.vi_pos));
  o.u8(it.vi_colour);
  o.u8(it.vi_curcolour);
  o.u8(it.vi_fileslot);
  o.u16(it.vi_label);
  o.u16(it.vi_flags);
  o.u16(static_cast<uint16_t>(it.vi_fieldno));
  o.u16(static_cast<uint16_t>(it.vi_width));
  o.u8(it.vi_offfield);
  o.u8(it.vi_offformat);
  o.u16(static_cast<uint16_t>(it.vi_offmask));
  o.u16(static_cast<uint16_t>(it.vi_offhelp));
  o.u16(static_cast<uint16_t>(it.vi_offvalid));
  o.u16(static_cast<uint16_t>(it.vi_validlen));
  o.u16(static_cast<unsigned>(length));
  o.bytes(it.vi_text, static_cast<size_t>(length));
  o.u8(calc ? 1 : 0);
  if (calc) {
    o.u8(it.vi_calc ? static_cast<unsigned>(it.vi_calc->ic_ncond) : 0);
    o.u8(0);
  }
}

void vwRecExpression(VwOut& o, const DbItemExpr& e) {
  const bool text = e.ie_words[0] & 0x0030;
  o.u8(VW_TAG_EXPRESSION);
  for (int k = 0; k < 10; ++k) o.u16(k == 4 && !text && !e.ie_code ? 0 : e.ie_words[k]);
  o.text(e.ie_source);
  if (text)
    o.text(reinterpret_cast<const char*>(e.ie_code));
  else if (e.ie_code)
    o.bytes(e.ie_code, e.ie_words[4]);
}

void vwRecCondition(VwOut& o, const DbItemCond& c) {
  const int codelen = c.ic_code ? std::max<int>(c.ic_codelen, 0) : 0;
  o.u8(VW_TAG_CONDITION);
  o.u16(static_cast<uint16_t>(c.ic_kind));
  o.u16(static_cast<uint16_t>(codelen));
  if (c.ic_kind == 1)
    o.text(c.ic_arg.text);
  else if (c.ic_kind == 2)
    o.u16(static_cast<uint16_t>(c.ic_arg.item));
  else
    o.u16(c.ic_arg.colours & 0xFFFF);
  o.bytes(c.ic_code, static_cast<size_t>(codelen));
}

void vwRecText(VwOut& o, const DbViewText& t) {
  o.u8(VW_TAG_TEXT);
  o.u16(t.vx_colour);
  o.u16(t.vx_word);
  o.text(t.vx_text);
  o.u16(t.vx_flags);
}

void vwRecTable(VwOut& o, const DbViewTable& t) {
  o.u8(VW_TAG_TABLE);
  char name[16] = {};
  std::memcpy(name, t.vt_name, 15);
  o.bytes(name, 16);
  o.u32(1);
  o.u32(static_cast<uint32_t>(t.vt_keep));
  for (int16_t word : {t.vt_pos, t.vt_currow, t.vt_curcol, t.vt_redraw, t.vt_fixfirst, t.vt_scrfirst, t.vt_lastvis,
                       t.vt_fileslot, t.vt_rel, static_cast<int16_t>(t.vt_colcur), static_cast<int16_t>(t.vt_colrows),
                       t.vt_nfixed, t.vt_lastcol, t.vt_firstcol, static_cast<int16_t>(t.vt_flags), t.vt_extra1,
                       t.vt_extra2})
    o.u16(static_cast<uint16_t>(word));
}

// Every record of the view; 0, -1 after a failed write (its message shown) or
// a message number.
int vwWriteRecords(VwWriter& w, DbView* v, int version) {
  int r = vwEmit(w, [&](VwOut& o) { vwRecHeader(o, v, version); });
  for (int i = 0; !r && i < v->vw_nfiles; ++i) r = vwEmit(w, [&](VwOut& o) { vwRecFile(o, v, i, version); });
  if (!r && v->vw_nfiles >= 2 && v->vw_rels) r = vwEmit(w, [&](VwOut& o) { vwRecRelations(o, v); });
  for (int i = 0; !r && i < v->vw_npos; i += 16)
    r = vwEmit(w, [&](VwOut& o) { vwRecPlacements(o, v, i, std::min(16, v->vw_npos - i)); });
  for (int i = 0; !r && i < v->vw_nitems; ++i) {
    const DbViewItem& it = v->vw_items[i];
    if (it.vi_calc && it.vi_calc->ic_ncond > 255) return DBM_NO_MEMORY;
    r = vwEmit(w, [&](VwOut& o) { vwRecItem(o, it); });
    const DbItemCalc* c = it.vi_calc;
    if (!r && c && c->ic_expr) r = vwEmit(w, [&](VwOut& o) { vwRecExpression(o, *c->ic_expr); });
    for (int k = 0; !r && c && c->ic_conds && k < c->ic_ncond; ++k)
      r = vwEmit(w, [&](VwOut& o) { vwRecCondition(o, c->ic_conds[k]); });
  }
  for (int i = 0; !r && i < v->vw_ntexts; ++i) r = vwEmit(w, [&](VwOut& o) { vwRecText(o, v->vw_texts[i]); });
  for (int i = 0; !r && i < v->vw_ntables; ++i) r = vwEmit(w, [&](VwOut& o) { vwRecTable(o, v->vw_tables[i]); });
  if (r) return r;
  // The stream ends with a record length of 0.
  if (w.size - w.used < 2 && !vwFlush(w)) return -1;
  memPutShort(w.buf + w.used, 0);
  w.used += 2;
  return vwFlush(w) ? 0 : -1;
}

}  // namespace

int vwCipherStream(CipherCtx* cipher, uint8_t direction, bool* first, uint8_t* p, size_t n) {
  const uint8_t mode = static_cast<uint8_t>(direction | (*first ? CIPHER_RESTART_ONCE : 0));
  *first = false;
  // A cipher that cannot run fails: never plain bytes where enciphered ones belong.
  return ctCipherRun(cipher, p, static_cast<long>(n), mode);
}

int vwItemTextLength(const DbViewItem* it) {
  // The end of the last piece present: in a block laid out in order that is
  // the initial value, else the text at the highest offset; taking the
  // furthest end of every piece keeps a block of any order whole.
  if (!it->vi_text) return 0;
  int end = static_cast<int>(std::strlen(it->vi_text)) + 1;
  for (int off : {static_cast<int>(it->vi_offhelp), static_cast<int>(it->vi_offmask),
                  static_cast<int>(it->vi_offformat), static_cast<int>(it->vi_offfield)})
    if (off > 0) end = std::max(end, off + static_cast<int>(std::strlen(it->vi_text + off)) + 1);
  if (it->vi_offvalid > 0) end = std::max(end, it->vi_offvalid + std::max<int>(it->vi_validlen, 0));
  return end;
}

long vwWriteFile(DbView* view, FileRec* file, int deleteOnFailure) {
  CipherCtx* cipher = nullptr;
  if (view->vw_flags & DB_VIEW_PROTECTED) {
    // A protected view is written only enciphered under its password.
    cipher = view->vw_cipher;
    if (!cipher || !cipher->method || !cipher->routine) {
      dbUp.message(DBM_NO_MEMORY, DB_MSG_ERROR, nullptr);
      return 0;
    }
    // The view keeps the check value of its key (with the key's salt), as
    // the header does: the reader proves the password against it.
    if (!pwCheckFromKey(cipher->key, cipher->salt, view->vw_pwcheck, sizeof view->vw_pwcheck) ||
        !enCipherOpen(cipher)) {
      dbUp.message(DBM_NO_MEMORY, DB_MSG_ERROR, nullptr);
      return 0;
    }
  }
  auto stop = [&](int message) -> long {
    if (message > 0) dbUp.message(message, DB_MSG_ERROR, nullptr);
    if (cipher) enCipherClose(cipher);
    return 0;
  };
  // The write buffer: 5120 bytes, less when memory is short.
  VwWriter w{nullptr, nullptr, 0, 0, cipher, true, 0};
  for (int size = 5120; size >= 1024 && !w.buf; size -= 400) {
    w.buf = static_cast<uint8_t*>(vwAllocHook(static_cast<size_t>(size)));
    w.size = static_cast<size_t>(size);
  }
  if (!w.buf) return stop(DBM_NO_MEMORY);
  const int version = vwVersionOf(view);

  FileRec own{};
  FileRec* f = file;
  int created = 0;
  if (!f && !fileBuildName(view->vw_name, 0, nullptr, &own)) {
    memFree(&w.buf);
    return stop(VWM_BAD_NAME);
  }
  char ext[FILE_PATH_MAX];
  fileGetExt(ext, f ? f : &own);
  const char* rule = strCompareNoCase(ext, "vws") == 0 ? "=bvs" : "=bvw";
  FileRec work{};
  const int started = f ? updOpen(f, &work, rule, UPD_REWRITE) : updOpenFile(&own, &work, rule, UPD_REWRITE, &created);
  if (!started) {
    memFree(&w.buf);
    if (file) {
      fileClose(file);
      if (deleteOnFailure) fileDelete(file);
    }
    return stop(VWM_UPDATE);
  }
  if (!f) f = &own;
  w.out = &work;

  int r = 0;
  uint8_t header[DOC_MAX];
  const int hlen = enHeaderWrite(nullptr, header, 0, VW_DOC_KIND, cipher);
  if (hlen <= 0)
    r = DBM_DOC_HEADER;
  else if (!fileWriteAt(0, hlen, header, &work))
    r = -1;
  if (!r) r = vwWriteRecords(w, view, version);
  std::memset(w.buf, 0, w.size);
  memFree(&w.buf);
  if (!r && !updCommit(f, &work, rule)) r = VWM_UPDATE;
  if (r) {
    if (work.flags & FILE_OPEN) updAbandon(f, &work, rule);
    if (!file) {
      fileClose(f);
      if (created) fileDelete(f);
    }
    return stop(r);
  }
  if (!file) fileClose(f);
  view->vw_version = static_cast<int16_t>(version);
  if (cipher) enCipherClose(cipher);
  return hlen + w.total;
}
