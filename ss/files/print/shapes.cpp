// Worksheet shapes: rule lines and shadings laid over rectangular cell
// ranges, kept per worksheet in a doubly linked list (new shapes at the
// head). The commands add and remove them, the adjusters make them follow
// copied, moved, inserted and deleted cells, and the printing draws them
// through the printer hook. Bounds always stay inside 1..9999 and 1..999 with
// first <= last; a shape left with neither lines nor shading is removed.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "print/base/printer.h"
#include "print/base/job.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/rangecmds.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "ss/files/print/ssprint.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

// Turns range text typed by the user into changes of the current sheet's shape list, keeps that
// list in step with edits of the cells, and sends it to the printer as rules and boxes. A command
// gets its bounds from its text, adds, clears or edits shapes, and passes through finish, which
// marks the sheet changed and asks for a repaint. Cell edits come in through the ssShapeCalls
// table, which shapeCallsInstall fills, and they change the bounds without going through finish.
// Printing turns bounds into edges relative to the printed block of cells. General references are
// parsed into the shared ssRef variables, so their results are copied out at once.
enum : int { ROW_END = SS_ROWS, COL_END = SS_COLS, RANGE_TEXT_MAX = 36 };

// A value outside the sheet becomes the nearest end, so row 0 gives 1 and row 10000 gives 9999.
int clampRow(int r) { return r < 1 ? 1 : r > ROW_END ? ROW_END : r; }
int clampCol(int c) { return c < 1 ? 1 : c > COL_END ? COL_END : c; }

// A shape without a predecessor is the head, so the sheet's own pointer has to move. The links
// inside s stay as they were.
void unlinkShape(SheetRec* sheet, ShapeRec* s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    sheet->shapes = s->next;
  if (s->next) s->next->prev = s->prev;
}

// Adding at the head leaves the links after the old head alone, so a walk already under way does
// not meet the new shape.
void pushShape(SheetRec* sheet, ShapeRec* s) {
  s->prev = nullptr;
  s->next = sheet->shapes;
  if (sheet->shapes) sheet->shapes->prev = s;
  sheet->shapes = s;
}

// memFree gets the address of the local parameter, so the caller's pointer still holds the freed
// address afterwards. Loops must read next before they call this.
void dropShape(SheetRec* sheet, ShapeRec* s) {
  unlinkShape(sheet, s);
  memFree(&s);
}

// Both ends count as inside: rows 1 to 3 overlap rows 3 to 6, but not rows 4 to 6.
bool overlaps(const ShapeRec* s, int r1, int r2, int c1, int c2) {
  return s->firstRow <= r2 && s->lastRow >= r1 && s->firstCol <= c2 && s->lastCol >= c1;
}

// Without a digit at p it returns 0 and leaves both p and *out alone; shapeRangeParse relies on
// this for its default row and column.
int readNumber(const char*& p, int* out) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + (*p++ - '0');
    // The cap stops a long run of digits from overflowing. It lies above both sheet ends, so the
    // caller's bounds check still refuses the number, while the loop goes on to consume the
    // remaining digits.
    if (v > 100000) v = 100000;
  }
  *out = static_cast<int>(v);
  return 1;
}

// The cast is needed because toupper is undefined for negative char values other than EOF.
int upper(int c) { return std::toupper(static_cast<unsigned char>(c)); }

}  // namespace

// Both bounds are written even when they are equal: rows 3 to 5 of column 2 give "r3:5c2:2" when
// no letters are set. shapeRangeParse reads this form back as long as the letters are the same.
void shapeRangeText(const ShapeRec* s, char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%c%d:%d%c%d:%d", ssRowLetter ? ssRowLetter : 'r', s->firstRow,
                s->lastRow, ssColLetter ? ssColLetter : 'c', s->firstCol, s->lastCol);
}

// Reads the form shapeRangeText writes, with letters in either case. A missing number means the
// current row or column, and a single number stands for both ends: "R5:2C3" gives rows 2 to 5 and
// columns 3 to 3. The outputs are written only on success.
int shapeRangeParse(const char* text, int* r1, int* r2, int* c1, int* c2) {
  const char* p = overspac(text);
  char rl = ssRowLetter ? ssRowLetter : 'r', cl = ssColLetter ? ssColLetter : 'c';
  if (upper(*p) != upper(rl)) return 0;
  ++p;
  int a = ssCurRow, b;
  // The result is ignored on purpose: without digits a keeps the current row.
  readNumber(p, &a);
  b = a;
  if (*p == ':') {
    ++p;
    // After a colon the second number is required, so "r3:c2" is refused.
    if (!readNumber(p, &b)) return 0;
  }
  if (upper(*p) != upper(cl)) return 0;
  ++p;
  int c = ssCurCol, d;
  readNumber(p, &c);
  d = c;
  if (*p == ':') {
    ++p;
    if (!readNumber(p, &d)) return 0;
  }
  p = overspac(p);
  if (*p) return 0;
  // Ordering the pairs first means that the test below needs to look only at the low end of one
  // and the high end of the other.
  if (a > b) std::swap(a, b);
  if (c > d) std::swap(c, d);
  if (a < 1 || b > ROW_END || c < 1 || d > COL_END) return 0;
  *r1 = a;
  *r2 = b;
  *c1 = c;
  *c2 = d;
  return 1;
}

// The bounds are stored unchecked, so the caller must pass them ordered and inside the sheet.
// Nothing looks for an equal shape: adding the same range twice makes two records. Null means no
// memory, with the list unchanged.
ShapeRec* shapeAdd(SheetRec* sheet, int r1, int r2, int c1, int c2, int kind, int shading, int depth) {
  ShapeRec* s = static_cast<ShapeRec*>(memAllocZero(sizeof(ShapeRec)));
  if (!s) return nullptr;
  s->firstRow = r1;
  s->lastRow = r2;
  s->firstCol = c1;
  s->lastCol = c2;
  s->lineKind = kind;
  s->lineMade = 2;
  s->shading = shading;
  s->shadeDepth = depth;
  pushShape(sheet, s);
  return s;
}

// The shape must belong to the current sheet, because that sheet's head is the one adjusted. Null
// removes every shape. The result is the shape before the removed one, or null when it was the
// head.
ShapeRec* shapeRemove(ShapeRec* shape) {
  SheetRec* sheet = ssCurSheet;
  if (!sheet) return nullptr;
  if (!shape) {
    shapeRemoveAll(sheet);
    return nullptr;
  }
  // Must be read before dropShape frees the record.
  ShapeRec* before = shape->prev;
  dropShape(sheet, shape);
  return before;
}

void shapeRemoveAll(SheetRec* sheet) {
  while (sheet->shapes) dropShape(sheet, sheet->shapes);
}

// ---- The commands --------------------------------------------------------------

namespace {

// The range of a command: the whole sheet, or the text parameter (a shape's
// range text or any range of the current worksheet). 0 after message 2005.
int commandRange(bool whole, int* r1, int* r2, int* c1, int* c2) {
  // The whole-sheet options leave here before prmString is called, so they take no text parameter.
  if (whole) {
    *r1 = 1;
    *r2 = ROW_END;
    *c1 = 1;
    *c2 = COL_END;
    return 1;
  }
  char text[RANGE_TEXT_MAX + 1];
  strCopyN(text, prmString(), RANGE_TEXT_MAX);
  // The shape form is tried first, since it fills the outputs itself and leaves the ssRef
  // variables alone.
  if (shapeRangeParse(text, r1, r2, c1, c2)) return 1;
  // Blank text goes straight to the error instead of to the general parser.
  if (*overspac(text) && ssRangeParse(text) && ssRefRow1 > 0) {
    *r1 = ssRefRow1;
    *r2 = ssRefRow2;
    *c1 = ssRefCol1;
    *c2 = ssRefCol2;
    if (*r1 > *r2) std::swap(*r1, *r2);
    if (*c1 > *c2) std::swap(*c1, *c2);
    return 1;
  }
  ssCoreCalls.error(SSP_MSG_BAD_RANGE);
  return 0;
}

// Clears the line kind (lines) or the shading of the shapes with exactly this
// range (all: every shape); a shape left with neither goes.
void clearAttr(SheetRec* sheet, bool lines, bool all, int r1, int r2, int c1, int c2) {
  ShapeRec* s = sheet->shapes;
  while (s) {
    ShapeRec* next = s->next;
    // The match is exact: clearing rows 1 to 5 leaves a shape on rows 1 to 10 untouched, although
    // they overlap.
    if (all || (s->firstRow == r1 && s->lastRow == r2 && s->firstCol == c1 && s->lastCol == c2)) {
      if (lines)
        s->lineKind = 0;
      else
        s->shading = s->shadeDepth = 0;
      // A shape with line kind 2 and shading 1 that loses its lines still has its shading, so it
      // stays in the list.
      if (s->lineKind == 0 && s->shading == 0) dropShape(sheet, s);
    }
    s = next;
  }
}

// Common end of the commands that change shapes; its 1 is their success result. A clear that
// matched no shape also ends here and marks the sheet changed.
int finish(SheetRec* sheet) {
  sheet->changed = 1;
  superRepaint = 1;
  ssStatusShapes();
  return 1;
}

// ---- The list editors: the line shapes (option 81) or the shaded ones (98),
// each shape's range text an editable field under the name of its kind.

enum : int {
  FIELD_MAX = 35, PICK_MAX = 40, LIST_TOP_MIN = 10, MSG_POINT_FIELD = 6,
  K_PICK = 320, K_F10 = 324, K_UP = 328, K_DOWN = 336, K_ENTER = 749, K_ESC = 763,
};

// Takes off spaces only, not tabs. Null and text made of spaces both give an empty string.
std::string trimmed(const char* text) {
  std::string t = text ? text : "";
  size_t a = t.find_first_not_of(' ');
  size_t b = t.find_last_not_of(' ');
  return a == std::string::npos ? "" : t.substr(a, b - a + 1);
}

// A field's text as a range: a shape's range text or a reference of the
// current worksheet (not a range name). 1 with the bounds set.
int fieldRange(const std::string& text, int* r1, int* r2, int* c1, int* c2) {
  if (text.empty()) return 0;
  if (shapeRangeParse(text.c_str(), r1, r2, c1, c2)) return 1;
  // The lookup serves only to refuse range names, so the match it may leave behind is put back.
  const int16_t savedMatch = ssNameMatch;
  const bool isName = ssNameFind(text.c_str(), ssCurSheet) != 0;
  ssNameMatch = savedMatch;
  if (isName || !ssRangeParse(text.c_str()) || ssRefRow1 <= 0) return 0;
  *r1 = ssRefRow1;
  *r2 = ssRefRow2;
  *c1 = ssRefCol1;
  *c2 = ssRefCol2;
  if (*r1 > *r2) std::swap(*r1, *r2);
  if (*c1 > *c2) std::swap(*c1, *c2);
  // The outputs are already filled when this test fails, so callers may use them only after a
  // result of 1.
  return *r2 <= ROW_END && *c2 <= COL_END;
}

// Keys of the list: the pick key points out a range and types it into the
// field; leaving a field needs a range in it.
int shapeListKey(OptRec** current) {
  // A result of 3 lets the list editor go on with the key; 1 says that the key has been dealt with
  // here.
  if (!current || !*current || (*current)->opt_type != 'p') return 3;
  OptRec* r = *current;
  const int k = keyCurrent;
  if (k == K_PICK) {
    ssRepaintAll();
    char answer[256] = "";
    ssAskRange(MSG_POINT_FIELD, answer, 0);
    std::string range = trimmed(answer);
    if (range.empty()) {
      keyUnget(K_ESC);  // the field keeps its old text
      return 1;
    }
    if (range.size() > PICK_MAX) range.resize(PICK_MAX);
    // The range is fed to the field as keystrokes, framed by control codes, and not written into
    // opt_text, so the list editor handles it as typed input.
    std::string typed;
    typed += static_cast<char>(0xFC);
    typed += 'B';
    typed += static_cast<char>(0xFB);
    typed += range;
    typed += static_cast<char>(0xFD);
    typed += static_cast<char>(237);
    keyStuffText(typed.c_str());
    return 1;
  }
  // These keys leave the field or the list. Answering 1 after the error keeps the user on the
  // entry until its text is a range or empty.
  if (k == K_F10 || k == K_UP || k == K_DOWN || k == K_ENTER) {
    // An emptied entry is let through: it takes the shape's lines or
    // shading away when the list is kept.
    const std::string text = trimmed(r->opt_text);
    // The bounds are thrown away here; shapeListEdit parses the text again when it stores the
    // changes.
    int a, b, c, d;
    if (!text.empty() && !fieldRange(text, &a, &b, &c, &d)) {
      ssCoreCalls.error(SSP_MSG_BAD_RANGE);
      return 1;
    }
  }
  return 3;
}

OptRec* listItem(const char* label, const char* text, int key, char type) {
  return optItemNew(label, text, key, type, FIELD_MAX);
}

// Copies the text at once, so shapeName can join two messages in one expression. A missing message
// gives an empty string.
std::string messageText(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

// The display name of a shape's lines or shading; false (after the message)
// for a shading or depth that has no name.
bool shapeName(const ShapeRec* s, bool shading, std::string* name) {
  // Indexed by line kind, with entry 0 as filler: kind 5 takes message 77.
  static const int lineNames[7] = {0, 81, 76, 79, 80, 77, 78};
  static const int shadeNames[5] = {0, SSP_MSG_SHADE_NAME, SSP_MSG_SHADE2_NAME, 95, 96};
  char range[48];
  shapeRangeText(s, range, sizeof range);
  if (!shading) {
    *name = s->lineKind >= 1 && s->lineKind <= 6 ? messageText(lineNames[s->lineKind]) : "";
    return true;
  }
  int error = 0, value = 0;
  // The value that failed is kept beside the error number, because the message shows it together
  // with the shape's range.
  if (s->shading < 1 || s->shading > 4) error = SSP_MSG_SHADING, value = s->shading;
  else if (s->shadeDepth < 0 || s->shadeDepth > 2) error = SSP_MSG_DEPTH, value = s->shadeDepth;
  if (error) {
    char format[256];
    msgGetText(error, format, sizeof format);
    msgErrorf(format, value, range);
    return false;
  }
  *name = messageText(shadeNames[s->shading]) + " " + messageText(SSP_MSG_DEPTH_NAMES + s->shadeDepth);
  return true;
}

// Builds one editable item per matching shape, runs the list, then writes the changed texts back.
// The shown vector ties the two together: the item with key i + 1 belongs to shown[i], while the
// heading has key 0. Shapes are altered only when F10 ended the list.
int shapeListEdit(SheetRec* sheet, bool shading) {
  if (!sheet->shapes) {
    ssCoreCalls.error(shading ? SSP_MSG_NO_SHADES : SSP_MSG_NO_LINES);
    return 0;
  }
  std::vector<ShapeRec*> shown;
  std::vector<std::string> labels;
  for (ShapeRec* s = sheet->shapes; s; s = s->next) {
    if (shading ? !s->shading : !s->lineKind) continue;
    std::string name;
    // The names are all made before the first list item exists, so this return has no items to
    // free.
    if (!shapeName(s, shading, &name)) return 0;
    char label[64];
    std::snprintf(label, sizeof label, "%-30s", name.c_str());
    shown.push_back(s);
    labels.push_back(label);
  }
  OptRec* head = listItem(messageText(shading ? SSP_MSG_SHADE_LIST : SSP_MSG_LINE_LIST).c_str(), nullptr, 0, 'h');
  if (!head) return 0;
  OptRec* last = head;
  for (size_t i = 0; i < shown.size(); ++i) {
    char range[48];
    shapeRangeText(shown[i], range, sizeof range);
    OptRec* r = listItem(labels[i].c_str(), range, static_cast<int>(i) + 1, 'p');
    if (!r) break;  // out of memory ends the list here
    optInsertAfter(r, last);
    last = r;
  }
  const int count = static_cast<int>(shown.size());
  // The list takes one row per shape at the foot of the screen. With 25 screen rows, 4 shapes
  // start at row 20 and end at row 23; 20 shapes would start at row 4, which is raised to
  // LIST_TOP_MIN, 10.
  int top = scrScreenRows - count - 1;
  int16_t rect[4] = {static_cast<int16_t>(top < LIST_TOP_MIN ? LIST_TOP_MIN : top), 2,
                     static_cast<int16_t>(scrScreenRows - 2), static_cast<int16_t>(scrScreenCols - 1)};
  optListEdit(head, rect, nullptr, shapeListKey, 0);
  int changed = 0;
  if (keyCurrent == K_F10) {
    for (OptRec* r = head->opt_next; r; r = r->opt_next) {
      // The key test guards the index into shown on the next line.
      if (!r->opt_changed || r->opt_key < 1 || r->opt_key > count) continue;
      ShapeRec* s = shown[static_cast<size_t>(r->opt_key - 1)];
      std::string text = trimmed(r->opt_text);
      int a, b, c, d;
      if (text.empty()) {
        if (shading)
          s->shading = s->shadeDepth = 0;
        else
          s->lineKind = 0;
        // Each shape occurs once in shown, so the freed pointer is not met again in this loop.
        if (!s->lineKind && !s->shading) dropShape(sheet, s);
        changed = 1;
      } else if (fieldRange(text, &a, &b, &c, &d)) {
        s->firstRow = a;
        s->lastRow = b;
        s->firstCol = c;
        s->lastCol = d;
        changed = 1;
      }
    }
  }
  // The items own the texts read by the loop above, so they are freed only after it.
  optItemsFree(head);
  if (changed) return finish(sheet);
  // Nothing changed, so the sheet is not marked; the redraw only clears the list away.
  ssRepaintAll();
  return 1;
}

}  // namespace

// Option 81 opens the list editor, 10 and 11 clear lines, and the options in the table each add
// one shape. An option not known here is reported with its number and gives 0.
int shapeLineCommand(int option) {
  ssRecordGoto();
  SheetRec* sheet = ssCurSheet;
  if (!sheet) return 0;
  struct Row {
    int option, kind;
    bool whole;
  };
  // The kind is the number drawShape switches on: option 30 adds kind 5, a line above every row.
  // Options with whole set cover the sheet and read no range.
  static const Row adds[] = {
      {20, 2, false}, {21, 2, true},  // outline
      {30, 5, false},                 // above every row
      {40, 6, false},                 // below every row
      {50, 3, false},                 // left of every column
      {60, 4, false},                 // right of every column
      {70, 1, false}, {71, 1, true},  // grid
  };
  if (option == 81) return shapeListEdit(sheet, false);
  int r1, r2, c1, c2;
  if (option == 10 || option == 11) {
    if (!commandRange(option == 11, &r1, &r2, &c1, &c2)) return 0;
    clearAttr(sheet, true, option == 11, r1, r2, c1, c2);
    return finish(sheet);
  }
  for (const Row& a : adds) {
    if (a.option != option) continue;
    if (!commandRange(a.whole, &r1, &r2, &c1, &c2)) return 0;
    if (!shapeAdd(sheet, r1, r2, c1, c2, a.kind, 0, 0)) {
      ssCoreCalls.error(SSP_MSG_SHAPE_MEMORY);
      return 0;
    }
    return finish(sheet);
  }
  ssCoreCalls.errorNumber(SSP_MSG_MENU_OPTION, option);
  return 0;
}

// Works like shapeLineCommand with shadings: 98 edits the list, 90 and 91 clear. Shapes added here
// have line kind 0, so they lie beside line shapes on the same range as separate records.
int shapeShadeCommand(int option) {
  ssRecordGoto();
  SheetRec* sheet = ssCurSheet;
  if (!sheet) return 0;
  struct Row {
    int option, shading, depth;
    bool whole;
  };
  static const Row adds[] = {
      {92, 1, 0, false}, {93, 1, 0, true},    // shading 1, depth 0
      {94, 1, 1, false}, {95, 1, 1, true},    // depth 1
      {96, 1, 2, false}, {97, 1, 2, true},    // depth 2
      {99, 2, 0, false}, {100, 2, 0, true},   // shading 2
      {101, 3, 0, false}, {102, 3, 0, true},  // shading 3
      {103, 4, 0, false}, {104, 4, 0, true},  // shading 4
  };
  if (option == 98) return shapeListEdit(sheet, true);
  int r1, r2, c1, c2;
  if (option == 90 || option == 91) {
    if (!commandRange(option == 91, &r1, &r2, &c1, &c2)) return 0;
    clearAttr(sheet, false, option == 91, r1, r2, c1, c2);
    return finish(sheet);
  }
  for (const Row& a : adds) {
    if (a.option != option) continue;
    if (!commandRange(a.whole, &r1, &r2, &c1, &c2)) return 0;
    if (!shapeAdd(sheet, r1, r2, c1, c2, 0, a.shading, a.depth)) {
      ssCoreCalls.error(SSP_MSG_SHAPE_MEMORY);
      return 0;
    }
    return finish(sheet);
  }
  ssCoreCalls.errorNumber(SSP_MSG_MENU_OPTION, option);
  return 0;
}

// ---- The adjusters -------------------------------------------------------------

namespace {

// Clip and move of a copy along one axis (rows: end 9999; columns: 999).
void clipMove(int32_t* first, int32_t* last, int srcFirst, int srcLast, int dst, int dstLast, int n, int end) {
  int sf = *first, sl = *last;
  int nf = dst + (sf >= srcFirst ? sf - srcFirst : 0);
  int nl = dst + (sl - sf);
  // When the destination runs to the end of the sheet, the parts outside the source are not taken
  // off.
  if (dstLast != end) {
    // Takes off what lies before the source: a shape on rows 3 to 8, with source 5 to 10 copied to
    // 20, has nl 25 here and ends at 23, matching source rows 5 to 8.
    if (sf < srcFirst) nl -= srcFirst - sf;
    // Likewise past the source: a shape on rows 5 to 12 with the same source has nl 27 and ends at
    // 25.
    if (sl > srcLast) nl -= sl - srcLast;
  }
  // A repeat count of 3 stretches the result by 2 more rows or columns; 0 and 1 add nothing.
  if (n != 0) nl += n - 1;
  if (nf > end) nf = end;
  if (nl > end) nl = end;
  // Keeps at least one row or column, so first <= last holds for the caller.
  if (nl < nf) nl = nf;
  *first = nf;
  *last = nl;
}

// The + 1 also accepts neighbours: 1 to 3 goes with 4 to 6, but not with 5 to 6.
bool touchesOrOverlaps(int a1, int a2, int b1, int b2) { return a1 <= b2 + 1 && b1 <= a2 + 1; }

// The number of a shape's rows (or columns) inside a deleted band.
int overlapCount(int sFirst, int sLast, int bFirst, int bLast) {
  // A band that starts before the shape and ends after it can give more than the shape has: 3 to
  // 10 over 5 to 6 gives 6. This drives the last bound below the first, and shapeDelete then drops
  // the shape.
  int n;
  if (bFirst < sFirst)
    n = bLast - sFirst + 1;
  else if (bLast < sLast)
    n = bLast - bFirst + 1;
  else
    n = sLast - bFirst + 1;
  // Zero or less means that the band and the shape do not meet.
  return n < 0 ? 0 : n;
}

}  // namespace

// Adds a moved copy of each shape that overlaps the source, where n and m are the repeat counts
// for rows and columns. Originals stay, except where the copy joins its original into one larger
// shape.
void shapeCopy(SheetRec* sheet, int n, int m, int sr1, int sc1, int sr2, int sc2, int dr1, int dc1, int dr2, int dc2) {
  if (!sheet) return;
  // The shapes as they were: copies are added at the head, so walking from
  // the old head never meets a copy.
  ShapeRec* s = sheet->shapes;
  while (s) {
    ShapeRec* next = s->next;
    if (!overlaps(s, sr1, sr2, sc1, sc2)) {
      s = next;
      continue;
    }
    ShapeRec copy = *s;
    bool equal = s->firstRow == sr1 && s->lastRow == sr2 && s->firstCol == sc1 && s->lastCol == sc2;
    // An outline belongs to the whole range. When the source is not exactly that range, the copy
    // gets no outline, but it keeps any shading.
    if (copy.lineKind == 2 && !equal) copy.lineKind = 0;
    clipMove(&copy.firstRow, &copy.lastRow, sr1, sr2, dr1, dr2, n, ROW_END);
    clipMove(&copy.firstCol, &copy.lastCol, sc1, sc2, dc1, dc2, m, COL_END);
    if (copy.lineKind == 0 && copy.shading == 0) {
      s = next;
      continue;
    }
    bool sameRows = copy.firstRow == s->firstRow && copy.lastRow == s->lastRow;
    bool sameCols = copy.firstCol == s->firstCol && copy.lastCol == s->lastCol;
    // Joining needs the same look and the same extent on one axis, so that the union is again a
    // rectangle. A grid on rows 1 to 3 of column 1 copied to column 2 becomes one grid on columns
    // 1 to 2.
    bool merge = copy.lineKind == s->lineKind && copy.shading == s->shading && copy.shadeDepth == s->shadeDepth &&
                 ((sameRows && touchesOrOverlaps(copy.firstCol, copy.lastCol, s->firstCol, s->lastCol)) ||
                  (sameCols && touchesOrOverlaps(copy.firstRow, copy.lastRow, s->firstRow, s->lastRow)));
    if (merge) {
      if (s->firstRow < copy.firstRow) copy.firstRow = s->firstRow;
      if (s->lastRow > copy.lastRow) copy.lastRow = s->lastRow;
      if (s->firstCol < copy.firstCol) copy.firstCol = s->firstCol;
      if (s->lastCol > copy.lastCol) copy.lastCol = s->lastCol;
    }
    // The joined shape is added before the old one is dropped, so running out of memory does not
    // lose the original.
    ShapeRec* made = shapeAdd(sheet, copy.firstRow, copy.lastRow, copy.firstCol, copy.lastCol, copy.lineKind,
                              copy.shading, copy.shadeDepth);
    if (!made) {
      ssCoreCalls.error(SSP_MSG_SHAPE_MEMORY);
      return;
    }
    if (merge) dropShape(sheet, s);
    s = next;
  }
}

// A shape exactly on the source simply takes the destination bounds. One that overlaps it gets a
// moved copy, and the original goes only if it lay wholly inside the source. Copies join at the
// head, so this walk does not see them.
void shapeMove(SheetRec* sheet, int, int n, int m, int sr1, int sc1, int sr2, int sc2, int dr1, int dc1, int dr2,
               int dc2) {
  if (!sheet) return;
  ShapeRec* s = sheet->shapes;
  while (s) {
    ShapeRec* next = s->next;
    if (s->firstRow == sr1 && s->lastRow == sr2 && s->firstCol == sc1 && s->lastCol == sc2) {
      s->firstRow = dr1;
      s->lastRow = dr2;
      s->firstCol = dc1;
      s->lastCol = dc2;
    } else if (overlaps(s, sr1, sr2, sc1, sc2)) {
      ShapeRec copy = *s;
      // A shape that differs from the source range does not take its outline along, as in
      // shapeCopy.
      if (copy.lineKind == 2) copy.lineKind = 0;
      clipMove(&copy.firstRow, &copy.lastRow, sr1, sr2, dr1, dr2, n, ROW_END);
      clipMove(&copy.firstCol, &copy.lastCol, sc1, sc2, dc1, dc2, m, COL_END);
      bool inside = s->firstRow >= sr1 && s->lastRow <= sr2 && s->firstCol >= sc1 && s->lastCol <= sc2;
      if (copy.lineKind || copy.shading)
        if (!shapeAdd(sheet, copy.firstRow, copy.lastRow, copy.firstCol, copy.lastCol, copy.lineKind, copy.shading,
                      copy.shadeDepth))
          ssCoreCalls.error(SSP_MSG_SHAPE_MEMORY);
      if (inside) dropShape(sheet, s);
    }
    s = next;
  }
  // Whole rows or columns moved: the source closes up, the destination opens.
  if (dc2 == COL_END) {
    shapeDelete(sheet, 0, sr2 - sr1 + 1, 0, sr1, 1, sr2, COL_END);
    shapeInsert(sheet, 0, dr2 - dr1 + 1, 0, dr1, 1, dr2, COL_END);
  } else if (dr2 == ROW_END) {
    shapeDelete(sheet, 0, 0, sc2 - sc1 + 1, 1, sc1, ROW_END, sc2);
    shapeInsert(sheet, 0, 0, dc2 - dc1 + 1, 1, dc1, ROW_END, dc2);
  }
}

// Here a counts inserted rows and b inserted columns. In block mode an overlapping shape grows by
// both; otherwise whole rows or columns open at r1 or c1, and shapes there grow or shift.
void shapeInsert(SheetRec* sheet, int block, int a, int b, int r1, int c1, int r2, int c2) {
  if (!sheet) return;
  for (ShapeRec* s = sheet->shapes; s; s = s->next) {
    if (block) {
      if (!overlaps(s, r1, r2, c1, c2)) continue;
      s->lastRow += a;
      s->lastCol += b;
    } else {
      if (b) {
        // Opening strictly inside a shape widens it, while opening at its first column pushes it
        // along: with 2 columns inserted, columns 2 to 5 become 2 to 7 at column 4, but 4 to 7 at
        // column 2.
        if (s->firstCol < c1 && c1 <= s->lastCol) {
          s->lastCol += b;
        } else if (s->firstCol >= c1) {
          s->firstCol += b;
          s->lastCol += b;
        }
      }
      if (a) {
        if (s->firstRow < r1 && r1 <= s->lastRow) {
          s->lastRow += a;
        } else if (s->firstRow >= r1) {
          s->firstRow += a;
          s->lastRow += a;
        }
      }
    }
    // Limiting both ends in the same way keeps first <= last even for a shape pushed past the end
    // of the sheet.
    s->firstRow = clampRow(s->firstRow);
    s->lastRow = clampRow(s->lastRow);
    s->firstCol = clampCol(s->firstCol);
    s->lastCol = clampCol(s->lastCol);
  }
}

void shapeDelete(SheetRec* sheet, int block, int a, int b, int r1, int c1, int r2, int c2) {
  if (!sheet) return;
  ShapeRec* s = sheet->shapes;
  while (s) {
    ShapeRec* next = s->next;
    if (block) {
      // Columns are taken away only if all the shape's rows lie in the block: rows 2 to 4 of
      // columns 1 to 4 lose columns 2 and 3 of a block on rows 1 to 5, leaving columns 1 to 2.
      if (s->firstRow >= r1 && s->lastRow <= r2) s->lastCol -= overlapCount(s->firstCol, s->lastCol, c1, c2);
      if (s->firstCol >= c1 && s->lastCol <= c2) s->lastRow -= overlapCount(s->firstRow, s->lastRow, r1, r2);
    } else {
      if (b) {
        int k = overlapCount(s->firstCol, s->lastCol, c1, c2);
        if (s->firstCol > c2) {
          s->firstCol -= b;
          s->lastCol -= b;
        } else if (k) {
          s->lastCol -= k;
        }
      }
      if (a) {
        int k = overlapCount(s->firstRow, s->lastRow, r1, r2);
        // A shape wholly below the band moves up by its size. One with the band inside it shrinks:
        // rows 5 to 10 without rows 6 and 7 become 5 to 8.
        if (s->firstRow > r2) {
          s->firstRow -= a;
          s->lastRow -= a;
        } else if (k) {
          s->lastRow -= k;
        }
      }
    }
    // A shape whose last bound has fallen below its first has no cells left, so it leaves the
    // list.
    if (s->lastRow < s->firstRow || s->lastCol < s->firstCol || s->firstRow < 1 || s->firstCol < 1)
      dropShape(sheet, s);
    s = next;
  }
}

void shapeCallsInstall() {
  ssShapeCalls.copy = shapeCopy;
  ssShapeCalls.insert = shapeInsert;
  // The remove slot is for deleted cells and takes shapeDelete; shapeRemove, which removes a given
  // shape, has another signature.
  ssShapeCalls.remove = shapeDelete;
  ssShapeCalls.move = shapeMove;
}

// ---- Printing ------------------------------------------------------------------

namespace {

// Measures of one printed block: r1 to r2 and c1 to c2 are its sheet rows and columns, y0 and x0
// its origin in printer dots. The limits are counts relative to the block's first row and column,
// not sheet positions.
struct Frame {
  int linePitch, charWidth, rowRes, colRes, y0, rowLimit, x0, colLimit, r1, r2, c1, c2;
};

int rowDots(const Frame& f, SheetRec* sheet, int row) {
  // A fixed pitch is in tenths of a point and overrides the row heights: pitch 120 at 300 dots per
  // inch gives 12 * 300 / 72 = 50 dots. The division by 10 drops fractions of a point.
  if (f.linePitch) return (f.linePitch / 10) * f.rowRes / 72;
  int h = 0;
  ssCellFetch(sheet, row, 1);
  // The row's own height wins; a missing row or a height of 0 falls back to the sheet's default.
  if (ssFetchRow && ssFetchRow->height) h = ssFetchRow->height;
  if (!h) h = sheet->rowHeight;
  return h * f.rowRes / 72;
}

// The edge above relative row k (1-based).
int rowEdge(const Frame& f, SheetRec* sheet, int k) {
  // Adds up the rows before k, so k = 1 starts from the origin and one more than the row count
  // gives the bottom edge of the last row.
  int y = f.y0;
  for (int i = 1; i < k; ++i) y += rowDots(f, sheet, f.r1 + i - 1);
  // With a fixed pitch the edge rises by three quarters of a line: pitch 120 at 300 dots per inch
  // takes off 37.5 dots, and the result is cut to a whole dot.
  if (f.linePitch) y = static_cast<int>(y - f.linePitch * 0.75 * f.rowRes / 720);
  return y;
}

int colEdge(const Frame& f, SheetRec* sheet, int k) {
  int x = f.x0;
  for (int i = 1; i < k; ++i) {
    int col = f.c1 + i - 1;
    // The count and the null pointer are tested before the lookup; a stored width of 0 means the
    // default width.
    int w = col < sheet->widthCount && sheet->widths && sheet->widths[col] ? sheet->widths[col] : sheet->defaultWidth;
    // Widths become tenths of a point, 720 to the inch. With widthUnit 0 a unit is 7.2 points, so
    // width 10 gives 720, or 300 dots at 300 per inch.
    int tenths = w * (sheet->widthUnit ? 10 : 72);
    x += static_cast<int>(tenths * static_cast<double>(f.colRes) / 720.0 + 0.5);
  }
  return x;
}

void send(int request, void* record) {
  // A refused request is reported, but the caller goes on with the next line or box.
  if (moduleHooks.printer(request, record) != 0) ssCoreCalls.error(SSP_MSG_PAGE);
}

void line(const Frame& f, int y0, int x0, int y1, int x1) {
  int shift = f.charWidth / 3;
  int left = prCurPaper.pp_left;
  // Both ends move left by a third of a character together, so a vertical line stays vertical. If
  // either end would pass the paper's left bound, neither moves.
  if (x0 - shift >= left && x1 - shift >= left) {
    x0 -= shift;
    x1 -= shift;
  }
  // The record holds unsigned 16-bit positions, so coordinates must lie in 0 to 65535.
  PrRule r{static_cast<uint16_t>(y0), static_cast<uint16_t>(x0), static_cast<uint16_t>(y1), static_cast<uint16_t>(x1),
           0};
  send(PRQ_RULE, &r);
}

void drawShape(const Frame& f, SheetRec* sheet, const ShapeRec* s, bool shade) {
  int rows = f.r2 - f.r1 + 1, cols = f.c2 - f.c1 + 1;
  // Clips the shape to the block and counts from 1: in a block of rows 11 to 20, a shape on rows 5
  // to 13 gets r0 = 1 and rl = 3.
  int r0 = s->firstRow >= f.r1 ? s->firstRow - f.r1 + 1 : 1;
  int rl = s->lastRow <= f.r2 ? s->lastRow - f.r1 + 1 : rows;
  if (rl > f.rowLimit) rl = f.rowLimit;
  int c0 = s->firstCol >= f.c1 ? s->firstCol - f.c1 + 1 : 1;
  int cl = s->lastCol <= f.c2 ? s->lastCol - f.c1 + 1 : cols;
  if (cl > f.colLimit) cl = f.colLimit;
  if (shade) {
    PrBox b{};
    b.y0 = static_cast<uint16_t>(rowEdge(f, sheet, r0));
    b.x0 = static_cast<uint16_t>(colEdge(f, sheet, c0));
    // Edge k lies above row k, so the bottom of the last row is edge rl + 1; columns work the same
    // way.
    b.y1 = static_cast<uint16_t>(rowEdge(f, sheet, rl + 1));
    b.x1 = static_cast<uint16_t>(colEdge(f, sheet, cl + 1));
    b.fill = 1;  // always filled: the shading is the box's whole point
    b.shade = s->shading;
    b.depth = s->shadeDepth;
    send(PRQ_BOX, &b);
    return;
  }
  int top = rowEdge(f, sheet, r0), bottom = rowEdge(f, sheet, rl + 1);
  int left = colEdge(f, sheet, c0), right = colEdge(f, sheet, cl + 1);
  auto hline = [&](int k) {
    int y = rowEdge(f, sheet, k);
    line(f, y, left, y, right);
  };
  auto vline = [&](int k) {
    int x = colEdge(f, sheet, k);
    line(f, top, x, bottom, x);
  };
  switch (s->lineKind) {
    case 1:  // grid
      // Three rows need four horizontal lines, hence the bound rl + 1.
      for (int k = r0; k <= rl + 1; ++k) hline(k);
      for (int k = c0; k <= cl + 1; ++k) vline(k);
      break;
    case 2:  // outline
      // The top and left sides are left out when the shape began before this block, so an outline
      // continued from an earlier row or column is not closed where the block starts.
      if (s->firstRow >= f.r1) hline(r0);
      if (s->firstCol >= f.c1) vline(c0);
      if (s->lastRow <= f.r2 || f.r2 >= f.rowLimit) hline(rl + 1);
      if (s->lastCol <= f.c2 || f.c2 >= f.colLimit) vline(cl + 1);
      break;
    case 3:  // left of every column
      for (int k = c0; k <= cl; ++k) vline(k);
      break;
    case 4:  // right of every column
      // Edge k + 1 is the right side of column k, so the left side of the first column gets no
      // line.
      for (int k = c0; k <= cl; ++k) vline(k + 1);
      break;
    case 5:  // above every row
      for (int k = r0; k <= rl; ++k) hline(k);
      break;
    case 6:  // below every row
      for (int k = r0; k <= rl; ++k) hline(k + 1);
      break;
    default:
      ssCoreCalls.errorNumber(SSP_MSG_LINE_KIND, s->lineKind);
      break;
  }
}

}  // namespace

void ssPrintShapes(int, int linePitch, int charWidth, int rowRes, int colRes, int yOrigin, int rowLimit, int xOrigin,
                   int colLimit, int firstRow, int lastRow, int firstCol, int lastCol) {
  SheetRec* sheet = ssCurSheet;
  if (!sheet) return;
  // The fields are filled by position, so the order here must follow the declaration of Frame.
  Frame f{linePitch, charWidth, rowRes, colRes, yOrigin, rowLimit, xOrigin, colLimit, firstRow, lastRow, firstCol,
          lastCol};
  // Pass 1 takes the shaded shapes, pass 2 those with lines; a shape taken
  // draws its shading and then its lines, so lines lie over shadings.
  for (int pass = 0; pass < 2; ++pass)
    for (ShapeRec* s = sheet->shapes; s; s = s->next) {
      // Skipping shapes outside the block also protects drawShape, whose clipping assumes that at
      // least one cell is shared.
      if (!overlaps(s, firstRow, lastRow, firstCol, lastCol)) continue;
      if (pass == 0 ? !s->shading : !s->lineKind) continue;
      if (s->shading) drawShape(f, sheet, s, true);
      if (s->lineKind) drawShape(f, sheet, s, false);
    }
}
