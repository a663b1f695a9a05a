// Command 51: records of the current view printed as labelled lines or as a
// table, to a plain-text print job or to a box on the screen paced by the
// user (dbpace.h). The view's order and positions are saved before and put
// back after every print, whatever ended it, so the view keeps its record.
#include "db/commands/dbprint.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbcmdshared.h"
#include "db/commands/dbpace.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/dbfield.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "print/base/job.h"
#include "supervisor/base/box.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"

// Prints the current view through one shared state, dbPr, whose two function pointers send all
// text either to the print job or to the pager's box. dbPrint fills dbPr, saves the view's
// position, runs the list, table or form print, then restores the view and clears the pointers.
// The list and table code writes through textOut and charOut and ends its lines with newLine,
// which counts rows and starts a new page near the bottom. That page break reprints the header
// from headerList, headerCount and headerWidths, so these must be set before the first newLine.
DbPrintState dbPr;

namespace {

// The values are read as a byte from the command stream, so they can't be renumbered freely. Only
// SUB_LIST and SUB_TABLE are followed by a field list.
enum : int { SUB_LIST = 0, SUB_TABLE = 1, SUB_VISIBLE = 2, SUB_VISIBLE_DATA = 3, SUB_RECORD = 4, SUB_WHOLE = 5,
             SUB_WHOLE_DATA = 6 };

// The field list the header is printed again from on a new page (count 0:
// the list form, whose header is one empty line).
const DbFieldRef* headerList;
int headerCount;
// Borrowed from dbPrintTable, which owns the array and clears this pointer before freeing it. With
// a headerCount of 0 it is never read.
int32_t* headerWidths;

int textOut(const char* s) { return dbPr.textOut ? dbPr.textOut(s) : 0; }
int charOut(int c) { return dbPr.charOut ? dbPr.charOut(c) : 0; }

// ---- The screen box

int pagerChar(int ch) {
  const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  const int colour = scrColorRoles[ROLE_PLEASING];
  // A negative row means that nothing has been shown yet, so the box is drawn by the first
  // character and a print without output leaves the screen alone. Rows count from the top of the
  // box, columns from the screen's edge.
  if (dbPr.scrRow < 0) {
    boxDraw(top, 1, bottom, scrScreenCols, colour, 0, 0);
    dbPr.scrRow = 2;
    dbPr.scrCol = 2;
  }
  // A form feed counts as a plain line end here, so a page break only moves the box on by one
  // line. An ordinary character that reaches the last column wraps first and is then drawn on the
  // new line, which keeps the right border whole.
  const bool lineEnd = ch == 10 || ch == 12 || ch == 13;
  if (lineEnd || dbPr.scrCol >= scrScreenCols) {
    ++dbPr.scrRow;
    dbPr.scrCol = 2;
  }
  // With the box on rows 2 to 22, pageRows is 19. Reaching row 19 scrolls the inside, rows 3 to
  // 21, up by one and writing goes on at row 18, which is screen row 20. The rectangle leaves out
  // the border so that it doesn't scroll along.
  if (dbPr.scrRow >= dbPr.pageRows) {
    const CellRect inside{static_cast<int16_t>(top + 1), 2, static_cast<int16_t>(bottom - 1),
                          static_cast<int16_t>(scrScreenCols - 1)};
    scrScrollUp(1, &inside, colour);
    dbPr.scrRow = bottom - top - 2;
    dbPr.scrCol = 2;
  }
  // Other control characters are dropped and take up no column.
  if (!lineEnd && static_cast<unsigned char>(ch) >= 32) {
    scrPutChar(static_cast<unsigned char>(ch), colour, top + dbPr.scrRow, dbPr.scrCol);
    ++dbPr.scrCol;
  }
  return 1;
}

int pagerText(const char* s) {
  for (; s && *s; ++s) pagerChar(static_cast<unsigned char>(*s));
  return 1;
}

int printerText(const char* s) { return prTextOut(s); }
int printerChar(int c) { return prCharOut(c); }

// ---- Pages and lines

void pageBreak() {
  // Rows restart before the header is printed because dbPrintHeader adds its own lines to the
  // count. The header writes its line ends with textOut and not newLine, so a break can't set off
  // another break.
  dbPr.rows = 1;
  dbPr.column = 1;
  charOut(12);
  dbPrintHeader(headerList, headerCount, headerWidths, &dbPr.rows);
}

void newLine() {
  textOut("\n");
  dbPr.column = 1;
  ++dbPr.rows;
  // Four rows at the foot stay free: with 60 rows to a page, the break comes when rows reaches 57.
  // dbPrintList uses the same limit, so the two must change together.
  if (dbPr.rows > dbPr.pageRows - 4) pageBreak();
}

// The width a field prints in: the stored size of text-class items, the
// display width of the others.
int fieldWidth(const DbFieldRef& f) {
  const int type = vwItemType(f.view, f.item);
  if (type == 1 || type == 2) return vwItemSize(f.view, f.item);
  return f.view->vw_items[f.item].vi_width;
}

DbViewTable* fieldTable(const DbFieldRef& f, bool expand) {
  // Null stands for both "no expansion" and "not a table column"; callers then print the field
  // once, as a plain value.
  if (!expand || !(f.view->vw_items[f.item].vi_flags & DB_ITEM_COLUMN)) return nullptr;
  return dbItemTable(f.view, f.item);
}

bool tableHasRecord(DbView* v, DbViewTable* t) {
  DbHandle* h = dbViewHandle(v, t->vt_fileslot);
  return h && !h->noRecord;
}

// The table's next live detail record of the same link key; none marks its
// handle as having no record.
bool tableNext(DbView* v, DbViewTable* t, uint8_t* key) {
  DbHandle* h = dbViewHandle(v, t->vt_fileslot);
  if (!h) return false;
  dbRelKeySelect(v, t);
  // The key must be the buffer that tableFirst filled for this same table, so a caller walking
  // several tables keeps one for each.
  const int32_t p = dbTableKeyStep(v, t, 1, 1, key);
  if (p > 0 && dbTableRecFetch(v, t, p, 0)) return true;
  h->noRecord = 1;
  return false;
}

// Every table of the view back on its first live detail record.
void tablesRewind(DbView* v) {
  for (int i = 0; i < v->vw_ntables; ++i) {
    DbViewTable* t = &v->vw_tables[i];
    DbHandle* h = dbViewHandle(v, t->vt_fileslot);
    if (!h) continue;
    // The key is only needed for the search and is dropped, so a new walk after the rewind has to
    // begin with tableFirst.
    uint8_t key[CT_KEY_BUF] = {};
    dbRelKeySelect(v, t);
    const int32_t p = dbTableFindMatch(v, t, 1, key);
    if (p > 0) dbTableRecFetch(v, t, p, 0);
    else h->noRecord = 1;
  }
}

// The first live detail record of a table, its key into key; false when none.
bool tableFirst(DbView* v, DbViewTable* t, uint8_t* key) {
  DbHandle* h = dbViewHandle(v, t->vt_fileslot);
  if (!h) return false;
  dbRelKeySelect(v, t);
  const int32_t p = dbTableFindMatch(v, t, 1, key);
  if (p > 0 && dbTableRecFetch(v, t, p, 0)) return true;
  h->noRecord = 1;
  return false;
}

// One label line: the indent, the item's name, ": " and the value; a value
// longer than the room wraps, every further line indented to the value.
void labelLine(const DbFieldRef& f, int indent) {
  const char* name = vwItemName(f.view, f.item);
  std::string prefix(static_cast<size_t>(indent), ' ');
  prefix += name ? name : "";
  prefix += ": ";
  textOut(prefix.c_str());
  dbPr.column += static_cast<int32_t>(prefix.size());
  const char* formatted = vwFormatItem(f.view, f.item, 0);
  std::string value = formatted ? formatted : "";
  // On a page 80 wide, the name "Address" at indent 5 makes a prefix of 14 and leaves room for 66.
  // A value of 65 characters goes out on one line, one of 66 is wrapped. The minimum of 1 keeps
  // the width valid when the prefix alone fills the page.
  const int room = std::max(1, dbPr.pageWidth - static_cast<int>(prefix.size()));
  if (static_cast<int>(value.size()) < room) {
    while (!value.empty() && value.back() == '~') value.pop_back();
    textOut(value.c_str());
    newLine();
    return;
  }
  const char* wrapped = vwWrapText(value.c_str(), room);
  std::string all = wrapped ? wrapped : value;
  const std::string pad(prefix.size(), ' ');
  size_t at = 0;
  // Each '~' ends a line: "ab~cd" prints "ab", then "cd" under it. The break below stops a final
  // '~' from adding an empty line, while an empty value still gets its one line from the first
  // round.
  for (int line = 0; at <= all.size(); ++line) {
    size_t end = all.find('~', at);
    if (end == std::string::npos) end = all.size();
    if (line > 0 && end == at && end == all.size()) break;
    if (line > 0) textOut(pad.c_str());
    textOut(all.substr(at, end - at).c_str());
    newLine();
    at = end + 1;
  }
}

// The fields of one record in the list form.
void listFields(DbView* v, const DbFieldRef* list, int count, bool expand) {
  for (int i = 0; i < count; ++i) {
    DbViewTable* t = fieldTable(list[i], expand);
    if (!t) {
      labelLine(list[i], 0);
      continue;
    }
    // Neighbouring fields of one table are taken as a run, so each detail record prints all its
    // fields together, followed by an empty line. Fields of the same table further down the list
    // form a run of their own and walk the table again.
    int last = i;
    while (last + 1 < count && fieldTable(list[last + 1], expand) == t) ++last;
    uint8_t key[CT_KEY_BUF] = {};
    bool more = tableFirst(v, t, key);
    while (more && tableHasRecord(v, t)) {
      for (int k = i; k <= last; ++k) labelLine(list[k], 5);
      newLine();
      more = tableNext(v, t, key);
    }
    // The walk left the table without a record; later fields and runs need it back on its first
    // one.
    tablesRewind(v);
    i = last;
  }
}

bool anyTableField(const DbFieldRef* list, int count) {
  for (int i = 0; i < count; ++i)
    if (list[i].view->vw_items[list[i].item].vi_flags & DB_ITEM_COLUMN) return true;
  return false;
}

void endPage() {
  if (!dbPr.screen) moduleHooks.printer(PRQ_END_PAGE, nullptr);
}

// One row of the table form: a line a record, or a line a detail record
// when the row's tables are expanded.
void tableRow(DbView* v, const DbFieldRef* list, int count, const int32_t* widths, bool expand) {
  std::vector<DbViewTable*> moved;
  std::vector<std::vector<uint8_t>> keys;
  bool group = false;
  for (int pass = 0;; ++pass) {
    group = false;
    for (int i = 0; i < count; ++i) {
      // The sign only marks a column that starts a line, so the size is used without it.
      const int w = std::min(std::abs(widths[i]), static_cast<int32_t>(DB_PRINT_TEXT_MAX));
      DbViewTable* t = fieldTable(list[i], expand);
      std::string text;
      if (t) group = true;
      // Plain fields show their value on the first pass only and are blank on the lines of further
      // detail records. A table that has run out is blank too, while longer ones go on.
      if ((t && !tableHasRecord(v, t)) || (pass > 0 && !t)) {
        text.assign(static_cast<size_t>(w), ' ');
      } else {
        const char* s = vwFormatItem(list[i].view, list[i].item, w);
        text = s ? s : "";
        // A cell has one line, so the value is cut at its first line mark, then cut or padded to
        // the exact width to keep the columns aligned.
        const size_t tilde = text.find('~');
        if (tilde != std::string::npos) text.resize(tilde);
        if (static_cast<int>(text.size()) > w) text.resize(static_cast<size_t>(w));
        if (static_cast<int>(text.size()) < w) text.append(static_cast<size_t>(w) - text.size(), ' ');
      }
      // The first column's width is negative, so each pass starts its own line. This may break the
      // page, in which case the header goes out before the cell.
      if (widths[i] < 0) newLine();
      text += ' ';
      textOut(text.c_str());
      dbPr.column += std::abs(widths[i]) + 1;
    }
    if (!group) break;
    // The tables of the row step on; the row repeats while one moved.
    if (pass == 0) {
      for (int i = 0; i < count; ++i) {
        DbViewTable* t = fieldTable(list[i], expand);
        // Each table is entered once even if several fields use it; otherwise it would step more
        // than once a line and skip records.
        if (t && std::find(moved.begin(), moved.end(), t) == moved.end()) {
          moved.push_back(t);
          keys.emplace_back(CT_KEY_BUF, 0);
          // The first record is already printed; it is looked up again to get the key from which
          // tableNext steps.
          if (tableHasRecord(v, t)) tableFirst(v, t, keys.back().data());
        }
      }
    }
    bool any = false;
    // All tables step side by side, and the row repeats while at least one moved. Tables with 3
    // and 1 detail records give 3 lines, the second table's cells being blank on the last two.
    for (size_t k = 0; k < moved.size(); ++k)
      if (tableHasRecord(v, moved[k]) && tableNext(v, moved[k], keys[k].data())) any = true;
    if (!any) break;
  }
  if (group && v->vw_ntables) {
    newLine();
    tablesRewind(v);
  }
}

void freeAll(DbFieldRef** list, int32_t** widths) {
  memFree(list);
  memFree(widths);
}

}  // namespace

// ---- The header of the table form

void dbPrintHeader(const DbFieldRef* list, int count, int32_t* widths, int32_t* rows) {
  dbPr.column = 1;
  int widest = 0;
  for (int i = 0; i < count; ++i) {
    const char* name = vwItemName(list[i].view, list[i].item);
    if (!name) name = "";
    const int len = static_cast<int>(std::strlen(name));
    if (dbPr.column > dbPr.pageWidth) {
      textOut("\n");
      dbPr.column = 1;
    }
    int w = std::max(fieldWidth(list[i]), len);
    // A column that doesn't fit is narrowed to the rest of the line, not moved down. On a page 80
    // wide, fields of 30, 40 and 20 start at columns 1, 32 and 73, so the third gets 8 and the
    // widths are -30, 40 and 8. The next field then starts a new line.
    if (dbPr.column + w - 1 > dbPr.pageWidth) w = dbPr.column == 1 ? dbPr.pageWidth : dbPr.pageWidth - dbPr.column + 1;
    w = std::max(w, 1);
    if (dbPr.column == 1) {
      widths[i] = -w;
      textOut("\n");
    } else {
      widths[i] = w;
    }
    std::string cell(static_cast<size_t>(w), ' ');
    const int shown = std::min(len, w);
    // This format bit sets the name at the right end of its cell: 5 letters in a width of 8 start
    // at offset 3. Names longer than the cell are cut.
    const bool right = vwItemNumFormat(list[i].view, list[i].item) & 0x8000;
    std::memcpy(&cell[static_cast<size_t>(right ? w - shown : 0)], name, static_cast<size_t>(shown));
    textOut(cell.c_str());
    dbPr.column += w;
    widest = std::max(widest, dbPr.column - 1);
    if (dbPr.column <= dbPr.pageWidth) {
      textOut(" ");
      ++dbPr.column;
    }
  }
  textOut("\n");
  ++*rows;
  // Without fields nothing was measured, so the list form gets no rule under its empty line.
  if (widest) {
    textOut(std::string(static_cast<size_t>(widest), '-').c_str());
    textOut("\n");
  }
  ++*rows;
  dbPr.column = 1;
}

// ---- The list and table forms

int dbPrintList(int32_t first, int32_t last, const DbFieldRef* list, int count) {
  DbView* v = dbCurView;
  headerList = list;
  headerCount = 0;
  dbPr.rows = 0;
  // The first record is not sought by number: the loop below only counts and steps by 1. Callers
  // pass either the whole order or the current ordinal twice, and in the second case the skip of 0
  // keeps the view where it is.
  if (v->vw_nfiles) {
    if (first == last) dbRecSkip(v, 0, 0, 0);
    else dbRecRefresh(v, 0);
  }
  int height = 1;
  // An estimate of the lines one record needs: on a page 80 wide, fields of 20 and 200 take 1 and
  // 3 lines, so height is 5. Labels and repeated detail records are not counted.
  for (int i = 0; i < count; ++i) height += fieldWidth(list[i]) / std::max(dbPr.pageWidth, 1) + 1;
  const bool expand = !(v->vw_flags & DB_VIEW_TABLE_MODE) && anyTableField(list, count);
  if (last > first && dbPr.screen) dbPrintPauseLine();
  int result = 1;
  for (int32_t j = first; j <= last; ++j) {
    if (!dbPr.screen && msgAskAbort()) {
      result = 0;
      break;
    }
    // A record that would not fit starts on a new page. The first one is exempt, so a very tall
    // record doesn't leave an empty page in front.
    if (dbPr.rows + height > dbPr.pageRows - 4 && j > first) {
      charOut(12);
      dbPr.rows = 1;
    }
    DbHandle* h = dbCurHandle;
    if (h && h->curBuf && !h->noRecord) {
      char caption[200];
      const int yes = askStdLetters[0] ? askStdLetters[0] : 'Y';
      const int no = askStdLetters[1] ? askStdLetters[1] : 'N';
      const int letter = std::toupper(h->curBuf->live ? yes : no);
      // The message text is itself the format, so any wording must take a long and then a
      // character, in that order. Live record 12 gives "12 Y" unless askStdLetters supplies
      // another letter.
      std::snprintf(caption, sizeof caption, msgGetText(DBM_PRINT_CAPTION, nullptr),
                    static_cast<long>(h->curBuf->recNumber), letter);
      textOut(caption);
    }
    newLine();
    listFields(v, list, count, expand);
    newLine();
    if (first == last) break;
    // Running out of records is a normal end and leaves the result at 1; only a stop by the user
    // gives 0.
    if (!dbRecSkipSync(v, 1, 0, 0)) break;
    if (dbPr.screen && !dbPrintPace()) {
      result = 0;
      break;
    }
  }
  endPage();
  return result;
}

int dbPrintTable(const DbFieldRef* list, int count) {
  DbView* v = dbCurView;
  auto* widths = static_cast<int32_t*>(memAllocZero(sizeof(int32_t) * static_cast<size_t>(std::max(count, 1))));
  if (!widths) return 0;
  // Set before any output, since a row's first newLine may already break the page and need them.
  headerList = list;
  headerCount = count;
  headerWidths = widths;
  dbPr.rows = 1;
  dbPr.column = 1;
  dbPrintHeader(list, count, widths, &dbPr.rows);
  if (v->vw_nfiles) dbRecRefresh(v, 0);
  if (dbPr.screen) dbPrintPauseLine();
  const bool expand = v->vw_ntables && !(v->vw_flags & DB_VIEW_TABLE_MODE);
  int result = 1;
  for (;;) {
    tableRow(v, list, count, widths, expand);
    if (!dbPr.screen && msgAskAbort()) {
      result = 0;
      break;
    }
    if (!dbRecSkipSync(v, 1, 0, 0)) break;
    if (dbPr.screen && !dbPrintPace()) {
      result = 0;
      break;
    }
  }
  endPage();
  // Cleared before the array is freed, so no later page break can reach it.
  headerWidths = nullptr;
  headerCount = 0;
  memFree(&widths);
  return result;
}

int dbPrintPageSetup() {
  // Works on a copy, so the user's paper preference keeps its own orientation and custom setting.
  PaperRec p = prefPaper;
  p.pp_orient = PAPER_PORTRAIT;
  p.pp_custom = 0;
  return prPaperToDots(&p) == 0;
}

// ---- The command

int dbPrint(int) {
  DbView* v = dbCurView;
  if (!v || v->vw_npos <= 0 || v->vw_nitems <= 0) {
    msgError(DBM_PRINT_NO_ITEMS);
    return 0;
  }
  const int sub = byteNext();
  // The two visible-form prints are let through with no records in the order; all others need at
  // least one.
  if (sub != SUB_VISIBLE && sub != SUB_VISIBLE_DATA && v->vw_order.count <= 0) {
    msgError(DBM_NO_RECORD);
    return 0;
  }
  dbPr = DbPrintState{};
  // The size of the screen box is the default; a print job replaces it below when it reports its
  // own lines and columns.
  dbPr.pageRows = ScreenLayout[LAY_LAST_ROW] - ScreenLayout[LAY_FIRST_ROW] - 1;
  dbPr.pageWidth = scrScreenCols - 1;
  dbPr.textOut = printerText;
  dbPr.charOut = printerChar;
  DbFieldRef* list = nullptr;
  int32_t* widths = nullptr;
  int count = 0;
  if (sub == SUB_LIST || sub == SUB_TABLE) {
    char text[256];
    nstrncpy(text, prmText(), sizeof text - 1);
    text[sizeof text - 1] = 0;
    const uint8_t* at = cmdCursor;  // the name scanner shares the command cursor
    count = text[0] ? dbParseFieldRefs(text, &list, 0) : 0;
    cmdCursor = at;
    if (count <= 0 || !list) {
      memFree(&list);
      msgError(DBM_NOT_FIELD_LIST);
      return 0;
    }
    widths = static_cast<int32_t*>(memAllocZero(sizeof(int32_t) * static_cast<size_t>(count)));
    if (!widths) {
      freeAll(&list, &widths);
      msgError(DBM_NO_MEMORY);
      return 0;
    }
    // The byte after the list chooses the screen (0); it stays in the stream.
    if (cmdCursor && *cmdCursor == 0) {
      dbPr.screen = 1;
      dbPr.scrRow = -1;
      dbPr.textOut = pagerText;
      dbPr.charOut = pagerChar;
      superRepaint = 1;
      dbPrintPause = DB_PAUSE_START;
    }
  }
  DbViewSave save{};
  if (!vwSavePos(v, &save)) {
    freeAll(&list, &widths);
    return 0;
  }
  if (!dbPr.screen) {
    const bool opened = prJobOpenText(nullptr) >= 0;
    if (!opened || !dbPrintPageSetup()) {
      if (opened) prJobClose();
      // Nothing has moved the view yet, so the saved position is only freed, not restored.
      vwFreePos(&save);
      freeAll(&list, &widths);
      return 0;
    }
    msgInfo(DBM_PRINTING);
    if (prTextLinesPerPage > 0) dbPr.pageRows = prTextLinesPerPage;
    if (prTextColumns > 0) dbPr.pageWidth = prTextColumns;
  }
  const bool tableMode = v->vw_flags & DB_VIEW_TABLE_MODE;
  switch (sub) {
    case SUB_LIST: dbPrintList(1, v->vw_order.count, list, count); break;
    case SUB_TABLE: dbPrintTable(list, count); break;
    case SUB_VISIBLE: dbPrintForm(0, 1); break;
    case SUB_VISIBLE_DATA: dbPrintForm(0, 0); break;
    case SUB_WHOLE:
    case SUB_WHOLE_DATA:
      // In table mode the whole-form prints become a list of the current record's items.
      if (!tableMode) {
        dbPrintForm(1, sub == SUB_WHOLE);
        break;
      }
      [[fallthrough]];
    case SUB_RECORD: {
      const int n = v->vw_nitems;
      // The list is still null here, as only SUB_LIST and SUB_TABLE parse one, so nothing is lost
      // by the assignment; freeAll releases it at the end.
      list = static_cast<DbFieldRef*>(memAllocZero(sizeof(DbFieldRef) * static_cast<size_t>(n)));
      if (!list) {
        msgError(DBM_NO_MEMORY);
        break;
      }
      for (int i = 0; i < n; ++i) list[i] = DbFieldRef{v, static_cast<int16_t>(i)};
      const int32_t here = v->vw_order.ordinal;
      dbPrintList(here, here, list, n);
      break;
    }
    default: break;
  }
  vwRestorePos(v, &save);
  if (dbPr.screen) {
    // The box stays up until a key is pressed, because the output would otherwise vanish with the
    // end of the command.
    msgInfo(DBM_PAUSED);
    scrClearRows(uiPromptRow(), uiPromptRow());
    keyGet();
  } else {
    prJobClose();
  }
  freeAll(&list, &widths);
  dbPr.textOut = nullptr;
  dbPr.charOut = nullptr;
  // Also returned after a stop by the user: the results of dbPrintList and dbPrintTable are not
  // passed on.
  return 1;
}
