// Paints the current option sheet into its framed window: labels, values and
// choices down the branch path, the cursor marker, and scrolling as the cursor
// moves by lines. Painting works on pushed copies of the sheet and never moves
// the caller's cursor; with painting off nothing reaches the screen.
#include <cstdio>
#include <cstring>

#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/opsheet.h"

namespace {
// An empty first byte means the marker is not built yet; opMarkerPlace then builds it on first
// use. opMarkerErase writes two blanks over it, so the marker must stay two cells wide.
char opMarker[3];  // double line and pointer, from the graphic character table

int opPleasing() { return scrColorRoles[ROLE_PLEASING]; }
int opInvPleasing() { return scrColorRoles[ROLE_INV_PLEASING]; }

// A choice list that may hold more than one selection (-1: no limit) marks
// its current choice in a column of its own.
bool opManyChoices(const OpDesc* d) { return d->od_max == -1 || d->od_max > 1; }

// Blanks from col to the window's right edge.
void opClearTo(int row, int col) {
  // Nothing is painted when painting is off, when the column lies past the right edge or when the
  // row is above the screen, so callers can pass the column opPutText returned without testing it.
  // With the right edge at 78, column 70 gives 9 blanks and column 79 gives none.
  OpSheet* s = opS();
  if (!s->os_drawOn || col > s->os_right || row < 1) return;
  char buf[300];
  int n = s->os_right - col + 1;
  if (n > static_cast<int>(sizeof buf) - 1) n = sizeof buf - 1;
  memset(buf, ' ', n);
  buf[n] = 0;
  scrPutString(buf, opPleasing(), row, col);
}

// The label's line `line` (from 1) and the line count.
int opLabelLine(const char* label, int line, char* out, int cap) {
  int count = 1;
  const char* p = label ? label : "";
  const char* start = p;
  int cur = 1;
  for (const char* q = p; *q; ++q)
    if (*q == '\n') ++count;
  for (const char* q = p;; ++q) {
    if (*q == '\n' || !*q) {
      if (cur == line && out) {
        int n = static_cast<int>(q - start);
        if (n > cap - 1) n = cap - 1;
        memcpy(out, start, n);
        out[n] = 0;
      }
      if (!*q) break;
      ++cur;
      start = q + 1;
    }
  }
  return label ? count : 0;
}

// A printf format with one conversion that fits the kind, rebuilt without
// length modifiers; false when the format cannot be used safely.
bool opSafeFormat(const char* f, int kind, char* out, int cap) {
  // Formats come from the description file, so each one is rebuilt to match the int, double or
  // string that opValueFormat passes. "%5ld" for a long becomes "%5d", because the value goes in
  // as an int. "%d %d" is refused, as only one argument is supplied, and so is a "*" width, which
  // would read an argument that was never passed.
  int n = 0, conv = 0;
  for (const char* p = f; *p; ++p) {
    // Room is kept for two more characters and the terminator, enough for the "%%" pair copied in
    // one go.
    if (n >= cap - 2) return false;
    if (*p != '%') {
      out[n++] = *p;
      continue;
    }
    if (p[1] == '%') {
      out[n++] = '%';
      out[n++] = '%';
      ++p;
      continue;
    }
    if (conv++) return false;
    out[n++] = '%';
    ++p;
    while (*p && strchr("-+ #0", *p) && n < cap - 2) out[n++] = *p++;
    while (*p >= '0' && *p <= '9' && n < cap - 2) out[n++] = *p++;
    if (*p == '.') {
      out[n++] = *p++;
      while (*p >= '0' && *p <= '9' && n < cap - 2) out[n++] = *p++;
    }
    while (*p == 'l' || *p == 'h' || *p == 'L') ++p;
    // The end of the string has to be ruled out before the strchr below, which would find the
    // terminating zero in the list and accept a format that stops in mid-conversion.
    if (!*p || n >= cap - 2) return false;
    const char* ok = kind == OPK_DOUBLE ? "feEgG" : kind == OPK_STRING ? "s" : "diuxXoc";
    if (!strchr(ok, *p)) return false;
    out[n++] = *p;
  }
  out[n] = 0;
  // Text without any conversion is refused as well, so a value either shows itself or shows
  // nothing.
  return conv == 1;
}
}  // namespace

// Writes text at a column and returns the column after it, also when painting is off or the row is
// above the screen, so a chain of calls keeps its positions. Text is cut at the right edge: with
// the edge at 78, a padded "abcd" at column 76 shows " ab" and returns 79, and further calls from
// there write nothing and return 79 again.
int opPutText(int padded, const char* text, int colour, int row, int col) {
  OpSheet* s = opS();
  if (col > s->os_right) return col;
  char buf[300];
  int n = snprintf(buf, sizeof buf, padded ? " %s " : "%s", text ? text : "");
  if (n < 0) return col;
  // snprintf returns the length the full text would have had, so the count is brought back to what
  // the buffer holds before it is used as an index.
  if (n > static_cast<int>(sizeof buf) - 1) n = sizeof buf - 1;
  int room = s->os_right - col + 1;
  if (n > room) n = room;
  buf[n] = 0;
  if (s->os_drawOn && row >= 1) scrPutString(buf, colour, row, col);
  return col + n;
}

long opEmptyStub(long x) { return x; }

// Formats one value by the current item's descriptor, so that item must be the value's owner. The
// output buffer needs 256 bytes. A null value or a refused format leaves an empty string. Numbers
// are copied out with memcpy, so the value may sit at an unaligned address.
void opValueFormat(char* out, const void* value) {
  OpItem* it = opS()->os_cur;
  const OpDesc* d = it->oi_desc;
  char f[64];
  out[0] = 0;
  if (!value || !opSafeFormat(d->od_format, d->od_kind, f, sizeof f)) return;
  const auto* v = static_cast<const uint8_t*>(value);
  switch (d->od_kind) {
    case OPK_CHAR: snprintf(out, 256, f, static_cast<int>(*v)); break;
    case OPK_SHORT: { int16_t x; memcpy(&x, v, 2); snprintf(out, 256, f, static_cast<int>(x)); break; }
    case OPK_USHORT: { uint16_t x; memcpy(&x, v, 2); snprintf(out, 256, f, static_cast<int>(x)); break; }
    case OPK_LONG: { int32_t x; memcpy(&x, v, 4); snprintf(out, 256, f, static_cast<int>(x)); break; }
    case OPK_STRING: snprintf(out, 256, f, reinterpret_cast<const char*>(v)); break;
    case OPK_DOUBLE: {
      double x;
      memcpy(&x, v, 8);
      snprintf(out, 256, f, x);
      opUp.decimalLocal(out);
      break;
    }
    default: break;
  }
}

// Counts the screen rows of the current item and stores its label rows and the width of the last
// label line, which opItemDraw and opMarkerPlace rely on. The value begins on the last label line,
// so only further value lines add rows: a two-line label with four vertical choices takes 2 + 3 =
// 5 rows.
int opItemRows() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  const OpDesc* d = it->oi_desc;
  if (!d) return 0;
  char last[256];
  int lines = opLabelLine(d->od_label, 0, nullptr, 0);
  if (lines) opLabelLine(d->od_label, lines, last, sizeof last);
  else last[0] = 0;
  it->oi_labelWidth = static_cast<uint8_t>(strlen(last) > 255 ? 255 : strlen(last));
  // Hidden items count 0 rows, which makes cursor moves by line pass over them.
  if ((d->od_flags & ODF_HIDDEN) || (it->oi_flags & OIF_HIDDEN)) {
    it->oi_labelRows = static_cast<uint8_t>(lines < 1 ? 1 : lines);
    return 0;
  }
  // A group line without a label takes no row at all, while an ordinary item without one still
  // takes a row for its value.
  if (opIsGroup(it)) {
    it->oi_labelRows = static_cast<uint8_t>(lines);
    return lines;
  }
  if (lines < 1) lines = 1;
  it->oi_labelRows = static_cast<uint8_t>(lines);
  int rows = lines;
  if (opIsChoiceKind(d->od_kind)) {
    if ((d->od_flags & ODF_VERT) && d->od_choiceCount > 1) rows += d->od_choiceCount - 1;
    if ((d->od_flags & ODF_WRAP) && it->oi_choices) {
      // Counted from where the painter puts the value: after the last label line.
      int c0 = s->os_left + s->os_indent + it->oi_labelWidth;
      int col = c0;
      int extra = opManyChoices(d) ? 1 : 0;
      for (int k = 0; k < d->od_choiceCount; ++k) {
        int t = static_cast<int>(strlen(it->oi_choices[k].oc_text));
        // A choice whose last cell would reach the right edge moves to a new row. With the value
        // column at 10, the edge at 30, no mark column and three 8-letter texts, the second ends
        // at 29 and stays, while the third starts a second row. This test and the one in
        // opDrawChoices must change together.
        if (!(col + t + 1 + extra < s->os_right)) {
          ++rows;
          col = c0;
        }
        col += t + 2 + extra;
      }
    }
  } else if (opIsList(d) && (d->od_flags & ODF_VERT) && it->oi_count > 1) {
    rows += it->oi_count - 1;
  }
  // The item keeps its row count in one byte.
  return rows > 255 ? 255 : rows;
}

// Gives the columns the current item occupies inside a row group, from which opSheetDraw places
// the next item and opValueColumn finds the cursor column. Items that are hidden or have no rows
// count 0, so they leave no gap.
int opItemWidth() {
  OpItem* it = opS()->os_cur;
  const OpDesc* d = it->oi_desc;
  if (!d || (d->od_flags & ODF_HIDDEN) || (it->oi_flags & OIF_HIDDEN) || !it->oi_rows) return 0;
  int w = it->oi_labelWidth;
  if (opIsGroup(it)) return w;
  if (d->od_kind == OPK_CHOICES && it->oi_choices) {
    int n = (d->od_flags & ODF_VERT) ? (d->od_choiceCount ? 1 : 0) : d->od_choiceCount;
    for (int k = 0; k < n; ++k) w += static_cast<int>(strlen(it->oi_choices[k].oc_text)) + 3;
    return n ? w - 1 : w;
  }
  // The 5 extra cells are the two brackets, the blank on each side of the text and one blank
  // before the next item.
  if (d->od_kind == OPK_CHOICE && it->oi_choices && it->oi_index < d->od_choiceCount)
    return w + static_cast<int>(strlen(it->oi_choices[it->oi_index].oc_text)) + 5;
  if (d->od_kind >= OPK_CHAR && d->od_format[0]) {
    if (it->oi_flags & OIF_NOVALUE) return w + 3;
    int n = opIsList(d) ? it->oi_count : 1;
    // Values of a vertical list stand below each other, so only the first one counts towards the
    // width.
    if (opIsList(d) && (d->od_flags & ODF_VERT) && n > 1) n = 1;
    uint8_t* base = opValueAddr(it);
    for (int k = 0; k < n; ++k) {
      char out[256];
      const void* v = d->od_kind == OPK_STRING ? static_cast<const void*>(opStringAt(it, opIsList(d) ? k : 0))
                                               : static_cast<const void*>(base ? base + k * opKindElemSize(d) : nullptr);
      opValueFormat(out, v);
      // A padded value takes two blanks plus one separating cell; a yes/no value is painted
      // without padding and needs only the separator.
      w += static_cast<int>(strlen(out)) + ((d->od_flags & ODF_YESNO) ? 1 : 3);
    }
  }
  return w;
}

// Sets the column base for the cursor: the window's left edge plus the indent, less 3, plus the
// widths of the items before this one in its row. opMarkerPlace adds the 3 back. With left 2,
// indent 1 and earlier items 12 and 8 wide, the result is 0 + 20 = 20. The first item of a row,
// and items outside row groups, keep the plain base.
void opValueColumn() {
  OpSheet* s = opS();
  s->os_valueCol = static_cast<int16_t>(s->os_left + s->os_indent - 3);
  OpItem* it = s->os_cur;
  if (!it || opIsGroup(it) || !opInRowGroup() || opRowFirst() || !opSheetPush()) return;
  int add = 0;
  while (!opRowFirst() && opItemPrev()) add += opItemWidth();
  // The walk to the row's start ran on a pushed copy; popping with undo brings the cursor back to
  // the item being measured. The sheet pointer must then be read again, because push and pop
  // replace the record behind the variable.
  opSheetPop(1);
  s = opS();
  s->os_valueCol = static_cast<int16_t>(s->os_valueCol + add);
}

namespace {
int opDrawChoices(OpItem* it, int row0, int firstLine, int lastLine, int vc) {
  OpSheet* s = opS();
  const OpDesc* d = it->oi_desc;
  int valueLine = it->oi_labelRows;
  auto vis = [&](int line) { return line >= firstLine && line <= lastLine; };
  auto rowOf = [&](int line) { return row0 + line - firstLine; };
  bool extra = d->od_kind == OPK_CHOICE || opManyChoices(d);
  int line = valueLine;
  int col = vc;
  // A single choice shows only its current entry in brackets, such as "[ Left ]", whatever its
  // layout flags say.
  if (d->od_kind == OPK_CHOICE) {
    if (vis(line) && it->oi_index < d->od_choiceCount) {
      col = opPutText(0, "[", opPleasing(), rowOf(line), col);
      col = opPutText(1, it->oi_choices[it->oi_index].oc_text, opInvPleasing(), rowOf(line), col);
      col = opPutText(0, "]", opPleasing(), rowOf(line), col);
      opClearTo(rowOf(line), col);
    }
    return line;
  }
  int first = 0;
  int count = d->od_choiceCount;
  auto len = [&](int k) { return static_cast<int>(strlen(it->oi_choices[k].oc_text)); };
  if (d->od_flags & ODF_SCROLL) {
    // The first choice shown moves right until the current one fits, with
    // room for "..." before and "... " at the right edge where they show.
    int room = s->os_right - vc + 1;
    // Counts each choice as its text plus 3 cells, and adds 3 for the leading "..." once choices
    // are skipped on the left.
    auto span = [&](int from, int to) {
      int w = from > 0 ? 3 : 0;
      for (int k = from; k <= to; ++k) w += len(k) + 3;
      return w;
    };
    // For scrolled choices oi_capacity remembers the first one shown, so the row does not jump
    // between repaints. It is capped at the current choice, which would otherwise vanish on the
    // left. With room for 30 cells, six 7-letter texts and index 3, first goes from 0 to 2: 40 and
    // 33 exceed 26, then 3 + 20 = 23 fits.
    first = it->oi_capacity < it->oi_index ? it->oi_capacity : it->oi_index;
    while (first < it->oi_index && span(first, count - 1) > room && span(first, it->oi_index) > room - 4) ++first;
    it->oi_capacity = static_cast<uint8_t>(first);
    if (first > 0 && vis(line)) col = opPutText(0, "...", opPleasing(), rowOf(line), col);
  }
  for (int k = first; k < count; ++k) {
    const OpChoice* c = &it->oi_choices[k];
    int t = len(k);
    int w = t + 2 + (extra ? 1 : 0);
    if (d->od_flags & ODF_VERT) {
      if (k > 0) {
        if (vis(line)) opClearTo(rowOf(line), col);
        ++line;
        col = vc;
        if (vis(line)) opClearTo(rowOf(line), s->os_left);  // nothing left of the value stays
      }
    } else if ((d->od_flags & ODF_WRAP) && col + w - 1 >= s->os_right) {
      // The same test as the item's row count: a choice reaching the right
      // edge starts a new row at the value column.
      if (vis(line)) opClearTo(rowOf(line), col);
      ++line;
      col = vc;
      if (vis(line)) opClearTo(rowOf(line), s->os_left + 2);
    } else if ((d->od_flags & ODF_SCROLL) && k != it->oi_index) {
      int rest = 0;
      for (int j = k; j < count; ++j) rest += len(j) + 2 + (extra ? 1 : 0);
      // Painting stops when the remaining choices do not all fit and this one would run into the
      // last four cells, which are kept for "... ". With the edge at 78, a choice must end by
      // column 74 unless everything left fits by 78. The current choice is exempt, so it is not
      // replaced by the dots.
      if (col + rest - 1 > s->os_right && col + w - 1 > s->os_right - 4) {
        if (vis(line)) {
          opClearTo(rowOf(line), col);
          opPutText(0, "... ", opPleasing(), rowOf(line), s->os_right - 3);
        }
        return line;
      }
    }
    if (!vis(line)) continue;
    // The ">" shows where the cursor is and the inverse colour shows what is selected; with
    // several selections allowed the two can differ.
    if (extra) col = opPutText(0, k == it->oi_index ? ">" : " ", opPleasing(), rowOf(line), col);
    col = opPutText(1, c->oc_text, (c->oc_value & OPC_SELECTED) ? opInvPleasing() : opPleasing(), rowOf(line), col);
  }
  if (vis(line)) opClearTo(rowOf(line), col);
  return line;
}
}  // namespace

int opItemDraw(int row, int firstLine, int lastLine) {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  const OpDesc* d = it->oi_desc;
  if (!d || (d->od_flags & ODF_HIDDEN) || (it->oi_flags & OIF_HIDDEN)) return row;
  if (lastLine > it->oi_rows) lastLine = it->oi_rows;
  if (firstLine < 1) firstLine = 1;
  if (lastLine < firstLine) return row;
  auto vis = [&](int line) { return line >= firstLine && line <= lastLine; };
  auto rowOf = [&](int line) { return row + line - firstLine; };
  int c = s->os_drawCol;
  int labelLines = opLabelLine(d->od_label, 0, nullptr, 0);
  for (int i = 1; i <= labelLines; ++i) {
    if (!vis(i)) continue;
    char text[256];
    opLabelLine(d->od_label, i, text, sizeof text);
    int end = opPutText(0, text, opPleasing(), rowOf(i), c);
    // The last label line of an ordinary item is not cleared here, because its value follows on
    // the same row and clears the rest itself. Group lines carry no value, so they clear every
    // line.
    if (i < labelLines || opIsGroup(it)) opClearTo(rowOf(i), end);
  }
  if (opIsGroup(it)) return row + (lastLine - firstLine + 1);
  int valueLine = it->oi_labelRows;
  int vc = c + (labelLines ? it->oi_labelWidth : 0);
  if (opIsChoiceKind(d->od_kind) && it->oi_choices) {
    opDrawChoices(it, row, firstLine, lastLine, vc);
  } else if (d->od_kind >= OPK_CHAR && d->od_format[0] && !(it->oi_flags & OIF_NOVALUE)) {
    int n = opIsList(d) ? it->oi_count : 1;
    uint8_t* base = opValueAddr(it);
    int col = vc, line = valueLine;
    bool vert = opIsList(d) && (d->od_flags & ODF_VERT);
    for (int k = 0; k < n; ++k) {
      if (vert && k > 0) {
        if (vis(line)) opClearTo(rowOf(line), col);
        // The line advances before the visibility test, so values scrolled off the top still count
        // and the visible ones land on their own rows.
        ++line;
        col = vc;
        if (vis(line)) opClearTo(rowOf(line), s->os_left);
      } else if (k > 0 && vis(line)) {
        // The blank between two values is painted: a skipped cell would keep
        // whatever a longer row left there.
        col = opPutText(0, " ", opPleasing(), rowOf(line), col);
      } else if (k > 0) {
        col += 1;
      }
      if (!vis(line)) continue;
      char out[256];
      const void* v = d->od_kind == OPK_STRING ? static_cast<const void*>(opStringAt(it, opIsList(d) ? k : 0))
                                               : static_cast<const void*>(base ? base + k * opKindElemSize(d) : nullptr);
      opValueFormat(out, v);
      col = opPutText(!(d->od_flags & ODF_YESNO), out, opInvPleasing(), rowOf(line), col);
    }
    if (vis(line)) opClearTo(rowOf(line), col);
  } else if (vis(valueLine)) {
    char text[256] = "";
    if (labelLines) opLabelLine(d->od_label, valueLine, text, sizeof text);
    // An item with no value to show still clears the rest of its row, or an older value would stay
    // behind the label.
    opClearTo(rowOf(valueLine), c + static_cast<int>(strlen(text)));
  }
  return row + (lastLine - firstLine + 1);
}

// Repaints the rows from os_top to os_bottom. On a pushed copy it walks from the cursor to the
// item on the top row, paints downwards and blanks what is left, then pops with undo. Nothing
// happens while painting is off or a relayout is pending, and a sheet without a current item just
// gets a blank window.
void opSheetDraw() {
  OpSheet* s = opS();
  if (!s->os_drawOn || s->os_relayout || !s->os_cur) {
    if (s->os_drawOn && !s->os_relayout && !s->os_cur)
      for (int r = s->os_top; r <= s->os_bottom; ++r) opClearTo(r, s->os_left);
    return;
  }
  int cursorRow = s->os_row;
  if (!opSheetPush()) return;
  s = opS();
  // With the cursor already on the top row, opCursorLines would be asked to move 0 lines and stay
  // put, so the items to the left in the same row would not be painted. Stepping back to the row's
  // first item covers that case.
  if (s->os_row == s->os_top && opInRowGroup() && !opIsGroup(s->os_cur)) {
    while (!opRowFirst() && opItemPrev()) {
    }
  } else {
    // Painting must be off during this move: opCursorLines would otherwise scroll the screen and
    // call back into this function through opRowsDraw.
    s->os_drawOn = 0;
    opCursorLines(s->os_top - s->os_row);
    s = opS();
    s->os_drawOn = 1;
  }
  s = opS();
  s->os_drawCol = static_cast<int16_t>(s->os_left + s->os_indent);
  int row = s->os_top;
  while (row <= s->os_bottom) {
    s = opS();
    OpItem* it = s->os_cur;
    int first = s->os_itemLine < 1 ? 1 : s->os_itemLine;
    // Offers the item all rows left in the window; opItemDraw cuts this to the lines it has.
    int last = first + (s->os_bottom - row);
    int next = row;
    bool shown = it->oi_rows && !(it->oi_flags & OIF_HIDDEN) && !(it->oi_desc->od_flags & ODF_HIDDEN);
    if (shown) next = opItemDraw(row, first, last);
    bool inRow = opInRowGroup() && !opIsGroup(it);
    bool rowLast = !inRow || opRowLast();
    // The width has to be taken before opItemNext, since opItemWidth measures whichever item is
    // current.
    int width = opItemWidth();
    if (!opItemNext()) {
      row = next;
      break;
    }
    s = opS();
    if (rowLast || (s->os_cur->oi_flags & OIF_START)) {
      s->os_drawCol = static_cast<int16_t>(s->os_left + s->os_indent);
      row = next;
    } else {
      s->os_drawCol = static_cast<int16_t>(s->os_drawCol + width);
      // The next item in the row starts on the last row this one painted, so their values line up:
      // an item on rows 5 and 6 returns 7 and its neighbour begins at row 6.
      row = shown ? next - 1 : row;
    }
  }
  for (s = opS(); row <= s->os_bottom; ++row) opClearTo(row, s->os_left);
  opSheetPop(1);
  opS()->os_row = static_cast<int16_t>(cursorRow);
}

// Repaints part of the window by narrowing os_top and os_bottom around opSheetDraw and restoring
// them afterwards. The range is cut to the window and the screen layout: for a window on rows 3 to
// 20, a request for 1 to 5 paints 3 to 5. An empty range does nothing.
void opRowsDraw(int first, int last) {
  OpSheet* s = opS();
  int top = s->os_top, bottom = s->os_bottom;
  int limit = ScreenLayout[LAY_LAST_ROW] - 1;
  if (last > limit) last = limit;
  if (first < top) first = top;
  if (last > bottom) last = bottom;
  if (first > last) return;
  s->os_top = static_cast<int16_t>(first);
  s->os_bottom = static_cast<int16_t>(last);
  opSheetDraw();
  s = opS();
  s->os_top = static_cast<int16_t>(top);
  s->os_bottom = static_cast<int16_t>(bottom);
}

int opCursorLines(int n) {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  if (!it || n == 0) return 0;
  int moved = 0;
  if (n > 0) {
    int avail = it->oi_rows - s->os_itemLine;
    if (avail < 0) avail = 0;
    if (n <= avail) {
      s->os_itemLine = static_cast<int16_t>(s->os_itemLine + n);
      moved = n;
    } else {
      moved = avail;
      int rem = n - avail;
      s->os_itemLine = it->oi_rows;
      while (rem > 0) {
        // Each step to another item is tried on a pushed copy: a pop with 0 keeps the new place, a
        // pop with 1 returns to the last good one when no item follows.
        if (!opSheetPush()) break;
        bool ok;
        // Items side by side share their lines, so inside a row group a step down goes to the next
        // row and not to the next item.
        if (opInRowGroup() && !opIsGroup(opS()->os_cur)) {
          ok = opRowNext();
        } else {
          do ok = opItemNext() != nullptr;
          while (ok && !opS()->os_cur->oi_rows);
        }
        if (!ok) {
          opSheetPop(1);
          break;
        }
        opSheetPop(0);
        s = opS();
        int r = s->os_cur->oi_rows;
        ++moved;
        --rem;
        // Entering an item uses up one line; the rest of the move goes as deep into it as its rows
        // allow.
        int k = rem < r - 1 ? rem : r - 1;
        s->os_itemLine = static_cast<int16_t>(1 + k);
        moved += k;
        rem -= k;
      }
    }
  } else {
    int up = -n;
    int avail = s->os_itemLine - 1;
    if (up <= avail) {
      s->os_itemLine = static_cast<int16_t>(s->os_itemLine - up);
      moved = -up;
    } else {
      int m = avail;
      int rem = up - avail;
      // The lines of a row of a row group belong to its first item.
      if (opInRowGroup() && !opIsGroup(s->os_cur))
        while (!opRowFirst() && opItemPrev()) {
        }
      s = opS();
      s->os_itemLine = 1;
      while (rem > 0) {
        if (!opSheetPush()) break;
        bool ok;
        do {
          ok = opItemPrev() != nullptr;
          if (ok && opInRowGroup() && !opIsGroup(opS()->os_cur))
            while (!opRowFirst() && opItemPrev()) {
            }
        } while (ok && !opS()->os_cur->oi_rows);
        if (!ok) {
          opSheetPop(1);
          break;
        }
        opSheetPop(0);
        s = opS();
        int r = s->os_cur->oi_rows;
        ++m;
        --rem;
        int k = rem < r - 1 ? rem : r - 1;
        s->os_itemLine = static_cast<int16_t>(r - k);
        m += k;
        rem -= k;
      }
      moved = -m;
    }
  }
  s = opS();
  // The row may now lie outside the window; the code below clamps it and scrolls by the excess.
  // With a window on rows 3 to 20, row 18 plus 5 gives 23, so the row becomes 20, the picture
  // moves up 3 and rows 18 to 20 are repainted.
  s->os_row = static_cast<int16_t>(s->os_row + moved);
  int height = s->os_bottom - s->os_top + 1;
  CellRect r = {s->os_top, s->os_left, s->os_bottom, s->os_right};
  if (s->os_row < s->os_top) {
    int k = s->os_top - s->os_row;
    if (k > height) k = height;
    s->os_row = s->os_top;
    if (s->os_drawOn) {
      scrScrollDown(k, &r, opPleasing());
      opRowsDraw(s->os_top, s->os_top + k - 1);
    }
  } else if (s->os_row > s->os_bottom) {
    int k = s->os_row - s->os_bottom;
    if (k > height) k = height;
    // The row is clamped before any painting, because opSheetDraw works out the top item from the
    // distance between os_row and os_top.
    s->os_row = s->os_bottom;
    if (s->os_drawOn) {
      scrScrollUp(k, &r, opPleasing());
      opRowsDraw(s->os_bottom - k + 1, s->os_bottom);
    }
  }
  return moved;
}

// Brings the rest of a multi-row choice item into view by moving down over its rows, which scrolls
// the window, and moving back. From the first line of a 5-row item at row 18 with the bottom at
// 20, going down 4 scrolls by 2, and coming back leaves the cursor on row 16.
void opChoiceShow() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  const OpDesc* d = it->oi_desc;
  if (!opIsChoiceKind(d->od_kind) || !(d->od_flags & (ODF_VERT | ODF_WRAP))) return;
  if (s->os_row + it->oi_rows < s->os_bottom || it->oi_rows < 2) return;
  int line = s->os_itemLine;
  opCursorLines(it->oi_rows - 1);
  opCursorLines(-(it->oi_rows - 1));
  (void)line;
}

void opMarkerBuild() {
  opMarker[0] = static_cast<char>(scrGraphChars[23]);
  opMarker[1] = static_cast<char>(scrGraphChars[22]);
  opMarker[2] = 0;
}

// Paints the marker beside the cursor line and sets the hardware cursor on the value if it can be
// edited there. The position is stored so that opMarkerErase finds the old marker after the cursor
// has moved. os_valueCol must be current, so opValueColumn has to run first when the item changes.
void opMarkerPlace() {
  OpSheet* s = opS();
  if (!opMarker[0]) opMarkerBuild();
  s->os_markerCol = static_cast<int16_t>(s->os_left + 1);
  s->os_markerRow = s->os_row;
  if (s->os_drawOn) scrPutString(opMarker, opPleasing(), s->os_markerRow, s->os_markerCol);
  scrCursorShape(0);
  OpItem* it = s->os_cur;
  if (!it || opIsGroup(it)) return;
  const OpDesc* d = it->oi_desc;
  // A single choice gets the hardware cursor only inside a row group; read-only items do not get
  // it.
  bool editable = (d->od_kind >= OPK_CHAR || (d->od_kind == OPK_CHOICE && opInRowGroup())) &&
                  !(it->oi_flags & OIF_READONLY);
  if (!editable) return;
  bool vert = opIsList(d) && (d->od_flags & ODF_VERT);
  if (vert) {
    int e = s->os_itemLine - it->oi_labelRows;
    if (e < 0) e = 0;
    if (e >= it->oi_count && it->oi_count) e = it->oi_count - 1;
    it->oi_index = static_cast<uint8_t>(e);
  }
  int row = s->os_row + it->oi_labelRows - s->os_itemLine + (vert ? it->oi_index : 0);
  int col = s->os_valueCol + it->oi_labelWidth + 3;
  // Each element of a horizontal list takes its edit width plus two padding blanks and one
  // separator.
  if (opIsList(d) && (d->od_flags & ODF_HORIZ)) col += it->oi_index * (d->od_width + 3);
  if (row >= s->os_top && row <= s->os_bottom && col >= s->os_left && col <= s->os_right) {
    scrCursorSet(row, col);
    scrCursorShape(2);
  }
}

void opMarkerErase() {
  OpSheet* s = opS();
  if (s->os_drawOn) scrPutString("  ", opPleasing(), s->os_markerRow, s->os_markerCol);
}

// Paints the whole window in a fixed order: frame and title, contents, status hook, marker. The
// marker comes last because repainting the rows writes over its cells.
void opFrameDraw() {
  OpSheet* s = opS();
  if (s->os_drawOn) {
    boxDraw(s->os_top - 1, s->os_left - 1, s->os_bottom + 1, s->os_right + 1, opPleasing(), 0, 0);
    if (s->os_title && s->os_title[0]) {
      int right = s->os_right;
      // opPutText cuts at os_right, but the title sits on the frame, which is one column wider, so
      // the edge is moved out for this call and put back at once.
      s->os_right = static_cast<int16_t>(right + 1);
      opPutText(1, s->os_title, opPleasing(), s->os_top - 1, s->os_left + 2);
      s->os_right = static_cast<int16_t>(right);
    }
    char blanks[300];
    // The blanks cover the full frame, one column more than the window on each side.
    int n = s->os_right - s->os_left + 3;
    if (n > static_cast<int>(sizeof blanks) - 1) n = sizeof blanks - 1;
    if (n < 0) n = 0;
    memset(blanks, ' ', n);
    blanks[n] = 0;
    for (int r = s->os_bottom + 4; r <= s->os_bottom + 5; ++r)
      if (r <= scrScreenRows) scrPutString(blanks, scrColorRoles[ROLE_STANDARD], r, s->os_left - 1);
  }
  opSheetDraw();
  if (opStatusHook) opStatusHook();
  opMarkerErase();
  opMarkerPlace();
}
