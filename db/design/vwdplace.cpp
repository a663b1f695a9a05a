// Placing field items in the view designer: a new item slot, the sizing of an
// item at the cursor (wrapping a long text field over several rows, cutting
// it at the window's last row), the insertion of an item as a column of the
// current repeating table, and the Files Field command that places a field of
// one of the view's files. A refusal leaves the items, placements and tables
// as they were.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"

namespace {

// t must point into vw_tables; a null t gives -1.
int tableIndex(const DbView* view, const DbViewTable* t) {
  return t && view->vw_tables ? static_cast<int>(t - view->vw_tables) : -1;
}

}  // namespace

// ---- Item slots ----------------------------------------------------------------------

DbViewItem* vwItemNew(DbView* view, int kind) {
  // Prepares the slot behind the last item without counting it. The caller raises vw_nitems once
  // the item is in place, so a refusal before that needs no undoing. Growth may move the array, so
  // pointers into vw_items should be taken again after this call.
  const int n = std::max<int>(view->vw_nitems, 0);
  if (!view->vw_items || n >= vwDsg.itemCap) {
    const size_t cap = static_cast<size_t>(n + VW_ITEM_GROW);
    if (!vwPartGrow(&view->vw_items, sizeof(DbViewItem) * cap, sizeof(DbViewItem) * static_cast<size_t>(n))) {
      error(VDM_ITEM_COPY);
      return nullptr;
    }
    vwDsg.itemCap = static_cast<int16_t>(cap);
  }
  DbViewItem& it = view->vw_items[n];
  it = DbViewItem{};
  // The slot starts without a file (128, as for a table without one) and without a placement, with
  // its label beside the value (0x0040).
  it.vi_fileslot = 128;
  it.vi_pos = -1;
  it.vi_width = 8;
  it.vi_flags = static_cast<uint16_t>((DB_T_TEXT << 10) | 0x0040);
  if (kind == 1) it.vi_flags |= DB_ITEM_OWNVALUE;
  if (kind == 2) it.vi_flags |= DB_ITEM_FIELD;
  if (dbCurTable) it.vi_flags |= DB_ITEM_COLUMN;
  return &it;
}

// ---- Sizing an item at the cursor ---------------------------------------------------------

int vwPlaceItem(DbView* view, DbViewItem* item, DbViewPos* rect) {
  // Finds the room for an item at the cursor or, if it already has a placement, at that placement.
  // Passing posIndex on keeps the item from being blocked by its own box. Without rect this is a
  // mere test that leaves the item unchanged.
  int row = view->vw_currow, col = view->vw_curcol, posIndex = -1;
  if (!(item->vi_flags & DB_ITEM_COLUMN) && item->vi_pos >= 0 && view->vw_pos && item->vi_pos < view->vw_npos) {
    posIndex = item->vi_pos;
    row = view->vw_pos[posIndex].vp_top;
    col = view->vw_pos[posIndex].vp_left;
  }
  const int16_t savedRow = view->vw_currow, savedCol = view->vw_curcol;
  // vwFreeSpaceRight and vwPosAtCursor work from the view's cursor, so it is moved for the
  // measuring. The exits below go through done, which puts it back and reports a refusal.
  view->vw_currow = static_cast<int16_t>(row);
  view->vw_curcol = static_cast<int16_t>(col);
  int lastRow = 0, lastCol = 0;
  int blocked = vwFreeSpaceRight(view, &lastRow, &lastCol, posIndex);
  const int label = labelOf(*item);
  const int nameLen = static_cast<int>(std::strlen(vwItemText(item, 0)));
  int valueWidth = item->vi_width;
  auto done = [&](int result) {
    view->vw_currow = savedRow;
    view->vw_curcol = savedCol;
    if (!result) error(VDM_NO_ROOM);
    return result;
  };
  if (label == 1) {
    // The label above: the row below takes the value and must be free too.
    view->vw_currow = static_cast<int16_t>(row + 1);
    if (vwPosAtCursor(view, 0, 0, 1) >= 0 && vwPosAtCursor(view, 0, 0, 1) != posIndex) return done(0);
    int lowRow = 0, lowCol = 0;
    blocked |= vwFreeSpaceRight(view, &lowRow, &lowCol, -1);
    // Label and value share one box, so the tighter of the two rows sets the right limit.
    lastCol = std::min(lastCol, lowCol);
    if (valueWidth >= nameLen) lastRow = lowRow;
  }
  // With a name of 4 and a value of 10, a label beside needs 4 + 1 + 10 = 15 cells and a label
  // above needs 10.
  int total = label == 2 ? valueWidth + nameLen + 1 : label == 1 ? std::max(valueWidth, nameLen) : valueWidth;
  const bool wraps = (item->vi_flags & DB_ITEM_FIELD) && itemType(*item) == DB_T_TEXT;
  // An item that does not wrap may run past the window up to the canvas edge if nothing is in the
  // way; a wrapping text field stops at lastCol.
  const int colLimit = !blocked && !wraps ? VW_CANVAS_COLS : lastCol;
  int rows = 1;
  if (col + total - 1 > colLimit) {
    // A text field of 100 with a 5-letter name beside it, at column 10 with the limit at 79, has
    // 70 cells. That leaves 70 - 5 - 1 = 64 for the value and makes (100 + 63) / 64 = 2 rows.
    const int avail = colLimit - col + 1;
    if (label == 2) {
      valueWidth = avail - nameLen - 1;
    } else {
      if (label == 1 && avail < nameLen) return done(0);
      valueWidth = avail;
    }
    total = avail;
    // Only wrapping text may become narrower than its width, since its further rows hold the rest.
    if (valueWidth < 1 || (!wraps && valueWidth < item->vi_width)) return done(0);
    if (wraps) rows = (item->vi_width + valueWidth - 1) / valueWidth;
  }
  const int labelRows = label == 1 ? 1 : 0;
  // Lack of free rows is a refusal; running over the window's bottom merely cuts the item. With
  // the last window row at 20, five rows from row 18 and no label above are cut to three.
  if (row + rows + labelRows - 1 > lastRow) return done(0);
  if (row + labelRows + rows - 1 > view->vw_botrow) {
    msgShowWaitNum(VDM_ITEM_CUT);
    rows = std::max(view->vw_botrow - row - labelRows + 1, 1);
  }
  if (rect) {
    // From now on the width is that of a single row; the number of rows is held by the box alone.
    // Both corners of the box are inclusive.
    item->vi_width = static_cast<int16_t>(valueWidth);
    rect->vp_top = static_cast<int16_t>(row);
    rect->vp_left = static_cast<int16_t>(col);
    rect->vp_bottom = static_cast<int16_t>(row + labelRows + rows - 1);
    rect->vp_right = static_cast<int16_t>(col + total - 1);
    // A menu-line choice takes the room its choices need.
    if ((item->vi_flags & DB_ITEM_AID) && !vwChoiceResize(view, item, rect)) return done(0);
  }
  return done(1);
}

// ---- Table columns --------------------------------------------------------------------------

namespace {

// A separator takes one cell of its own beside the column; a negative width counts as 0.
int colWidth(const DbView* view, const DbViewTable* t, int i) {
  return std::max<int>(view->vw_items[i].vi_width, 0) + ((t->vt_flags & VW_TABLE_SEPARATORS) ? 1 : 0);
}

// The references to items at or behind index at move up by one, except the
// columns of table except.
void itemRefsUp(DbView* view, int at, int except) {
  // With an insertion at 5, a placement of item 5 now names 6 and a table on 5 to 7 moves to 6 to
  // 8, while a table on 2 to 4 stays. The table that gains the column is left out, because its
  // start stays and vwTableAddColumn extends its end.
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    DbViewPos& p = view->vw_pos[i];
    if ((p.vp_kind & 7) == DB_POS_ITEM && p.vp_index >= at) ++p.vp_index;
  }
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t) {
    DbViewTable& o = view->vw_tables[t];
    if (t == except || o.vt_firstcol < at) continue;
    ++o.vt_firstcol;
    ++o.vt_lastcol;
    ++o.vt_scrfirst;
    ++o.vt_lastvis;
    ++o.vt_curcol;
  }
}

}  // namespace

// Makes an item that the caller has already stored a column of the current table. With replace it
// lies at vt_firstcol and is already counted; otherwise it lies in the slot at vw_nitems, which
// the caller counts after success. A return of 0 comes before the table or the items have changed.
int vwTableAddColumn(DbView* view, int replace) {
  DbViewTable* t = dbCurTable;
  if (!t || !view->vw_pos || t->vt_pos < 0 || t->vt_pos >= view->vw_npos) return 0;
  // 1. Room for the column starts, the first entry kept.
  const int cap = std::min(t->vt_lastcol - t->vt_firstcol + 4, 216);
  int16_t* colx = static_cast<int16_t*>(vwAllocHook(sizeof(int16_t) * static_cast<size_t>(cap)));
  if (!colx) return 0;
  colx[0] = t->vt_colx ? t->vt_colx[0] : view->vw_pos[t->vt_pos].vp_left;
  memFree(&t->vt_colx);
  t->vt_colx = colx;
  // 2. The new item goes behind the current column.
  const int newSlot = view->vw_nitems;
  const int at = replace ? t->vt_firstcol : t->vt_curcol + 1;
  if (!replace && at < newSlot) {
    // The new item is copied out first, since the shift overwrites its slot. That slot has to
    // exist already; vwItemNew provides it.
    const DbViewItem moved = view->vw_items[newSlot];
    std::memmove(view->vw_items + at + 1, view->vw_items + at, sizeof(DbViewItem) * static_cast<size_t>(newSlot - at));
    view->vw_items[at] = moved;
    itemRefsUp(view, at, tableIndex(view, t));
  }
  DbViewPos& box = view->vw_pos[t->vt_pos];
  const int sep = (t->vt_flags & VW_TABLE_SEPARATORS) ? 1 : 0;
  const int width = colWidth(view, t, at);
  // 3. A table that widens at its end grows, at most 77 columns beyond its start.
  bool grewFully = false;
  // The box grows only for a column at the table's end or for a replaced placeholder; a column
  // inserted further left makes the shown range scroll instead.
  if ((t->vt_flags & VW_TABLE_WIDENS) && (replace || t->vt_curcol == t->vt_lastcol)) {
    int lastRow = 0, lastCol = 0;
    vwFreeSpaceRight(view, &lastRow, &lastCol, t->vt_pos);
    const int limit = std::min(lastCol, box.vp_left + VW_TABLE_REACH);
    // With the right edge at 60, a column of 12 and a limit of 70, the full growth to 72 fails.
    // The box then goes to 70, and the scrolling below makes up for the rest.
    if (box.vp_right + width <= limit) {
      box.vp_right = static_cast<int16_t>(box.vp_right + width);
      grewFully = true;
    } else if (limit > box.vp_right) {
      box.vp_right = static_cast<int16_t>(limit);
    }
  }
  // 4. Otherwise the shown columns move on until the new one fits.
  if (!grewFully) {
    // Measured after the box may have grown in part, so that room gained there counts.
    const int inner = vwTableWidth(view, t);
    auto shown = [&] {
      int sum = 0;
      for (int i = t->vt_scrfirst; i <= at; ++i) sum += colWidth(view, t, i);
      return sum;
    };
    if (t->vt_scrfirst > at) t->vt_scrfirst = static_cast<int16_t>(at);
    while (t->vt_scrfirst < at && shown() > inner) ++t->vt_scrfirst;
    // A column too wide even on its own is narrowed to the table: an inner width of 20 with
    // separators leaves 19 for the value. Testing inner against sep keeps the result above zero.
    if (width > inner && inner > sep) {
      view->vw_items[at].vi_width = static_cast<int16_t>(inner - sep);
      t->vt_scrfirst = static_cast<int16_t>(at);
    }
  }
  // 5, 6.
  if (!replace) {
    // A replaced placeholder was already counted in the range, so the range grows only for an
    // added column.
    t->vt_curcol = static_cast<int16_t>(at);
    ++t->vt_lastcol;
  }
  vwTableFitCols(view, t);
  // If the current column is still out of sight, the shown range starts at it and is fitted once
  // more.
  if (t->vt_curcol < t->vt_scrfirst || t->vt_curcol > t->vt_lastvis) {
    t->vt_scrfirst = t->vt_curcol;
    vwTableFitCols(view, t);
  }
  // 7.
  if (replace)
    vwRedraw(view, 1);
  else
    dbDrawTable(view, t);
  return 1;
}

// ---- Files Field ----------------------------------------------------------------------------

namespace {

// Checks the current table against the file of slot slot and gives a table
// without a file that file: 1, or 0 after 2291 or 2207.
int tableTakesFile(DbView* view, int slot) {
  // Needs a current table. This is a check alone: vt_fileslot is set later by vwAddField. A table
  // without a file may take one that no other table shows; a table with a file accepts fields of
  // that file only.
  DbViewTable* t = dbCurTable;
  if (t->vt_fileslot == 128) {
    for (int i = 0; view->vw_tables && i < view->vw_ntables; ++i)
      if (&view->vw_tables[i] != t && view->vw_tables[i].vt_fileslot == slot) {
        error(VDM_TABLE_FILE_SHOWN);
        return 0;
      }
    return 1;
  }
  if (t->vt_fileslot != slot) {
    error(VDM_TABLE_OTHER_FILE);
    return 0;
  }
  return 1;
}

}  // namespace

void vwTablePlaceholderDrop(DbView* view, DbViewTable* t) {
  DbViewPos& box = view->vw_pos[t->vt_pos];
  // The box shrinks to its bare frame so that vwTableAddColumn can widen it by the real column.
  // From left edge 10, a column of 8 ends at 10 + 9 = 19 with separators and at 11 + 8 = 19
  // without.
  box.vp_right = static_cast<int16_t>(box.vp_left + ((t->vt_flags & VW_TABLE_SEPARATORS) ? 0 : 1));
  DbViewItem& old = view->vw_items[t->vt_firstcol];
  // The item's contents go, but its slot stays counted, so the caller must store the new column
  // there.
  vwItemsFree(1, &old);
  t->vt_flags = static_cast<uint16_t>(t->vt_flags & ~VW_TABLE_PLACEHOLDER);
}

// The text block holds strings one after another, each closed by a zero: the name first, the
// others found by offsets from the start, where offset 0 means absent. With keepFieldName, an item
// that has no separate field name gets its old name as one. On failure the item is unchanged.
int vwItemRename(DbViewItem* it, const char* name, int keepFieldName) {
  const int size = vwItemTextSize(it);
  const char* old = it->vi_text ? it->vi_text : "";
  const int oldLen = static_cast<int>(std::strlen(old));
  std::string block(name);
  block.push_back('\0');
  const bool insertField = keepFieldName && !it->vi_offfield && oldLen > 0;
  if (insertField) {
    block.append(old, static_cast<size_t>(oldLen));
    block.push_back('\0');
  }
  const int rest = size > oldLen + 1 ? size - oldLen - 1 : 0;
  if (rest) block.append(old + oldLen + 1, static_cast<size_t>(rest));
  // Renaming "Qty" to "Amount" moves the later strings by 6 - 3 = 3, or by 3 + 4 = 7 if "Qty" is
  // kept as the field name behind the new one.
  const int shift = static_cast<int>(std::strlen(name)) - oldLen + (insertField ? oldLen + 1 : 0);
  char* text = static_cast<char*>(vwAllocHook(block.size()));
  if (!text) return 0;
  std::memcpy(text, block.data(), block.size());
  memFree(&it->vi_text);
  it->vi_text = text;
  if (it->vi_offfield) it->vi_offfield = static_cast<uint8_t>(it->vi_offfield + shift);
  if (it->vi_offformat) it->vi_offformat = static_cast<uint8_t>(it->vi_offformat + shift);
  if (it->vi_offmask) it->vi_offmask = static_cast<int16_t>(it->vi_offmask + shift);
  if (it->vi_offhelp) it->vi_offhelp = static_cast<int16_t>(it->vi_offhelp + shift);
  if (it->vi_offvalid) it->vi_offvalid = static_cast<int16_t>(it->vi_offvalid + shift);
  // Set after the shifts, since this offset already counts from the new name and must not be moved
  // again.
  if (insertField) it->vi_offfield = static_cast<uint8_t>(std::strlen(name) + 1);
  return 1;
}

int vwAddField(int, int) {
  DbView* view = dbCurView;
  if (!view) return 0;
  // 1. The source views of the view's files, and the field named.
  DbView* list[256];
  int slots[256];
  int count = 0;
  for (int s = 0; s < view->vw_nfiles && vwDsg.sources && s < vwDsg.tableCap; ++s)
    if (vwDsg.sources[s]) {
      slots[count] = s;
      list[count++] = vwDsg.sources[s];
    }
  list[count] = nullptr;
  const char* text = prmText();
  char ref[256];
  std::snprintf(ref, sizeof ref, "%s", text ? text : "");
  DbFieldRef found{};
  DbFieldRef* fp = &found;
  if (!count || !dbScanFieldName(ref) || dbParseFieldList(list, &fp, count, 1, 1, 0) <= 0 || !found.view ||
      found.item < 0) {
    error(VDM_UNKNOWN_ITEM);
    return 0;
  }
  // 2.
  int slot = -1;
  for (int i = 0; i < count; ++i)
    if (list[i] == found.view) slot = slots[i];
  if (slot < 0) {
    error(VDM_UNKNOWN_ITEM);
    return 0;
  }
  // The file becomes the current one even if the placing is refused further down.
  vwDsg.curSlot = static_cast<int16_t>(slot);
  const DbViewItem& source = found.view->vw_items[found.item];
  // 3, 4.
  if (!dbCurTable && vwPosAtCursor(view, 0, 0, 1) >= 0) {
    error(VDM_CELL_TAKEN);
    return 0;
  }
  for (int i = 0; view->vw_items && i < view->vw_nitems; ++i) {
    const DbViewItem& it = view->vw_items[i];
    // Compared by file and field number, so a field placed under another name is found too.
    if ((it.vi_flags & DB_ITEM_FIELD) && it.vi_fileslot == slot && it.vi_fieldno == source.vi_fieldno) {
      error(VDM_FIELD_PLACED);
      return 0;
    }
  }
  // 5. A name taken by another item: another one is asked for.
  char newName[VW_ITEM_NAME_MAX + 1] = "";
  for (int i = 0; view->vw_items && i < view->vw_nitems; ++i)
    if (strCompareNoCase(vwItemText(&view->vw_items[i], 0), vwItemText(&source, 0)) == 0) {
      if (!vwItemNameAsk(view)) return 0;
      std::snprintf(newName, sizeof newName, "%.*s", VW_ITEM_NAME_MAX, prmParamBuf);
      break;
    }
  // 7. The current table must suit the file.
  DbViewTable* t = dbCurTable;
  bool replace = false;
  if (t) {
    if (!tableTakesFile(view, slot)) return 0;
    // A placeholder column is taken over by the field instead of gaining a neighbour.
    replace = (t->vt_flags & VW_TABLE_PLACEHOLDER) != 0;
  }
  // 8, 9. The copy in a new slot.
  DbViewItem* slotItem = vwItemNew(view, 0);
  if (!slotItem) return 0;
  DbViewItem copy{};
  if (!vwItemCopy(view, &source, &copy, 1)) return 0;
  // vwPlaceItem can leave a source item with the width of one wrapped row, so a text field takes
  // its full length from the file. Without an open file the source's width stays.
  if (textClass(itemType(copy))) {
    DbHandle* h = dbViewHandle(view, slot);
    if (h && h->fields && source.vi_fieldno >= 0 && source.vi_fieldno < h->fileState->fieldCount)
      copy.vi_width = h->fields[source.vi_fieldno].length;
  }
  copy.vi_fileslot = static_cast<uint8_t>(slot);
  // Whether the source was a column in its own view does not matter; the current table decides.
  copy.vi_flags = static_cast<uint16_t>((copy.vi_flags & ~DB_ITEM_COLUMN) | (t ? DB_ITEM_COLUMN : 0));
  if (newName[0] && !vwItemRename(&copy, newName, 1)) {
    vwItemsFree(1, &copy);
    error(VDM_ITEM_COPY);
    return 0;
  }
  // copy owns its text until it is stored in the view, so refusals from here on release it.
  // Message 0 is for a failure that has already been reported.
  auto fail = [&](int message) {
    vwItemsFree(1, &copy);
    if (message) error(message);
    return 0;
  };
  DbViewPos rect{};
  if (!t) {
    // 10, 11. Free on the canvas.
    copy.vi_pos = -1;
    // The source's placement index means nothing in this view; with -1 the item is sized at the
    // cursor.
    if (!vwPlaceItem(view, &copy, &rect)) return fail(0);
    rect.vp_index = view->vw_nitems;
    rect.vp_kind = DB_POS_ITEM;
    *slotItem = copy;
    const int p = vwPosInsert(view, &rect);
    if (p < 0) {
      *slotItem = DbViewItem{};
      // The slot is emptied first because it shares its text with copy, which fail releases.
      return fail(VDM_NO_MEMORY);
    }
    slotItem = &view->vw_items[view->vw_nitems];
    slotItem->vi_pos = static_cast<int16_t>(p);
  } else {
    copy.vi_pos = static_cast<int16_t>(tableIndex(view, t));
    const int16_t savedFileslot = t->vt_fileslot;
    if (replace) {
      vwTablePlaceholderDrop(view, t);
      view->vw_items[t->vt_firstcol] = copy;
    } else {
      *slotItem = copy;
    }
    // The file and the item must be in place before the column is added, since vwTableAddColumn
    // measures and draws with them.
    t->vt_fileslot = static_cast<int16_t>(slot);
    if (!vwTableAddColumn(view, replace ? 1 : 0)) {
      t->vt_fileslot = savedFileslot;
      if (!replace) *slotItem = DbViewItem{};
      return fail(VDM_NO_MEMORY);
    }
  }
  // 12.
  if (!replace) ++view->vw_nitems;
  if (!t)
    vwDrawItemN(view, view->vw_nitems - 1);
  else if (!replace)
    dbDrawTable(view, t);  // the new column is counted now
  if (!vwItemNameIndex(view)) {
    if (!replace) --view->vw_nitems;
    return 0;
  }
  vwMarkChanged();
  return 1;
}
