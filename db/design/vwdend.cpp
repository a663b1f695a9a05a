// Ending a view definition: F10 or the end command checks the definition,
// brings the database files up to date, writes the view file and reads the
// view back from it; Escape abandons, asking first when something changed.
// A refused end leaves the session open with the definition as it was, apart
// from the repairs the checks make (field numbers and types of field items,
// the calculation chain).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbunparse.h"
#include "db/design/vwdesign.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwfile.h"
#include "db/views/vwvalue.h"
#include "lang/expr/parse.h"
#include "platform/event.h"
#include "supervisor/keys/key.h"

// Drives the close of a view design session, with vwEndDefinitionRun sending the key to finish()
// or abandon(). finish() runs the checks on dbCurView in a fixed order, and later ones rely on
// what earlier ones repaired. Only then does it change flags, key buffers and canvas size for
// writing, with local undo steps that put these back on a refusal. Both ways clear the view in
// memory and load it again from disk where a file remains, so the name and file marks must be
// saved before the clear. vwDsg holds the open view file and the record of what the session
// created. The link sheet is reached through this pointer, which may be null.
int (*vwLinkSheetHook)() = vwLinkSheet;

namespace {

void endShowWith(int message, const char* arg) { dbUp.message(message, DB_MSG_ERROR, arg); }

// Offset 0 of an item's text gives its own name, while vi_offfield leads to the name of the
// database field it shows.
const char* itemName(const DbViewItem& it) { return vwItemText(&it, 0); }

// Gives an empty string instead of null when the slot has no handle or file state, so messages can
// use the result directly.
const char* fileName(const DbView* view, int slot) {
  const DbHandle* h = dbViewHandle(view, slot);
  return h && h->fileState ? h->fileState->stem : "";
}

// Frees an item's calculation (the item keeps its conditions and value).
void calcDrop(DbViewItem& it) {
  it.vi_flags = static_cast<uint16_t>(it.vi_flags & ~DB_ITEM_CALC);
  DbItemCalc* c = it.vi_calc;
  if (!c) return;
  if (DbItemExpr* e = c->ic_expr) {
    memFree(&e->ie_code);
    memFree(&e->ie_source);
    memFree(&c->ic_expr);
  }
  // The block is shared with the conditions and the value, so it goes only when neither is left.
  if (!c->ic_ncond && !c->ic_value) memFree(&it.vi_calc);
}

}  // namespace

// Finds the furthest bottom and right edge over the positions. Two positions ending at row 5,
// column 20 and row 3, column 40 give 5 by 40; no positions give 0 by 0.
void vwCanvasExtent(DbView* view, int* rows, int* cols) {
  int r = 0, c = 0;
  for (int p = 0; view->vw_pos && p < view->vw_npos; ++p) {
    if (view->vw_pos[p].vp_bottom > r) r = view->vw_pos[p].vp_bottom;
    if (view->vw_pos[p].vp_right > c) c = view->vw_pos[p].vp_right;
  }
  *rows = r;
  *cols = c;
}

void vwMarkTableFiles(DbView* view) {
  for (int t = 0; view->vw_tables && view->vw_filemarks && t < view->vw_ntables; ++t) {
    const int slot = view->vw_tables[t].vt_fileslot;
    if (slot >= 0 && slot < view->vw_nfiles) view->vw_filemarks[slot] |= DB_FILE_TABLE;
  }
}

// Stores in each table the first relation that targets its file. There is one relation fewer than
// files, so with three files only 0 and 1 are searched. Without a match vt_rel keeps its old
// value.
void vwTableRelIndex(DbView* view) {
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t) {
    DbViewTable& table = view->vw_tables[t];
    for (int q = 0; view->vw_rels && q + 1 < view->vw_nfiles; ++q)
      if (view->vw_rels[q].vr_targetfile == table.vt_fileslot) {
        table.vt_rel = static_cast<int16_t>(q);
        break;
      }
  }
}

// Only conditions of kind 2 hold a text to free. The conditions themselves stay, with the item
// reference set to -1.
void vwCondRefTextsFree(DbView*, DbViewItem* item) {
  DbItemCalc* c = item->vi_calc;
  for (int i = 0; c && c->ic_conds && i < c->ic_ncond; ++i)
    if (c->ic_conds[i].ic_kind == 2) {
      memFree(&c->ic_conds[i].ic_arg.text);
      c->ic_conds[i].ic_arg.item = -1;
    }
}

// A file counts as used when it carries the 0x40 mark or when at least one field item shows it.
// The marks are brought up to date first because the loop reads them.
int vwCheckFilesUsed(DbView* view) {
  vwMarkCalcFiles(view);
  for (int slot = 0; slot < view->vw_nfiles; ++slot) {
    const DbHandle* h = dbViewHandle(view, slot);
    const int fields = h && h->fileState ? h->fileState->fieldCount : 0;
    bool used = view->vw_filemarks && (view->vw_filemarks[slot] & 0x40);
    for (int n = 0; !used && view->vw_items && n < view->vw_nitems; ++n) {
      const DbViewItem& it = view->vw_items[n];
      used = (it.vi_flags & DB_ITEM_FIELD) && it.vi_fileslot == slot;
    }
    // A file without fields, or without a handle, is refused with the same message even if it is
    // marked.
    if (!used || fields < 1) {
      endShowWith(VDM_FILE_UNUSED, fileName(view, slot));
      return 0;
    }
  }
  // The first file passes the loop on its mark alone, but here that mark is itself a reason to
  // refuse.
  if (view->vw_nfiles && view->vw_filemarks && (view->vw_filemarks[0] & 0x40)) {
    dbUp.message(VDM_FIRST_LOOKUP, DB_MSG_ERROR, nullptr);
    return 0;
  }
  return 1;
}

int vwCheckFieldItems(DbView* view) {
  uint8_t shown[256] = {};
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t) {
    const int slot = view->vw_tables[t].vt_fileslot;
    if (slot >= 0 && slot < 256) shown[slot] = 1;
  }
  for (int n = 0; view->vw_items && n < view->vw_nitems; ++n) {
    DbViewItem& it = view->vw_items[n];
    // Slot 128, which vwCheckTables refuses as a table's file, is passed over before the slot is
    // used as an index.
    if (it.vi_fileslot == 128) continue;
    // Once a table shows a file, that file's items may appear only as columns of a table.
    if (!(it.vi_flags & DB_ITEM_COLUMN) && shown[it.vi_fileslot]) {
      endShowWith(VDM_ITEM_OUTSIDE, itemName(it));
      return 0;
    }
    if (!(it.vi_flags & DB_ITEM_FIELD)) continue;
    const DbHandle* h = dbViewHandle(view, it.vi_fileslot);
    if (!h || !h->fields || !h->fileState) continue;
    const int count = h->fileState->fieldCount;
    const char* want = vwItemText(&it, it.vi_offfield);
    // The stored number is trusted only while the field at that place still has the expected name.
    // If City was field 3 and now stands at 4, the name test at 3 fails and the search below
    // stores 4.
    const bool same = it.vi_fieldno >= 0 && it.vi_fieldno < count && strCompareNoCase(h->fields[it.vi_fieldno].name, want) == 0;
    if (!same) {
      int found = -1;
      for (int f = 0; f < count && found < 0; ++f)
        if (strCompareNoCase(h->fields[f].name, want) == 0) found = f;
      // Stored even when nothing was found. The -1 fails the range test on the next attempt, so
      // the name is searched again.
      it.vi_fieldno = static_cast<int16_t>(found);
      if (found < 0) {
        endShowWith(VDM_FIELD_GONE, itemName(it));
        return 0;
      }
    }
    // The type sits in the item flags from bit 10 up, so type 2 is kept as 0x0800. It is renewed
    // when the database field has another type.
    const int type = h->fields[it.vi_fieldno].type;
    if (((it.vi_flags & DB_ITEM_TYPE) >> 10) != type)
      it.vi_flags = static_cast<uint16_t>((it.vi_flags & ~DB_ITEM_TYPE) | ((type << 10) & DB_ITEM_TYPE));
  }
  return 1;
}

namespace {

// The calculation text of a new database's standard view retargeted: the
// bracketed list of item names at the point where the compile stopped
// (blanks before it skipped) rewritten as " [" + the database field names of
// those items of the designed view + "]". Every name must be an item of the
// designed view that shows a field of the standard view's database. false
// when the text cannot be retargeted so.
bool calcRetarget(char* text, size_t cap, const DbView* designed, const DbView* view) {
  const size_t len = std::strlen(text);
  // parseErrorPos is left by the last compile, so this must follow a failed compile of this same
  // buffer, before anything else is parsed.
  if (!designed || !parseErrorPos || parseErrorPos < text || parseErrorPos > text + len) return false;
  const DbHandle* own = dbViewHandle(view, 0);
  if (!own) return false;
  // The text is cut at the stop, not at the bracket, which drops the blanks between. With "sum
  // [Total;Rate] * 2" stopped after "sum", stop is 3 and open is 5; if the items show AMT and
  // RATE, the result is "sum [AMT;RATE] * 2".
  const size_t stop = static_cast<size_t>(parseErrorPos - text);
  size_t open = stop;
  while (text[open] == ' ' || text[open] == '\t') ++open;
  if (text[open] != '[') return false;
  const char* close = std::strchr(text + open, ']');
  if (!close) return false;
  std::string fields;
  const char* p = text + open + 1;
  for (;;) {
    const char* end = p;
    while (end < close && *end != ';') ++end;
    std::string name(p, end);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    const DbViewItem* found = nullptr;
    for (int n = 0; !name.empty() && designed->vw_items && n < designed->vw_nitems && !found; ++n)
      if (strCompareNoCase(itemName(designed->vw_items[n]), name.c_str()) == 0) found = &designed->vw_items[n];
    // An empty name, as in "[Total;]", finds no item and so refuses the whole list.
    if (!found || !(found->vi_flags & DB_ITEM_FIELD)) return false;
    const DbHandle* h = dbViewHandle(designed, found->vi_fileslot);
    // The two views reach the database through their own handles, so the file state is what tells
    // whether it is the same one.
    if (!h || h->fileState != own->fileState) return false;
    if (!fields.empty()) fields += ';';
    fields += vwItemText(found, found->vi_offfield);
    if (end >= close) break;
    p = end + 1;
  }
  const std::string rewritten = std::string(text, stop) + " [" + fields + "]" + (close + 1);
  // cap includes the closing zero, so a text of exactly cap characters is refused. The buffer is
  // untouched until this test has passed.
  if (rewritten.size() >= cap) return false;
  std::memcpy(text, rewritten.c_str(), rewritten.size() + 1);
  return true;
}

// The retargeted text's code in place of the item's: true when it compiled.
bool calcRepair(DbView* view, int n, char* text, size_t cap, const DbView* designed) {
  // Each round rewrites the list where the last compile stopped, and a new failure moves that
  // point for the next round. A text with two such lists needs two rounds; the limit of 16 ends
  // the loop if the compile keeps failing.
  for (int tries = 0; tries < 16 && calcRetarget(text, cap, designed, view); ++tries) {
    const int len = vwCompileDbExpr(view, n, text);
    if (len <= 0) continue;
    // The code is copied out of the shared calcCodeBuf, and the old code is freed only once the
    // new block exists.
    uint8_t* code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len)));
    if (!code) return false;
    std::memcpy(code, calcCodeBuf, static_cast<size_t>(len));
    DbItemExpr* e = view->vw_items[n].vi_calc->ic_expr;
    memFree(&e->ie_code);
    e->ie_code = code;
    e->ie_words[4] = static_cast<uint16_t>(len);
    return true;
  }
  return false;
}

}  // namespace

// Compiles each calculation again and rebuilds the chain from vw_calcfirst through ie_words[6],
// ended by 0xFFFF. If items 2, 5 and 7 calculate and 5 allows entries, vw_calcfirst is 2, item 2
// points to 7 and item 7 holds 0xFFFF. With repair 0 the first failure returns 0; otherwise the
// item is repaired or loses its calculation, and the result is 1.
int vwCalcItemsCompile(DbView* view, int repair, const DbView* designed) {
  view->vw_calcfirst = -1;
  DbView* saved = dbCurView;
  // The view being compiled is made current for the duration. Failures leave the loop by break,
  // not return, so the old one is put back.
  dbCurView = view;
  int last = -1, result = 1;
  for (int n = 0; view->vw_items && n < view->vw_nitems; ++n) {
    DbViewItem& it = view->vw_items[n];
    if (!(it.vi_flags & DB_ITEM_CALC) || !it.vi_calc || !it.vi_calc->ic_expr) continue;
    DbItemExpr* e = it.vi_calc->ic_expr;
    // The code turned back into text, or the text it was compiled from when
    // the code holds a part with no text of its own.
    static char text[DB_UNPARSE_MAX + 1];
    text[0] = '\0';
    if (e->ie_code && e->ie_words[4] && dbUnparseExpr(e->ie_code, e->ie_words[4]))
      std::snprintf(text, sizeof text, "%s", dbUnparseBuf);
    else if (e->ie_source)
      std::snprintf(text, sizeof text, "%s", e->ie_source);
    bool ok = text[0] && vwCompileDbExpr(view, n, text) > 0;
    if (!ok && !repair) {
      endShowWith(VDM_CALC_BROKEN, itemName(it));
      result = 0;
      break;
    }
    if (!ok && calcRepair(view, n, text, sizeof text, designed)) ok = true;
    if (!ok) {
      // A new file's standard view: the calculation goes.
      endShowWith(VDM_CALC_REMOVED, itemName(it));
      // Dropped before the linking below, so the chain does not run through an item without a
      // calculation.
      calcDrop(it);
      continue;
    }
    if (e->ie_words[0] & 0x0002) continue;  // entries allowed: outside the chain
    e->ie_words[6] = 0xFFFF;
    if (last < 0)
      view->vw_calcfirst = static_cast<int16_t>(n);
    else
      view->vw_items[last].vi_calc->ic_expr->ie_words[6] = static_cast<uint16_t>(n);
    last = n;
  }
  dbCurView = saved;
  return result;
}

int vwCheckTables(DbView* view) {
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t)
    if (view->vw_tables[t].vt_fileslot == 128) {
      dbUp.message(VDM_TABLE_NO_FILE, DB_MSG_ERROR, nullptr);
      return 0;
    }
  // With a single file, the first table must hold all the items: columns 0 to 4 require exactly 5
  // items, and a sixth is refused.
  if (view->vw_ntables && view->vw_tables && view->vw_nfiles <= 1) {
    const DbViewTable& t = view->vw_tables[0];
    if (view->vw_nitems != t.vt_lastcol - t.vt_firstcol + 1) {
      dbUp.message(VDM_TABLE_NO_FILE, DB_MSG_ERROR, nullptr);
      return 0;
    }
  }
  return 1;
}

int vwLinksValid(DbView* view) { return vwLinkCheck(view, view->vw_rels, 1) == 0; }

void vwAbandonDefinition() {
  DbView* view = dbCurView;
  if (!view) return;
  // The name and the file marks are read now because vwClear comes before they are used again.
  char name[sizeof view->vw_name];
  std::snprintf(name, sizeof name, "%s", view->vw_name);
  const int files = view->vw_nfiles;
  const bool replicatedFirst = files && view->vw_filemarks && (view->vw_filemarks[0] & VW_FM_REPLICATED);
  if (vwDsg.stdView && replicatedFirst) {
    // The standard view of a database replicated in this session: the new
    // database and its view file go.
    fileClose(&vwDsg.file);
    fileDelete(&vwDsg.file);
  }
  // The standard views and database files made for new databases go.
  for (int i = 0; i < files && view->vw_filemarks; ++i)
    if ((view->vw_filemarks[i] & VW_FM_CREATED) && vwDsg.viewFiles && i < vwDsg.tableCap && vwDsg.viewFiles[i]) {
      fileClose(vwDsg.viewFiles[i]);
      fileDelete(vwDsg.viewFiles[i]);
    }
  vwDesignTablesFree(view);
  for (int i = 0; i < files && view->vw_files && view->vw_filemarks; ++i)
    if (view->vw_filemarks[i] & VW_FM_CREATED) {
      DbHandle* h = view->vw_files[i];
      if (h) {
        // The file state is reached through the handle, so it must be forgotten before the handle
        // is discarded.
        vwMadeForget(h->fileState);
        dbHandleDiscard(h);
        memFree(&h);
      }
      // memFree worked on the local pointer, so the slot is emptied here to keep vwClear from
      // meeting a freed handle.
      view->vw_files[i] = nullptr;
    }
  for (int n = 0; view->vw_items && n < view->vw_nitems; ++n) vwCondRefTextsFree(view, &view->vw_items[n]);
  vwClear(view);
  fileClose(&vwDsg.file);
  // With a new view, or the standard view of a replicated database, there is no earlier definition
  // to return to and the view becomes unnamed. Otherwise the old one is read back under its saved
  // name.
  if (vwDsg.created || (vwDsg.stdView && replicatedFirst)) {
    view->vw_flags = 0;
    msgGetText(VDM_UNNAMED, view->vw_name, sizeof view->vw_name);
    fileDelete(&vwDsg.file);
  } else {
    std::snprintf(view->vw_name, sizeof view->vw_name, "%s", name);
    view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~DB_VIEW_DEFCOPY);
    if (!vwReadFile(view, nullptr, 0)) msgGetText(VDM_UNNAMED, view->vw_name, sizeof view->vw_name);
  }
  vwMadeClear();
}

namespace {

// Returns 0 when the user declines, which keeps the session open, and 1 when the definition was
// given up or there was no view.
int abandon() {
  DbView* view = dbCurView;
  if (view && (view->vw_flags & DB_VIEW_CHANGED) && !dbAskProceed(DBM_PROCEED, view->vw_name)) return 0;
  vwAbandonDefinition();
  if (dbCurView) dbCurView->vw_flags = static_cast<uint16_t>(dbCurView->vw_flags & ~DB_VIEW_DEFCOPY);
  return 1;
}

int finish() {
  DbView* view = dbCurView;
  if (!view) return 1;
  // 1.
  if (!view->vw_npos && !view->vw_nobjects) {
    dbUp.message(VDM_NOTHING_PLACED, DB_MSG_ERROR, nullptr);
    return 0;
  }
  // 2.
  if (view->vw_nitems && !vwItemNameIndex(view)) {
    dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  // 3.
  DbViewTable* table = dbCurTable;
  if (table && (table->vt_flags & VW_TABLE_PLACEHOLDER)) {
    dbUp.message(VDM_TABLE_EMPTY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  // The table is redrawn with no current table set. From here on a refusal must go through
  // abort(), which makes it current again and redraws it.
  if (table) {
    dbCurTable = nullptr;
    vwDrawTableCols(view, table, table->vt_currow);
  }
  auto abort = [&]() {
    if (table) {
      dbCurTable = table;
      vwDrawTableCols(view, table, table->vt_currow);
    }
    return 0;
  };
  // 4.
  if (!vwCheckFilesUsed(view) || !vwCheckFieldItems(view) || !vwCalcItemsCompile(view, 0) || !vwCondRefs(view, 2) ||
      !vwCheckTables(view))
    return abort();
  // 5. Several files: the files are brought up to date before their links are
  // checked (the keys a link asks for are added to the rebuilt files).
  if (view->vw_nfiles > 1) {
    if (!vwFilesUpdate()) return abort();
    // Bad links give the user one visit to the link sheet. Its return value is ignored; the second
    // check decides.
    if (!vwLinksValid(view)) {
      if (!vwLinkSheetHook) return abort();
      vwLinkSheetHook();
      if (!vwLinksValid(view)) return abort();
    }
  }
  // 6.
  view->vw_changed = dbToday();
  // 7.
  const uint16_t flagsBefore = view->vw_flags;
  // Holds when the one table's columns are all the items there are, such as columns 0 to 4 in a
  // view of 5 items.
  const bool toTableMode = !(view->vw_flags & DB_VIEW_TABLE_MODE) && view->vw_ntables == 1 && view->vw_tables &&
                           view->vw_nitems == view->vw_tables[0].vt_lastcol - view->vw_tables[0].vt_firstcol + 1;
  if (toTableMode) {
    // A table-mode view keeps no link-key buffers.
    view->vw_flags |= DB_VIEW_TABLE_MODE;
    memFree(&view->vw_tables[0].vt_key);
    memFree(&view->vw_tables[0].vt_key2);
  }
  // 8.
  view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~DB_VIEW_CHANGED);
  if (view->vw_ntables) vwMarkTableFiles(view);
  // Reverts the condition references, the flags, the freed key buffers and the canvas size, then
  // restores the current table through abort(). Refusals after the references are converted use
  // this.
  auto undo = [&]() {
    vwCondRefs(view, 0);
    view->vw_flags = flagsBefore;
    if (toTableMode) vwTableAlloc(view, &view->vw_tables[0]);
    view->vw_rows = VW_CANVAS_ROWS;
    view->vw_cols = VW_CANVAS_COLS;
    return abort();
  };
  // When the conversion itself fails, only the flags and key buffers need restoring, since the
  // canvas size has not been touched yet.
  if (!vwCondRefs(view, 1)) {
    view->vw_flags = flagsBefore;
    if (toTableMode) vwTableAlloc(view, &view->vw_tables[0]);
    return abort();
  }
  // 9. Once: files brought up to date at step 5 are not made again.
  if (!vwFilesUpdate()) return undo();
  // 10.
  vwTableRelIndex(view);
  int rows = 0, cols = 0;
  vwCanvasExtent(view, &rows, &cols);
  // The view is written with the size it really occupies, not the design canvas; undo() sets the
  // canvas size again.
  view->vw_rows = static_cast<int16_t>(rows);
  view->vw_cols = static_cast<int16_t>(cols);
  // 11.
  // The view file is written through its record, opened for the rewrite.
  if (!(vwDsg.file.flags & FILE_OPEN) && !fileOpen(&vwDsg.file, FM_RW_EXCL)) {
    dbUp.message(VWM_UPDATE, DB_MSG_ERROR, nullptr);
    return undo();
  }
  // The last step that can refuse. After it the design data is released, and undo() could no
  // longer restore the session.
  if (!vwWriteFile(view, &vwDsg.file, vwDsg.created)) return undo();
  // 12.
  fileClose(&vwDsg.file);
  char name[sizeof view->vw_name];
  const bool replicatedFirst = view->vw_nfiles && view->vw_filemarks && (view->vw_filemarks[0] & VW_FM_REPLICATED);
  if (vwDsg.stdView && replicatedFirst)
    fileGetPath(name, &vwDsg.file);
  else
    std::snprintf(name, sizeof name, "%s", view->vw_name);
  vwDesignTablesFree(view);
  // 13.
  vwClear(view);
  std::snprintf(view->vw_name, sizeof view->vw_name, "%s", name);
  view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~(DB_VIEW_DEFCOPY | DB_VIEW_CHANGED));
  if (!vwReadFile(view, nullptr, 0))
    msgGetText(VDM_UNNAMED, view->vw_name, sizeof view->vw_name);
  else if (view->vw_nfiles)
    dbOrderSet(view, 0, 0, nullptr);
  // 14.
  view->vw_flags = static_cast<uint16_t>(view->vw_flags & ~DB_VIEW_DEFCOPY);
  vwMadeClear();
  // The session ends even if the view could not be read back; it then carries the unnamed text as
  // its name.
  return 1;
}

}  // namespace

// Escape abandons; any other key is taken as a request to finish.
int vwEndDefinitionRun(int key) { return key == KEY_ESCAPE ? abandon() : finish(); }

// Fills in the command table, whose first index is the command number less VW_DSG_FIRST and whose
// second is the subcommand.
void vwDesignEndInstall() {
  vwEndDefinition = vwEndDefinitionRun;
  VwDesignFn (&rows)[VW_DSG_LAST - VW_DSG_FIRST + 1][VW_DSG_SUBS] = vwDesignRows;
  // Called through the vwEndDefinition pointer, so a handler installed there later is used here as
  // well.
  rows[76 - VW_DSG_FIRST][0] = [](int, int) { return vwEndDefinition(KEY_F10); };
  rows[77 - VW_DSG_FIRST][0] = [](int, int) { return vwReplicate(0, -1); };
  rows[77 - VW_DSG_FIRST][1] = [](int, int item) { return vwReplicate(1, item); };
  rows[77 - VW_DSG_FIRST][2] = [](int, int) { return vwReplicate(2, -1); };
  // Without a link sheet the command does nothing and returns 0.
  rows[73 - VW_DSG_FIRST][4] = [](int, int) { return vwLinkSheetHook ? vwLinkSheetHook() : 0; };
}
