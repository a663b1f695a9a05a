// The screen-form designer: a cursor over the work area, one key per command
// (texts, input fields, lines and boxes, choice fields; delete, order, edit,
// move; colours; save and leave). The form lives as record texts in
// iscrnList, at most ISCRN_RECORDS of them; a command that would add one more
// changes nothing. The form is written through the safe update, so a failed
// save leaves the old file whole and keeps the designer open.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "widgets/editfield.h"
#include "widgets/iscrn.h"
#include "widgets/keycodes.h"

namespace {

enum : int {
  K_BACKTAB = 271, K_ALT_E = 274, K_ALT_M = 306, K_F4 = 318, K_F5 = 319,
  K_F7 = 321,
  K_ALT_F2 = 361, K_ALT_F3 = 362, K_ALT_F4 = 363, K_ALT_F5 = 364,
  ISCRN_CORNER_CHAR = 51,  // index in the graphic characters of a corner mark
};

// The work position in 1-based screen coordinates, kept between commands. It starts at 2,2 because
// row 1 and column 1 lie outside the area the cursor keys reach. Commands take it as their anchor,
// and cmdEdit also moves it to the record being edited.
int curRow = 2, curCol = 2;
// Set by each change to the list and cleared after loading and after a committed save. Escape in
// iscrnDesign and the shutdown step both rely on it to tell whether there is anything to lose.
int modified;
int designing;  // the designer runs: its records are the form being drawn

int msgRow() { return ScreenLayout[LAY_MSG_ROW]; }
int promptRow() { return ScreenLayout[LAY_PROMPT_ROW]; }
int menuRow() { return ScreenLayout[LAY_MENU_ROW]; }
int columns() { return ScreenLayout[LAY_COLUMNS]; }
int lastRow() { return msgRow() - 2; }
int lastCol() { return columns() - 1; }
int attrOf(int fg, int bg) { return (fg & 15) + 16 * (bg & 15); }

// Returns a std::string because the text may sit in the local buffer. A null from msgGetText
// becomes an empty string, so callers can use the result without a check.
std::string text(int number) {
  char buf[256];
  const char* t = msgGetText(number, buf, sizeof buf);
  return t ? t : "";
}

// Message `number` with up to three texts in its places.
std::string format(int number, const std::string& a, const std::string& b = "", const std::string& c = "") {
  // The message text itself is the printf format, so it may hold at most three places and each
  // must be %s. Places a message does not use are ignored, and a result over 511 characters is
  // cut.
  char out[512];
  std::string f = text(number);
  std::snprintf(out, sizeof out, f.c_str(), a.c_str(), b.c_str(), c.c_str());
  return out;
}

// ---- Rows saved while a command edits on them ------------------------------

struct SavedRow {
  // One full-width screen row. The saved cells stay after a restore, so one save can serve many
  // restores; cmdField depends on that while its bar shrinks. A restore without a save does
  // nothing.
  CellRect rect{};
  std::vector<unsigned char> cells;
  void save(int row) {
    rect = CellRect{static_cast<int16_t>(row), 1, static_cast<int16_t>(row), static_cast<int16_t>(columns())};
    cells.assign(static_cast<size_t>(scrSaveSize(&rect)), 0);
    scrSave(cells.data(), &rect);
  }
  void restore() {
    if (!cells.empty()) scrRestore(cells.data(), &rect);
  }
};

// ---- The list -----------------------------------------------------------------

int recordAdd(const std::string& record) {
  // A full list is refused before anything is allocated or marked as modified. Otherwise the list
  // owns the copy, which recordSet and recordRemove release with delete[].
  if (iscrnCount >= ISCRN_RECORDS) return 0;
  char* copy = new char[record.size() + 1];
  std::memcpy(copy, record.c_str(), record.size() + 1);
  iscrnList[iscrnCount++] = copy;
  modified = 1;
  return 1;
}

// The index is 1-based, as pickElement returns it, and is not checked: it must lie in
// 1..iscrnCount. The old text is freed here, so a caller still needing it must hold its own copy.
void recordSet(int index, const std::string& record) {
  char* copy = new char[record.size() + 1];
  std::memcpy(copy, record.c_str(), record.size() + 1);
  delete[] iscrnList[index - 1];
  iscrnList[index - 1] = copy;
  modified = 1;
}

// Closes the gap so that the order of the remaining records is kept. With four records and index
// 2, slot 1 is freed, slots 2 and 3 move down to 1 and 2, slot 3 becomes null and the count is 3.
void recordRemove(int index) {
  delete[] iscrnList[index - 1];
  for (int i = index - 1; i + 1 < iscrnCount; ++i) iscrnList[i] = iscrnList[i + 1];
  iscrnList[--iscrnCount] = nullptr;
  modified = 1;
}

// iscrnField reads only the global iscrnRecord, so the record is put there for the call and the
// earlier contents are put back afterwards. The argument must not point into iscrnRecord itself,
// because the copy would then overlap.
int numberAt(const char* record, int position) {
  char saved[ISCRN_LINE + 2];
  std::memcpy(saved, iscrnRecord, sizeof saved);
  std::snprintf(iscrnRecord, sizeof iscrnRecord, "%s", record);
  int n = iscrnField(position);
  std::memcpy(iscrnRecord, saved, sizeof saved);
  return n;
}

// The first character is the record type: 1 background, 2 text, 3 input field, 4 line or box, 5
// choice field. Filter 1 takes what the user fills in, filter 2 adds texts, and other values take
// everything but the background, which therefore can't be deleted or moved.
bool passes(const char* record, int filter) {
  char t = record[0];
  if (filter == 1) return t == '3' || t == '5';
  if (filter == 2) return t == '2' || t == '3' || t == '5';
  return t != '1';
}

// The record's area: top, left, bottom, right.
CellRect areaOf(const char* record) {
  int row = numberAt(record, 1), col = numberAt(record, 3);
  switch (record[0]) {
    case '2': {
      // Nine characters precede the text: the type and four two-character numbers. A 14-character
      // record at column 10 thus has 5 characters of text and covers columns 10 to 14. An empty
      // text still counts as one cell so that it can be picked.
      int len = static_cast<int>(std::strlen(record)) - 9;
      if (len < 1) len = 1;
      return CellRect{static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(row),
                      static_cast<int16_t>(col + len - 1)};
    }
    case '3': {
      // The width stands where a box has its bottom row. Width 8 at column 10 covers columns 10 to
      // 17; a width of zero or less counts as one cell.
      int width = numberAt(record, 5);
      return CellRect{static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(row),
                      static_cast<int16_t>(col + (width > 0 ? width : 1) - 1)};
    }
    default:
      // Lines, boxes and choice fields store their bottom row at position 5 and their right column
      // at 7.
      return CellRect{static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(numberAt(record, 5)),
                      static_cast<int16_t>(numberAt(record, 7))};
  }
}

// ---- Prompts ----------------------------------------------------------------

void pushHint(int number, BtnRow** row) {
  // The specific hint is set into the general one, and the finished line becomes a button row on
  // top of the stack. Each call needs a popHint before the command ends or another row is popped.
  std::string layout = format(ISCRN_MSG_HINT_ENTER, text(number));
  *row = mbtnBarNew(layout.c_str(), nullptr, msgRow(), scrColorRoles[ROLE_STANDARD], nullptr);
  mbtnBarPush(*row);
}

// Takes the row off the stack before freeing it, so the stack is not left with a freed row. The
// pop removes whatever is on top, so hints must be closed in reverse order of opening.
void popHint(BtnRow** row) {
  if (!*row) return;
  mbtnBarPop();
  mbtnBarFree(*row);
  *row = nullptr;
}

// Edits a text after the prompt on the prompt row; the row comes back after.
int promptEdit(const std::string& prompt, const char* initial, int maxlen) {
  SavedRow saved;
  saved.save(promptRow());
  scrClearRow(promptRow());
  scrPutString(prompt.c_str(), scrColorRoles[ROLE_BACKGROUND], promptRow(), 1);
  // Leaves one blank after the prompt and keeps the last column free. With 80 columns and a
  // 20-character prompt the input starts at column 22 and has room for 57 characters. A prompt
  // that leaves no room still gets a one-character input.
  int col = static_cast<int>(prompt.size()) + 2;
  int room = columns() - col - 1;
  if (maxlen > room) maxlen = room;
  int r = edLineInput(initial, promptRow(), col, maxlen > 0 ? maxlen : 1, scrColorRoles[ROLE_STANDARD], nullptr);
  saved.restore();
  return r;
}

// Works on a copy, since cutting the extension writes into the text. The dot is looked for only
// after the last slash, so a dot in a directory name does no harm: "/a.b/order.x" shows as
// "order".
void showName() {
  char path[FILE_PATH_MAX];
  std::snprintf(path, sizeof path, "%s", iscrnFile.path);
  char* stem = std::strrchr(path, '/');
  stem = stem ? stem + 1 : path;
  if (char* dot = std::strrchr(stem, '.')) *dot = '\0';
  scrPutStringEol(format(ISCRN_MSG_NAME_LINE, stem).c_str(), scrColorRoles[ROLE_BACKGROUND], menuRow(), 1);
}

// Each of the 16 colours takes five columns: a two-digit number, two cells in that colour and a
// blank. Starting at column 1, colour 3 begins at column 16 and the whole strip ends at column 80.
void palette() {
  int standard = scrColorRoles[ROLE_STANDARD];
  int col = ScreenLayout[LAY_FIRST_COL] > 0 ? ScreenLayout[LAY_FIRST_COL] : 1;
  for (int i = 0; i < 16; ++i) {
    char num[8];
    std::snprintf(num, sizeof num, "%2d", i);
    scrPutString(num, standard, menuRow(), col);
    scrPutString("  ", attrOf(i, i), menuRow(), col + 2);
    scrPutString(" ", standard, menuRow(), col + 4);
    col += 5;
  }
  scrPutStringEol("", standard, menuRow(), col);
  superErrorFlag = 1;
}

// Asks for the background first, then the foreground; a names the first prompt and b the second.
// Both results are written only when both picks succeed and lie in 0..15, so a cancelled command
// leaves the caller's values untouched.
int askColours(int a, int b, int* fg, int* bg) {
  scrClearRow(promptRow());
  if (!colorPick(0, format(ISCRN_MSG_COLOUR_ASK, text(ISCRN_MSG_BACKGROUND), text(a), text(ISCRN_MSG_BACKGROUND)).c_str()))
    return 0;
  // Has to be read before the second pick, which leaves its answer in the same colorPickText.
  int back = std::atoi(colorPickText);
  if (!colorPick(1, format(ISCRN_MSG_COLOUR_ASK, text(ISCRN_MSG_FOREGROUND), text(b), text(ISCRN_MSG_FOREGROUND)).c_str()))
    return 0;
  int fore = std::atoi(colorPickText);
  if (back < 0 || back > 15 || fore < 0 || fore > 15) return 0;
  *bg = back;
  *fg = fore;
  return 1;
}

// Repeats until the reply is a whole number from 0 to 15, is empty, or is cancelled; the last two
// leave the line colour as it was. Text after the digits, as in "7x", is refused with a beep.
int askLineColour() {
  palette();
  int r;
  for (;;) {
    r = promptEdit(format(ISCRN_MSG_COLOUR_ASK, text(ISCRN_MSG_FOREGROUND), text(ISCRN_MSG_LINE),
                          text(ISCRN_MSG_FOREGROUND)), nullptr, 2);
    if (!r || !edSharedText[0]) break;
    char* end = nullptr;
    long n = std::strtol(edSharedText, &end, 10);
    if (end != edSharedText && *end == '\0' && n >= 0 && n <= 15) {
      iscrnColours.line = static_cast<int>(n);
      break;
    }
    noiseError();
  }
  // Removes the palette; the main loop writes the form's name there again before the next command.
  scrClearRow(menuRow());
  return r;
}

// Moves the cursor until a key that is no cursor key arrives.
int cursorKeys() {
  // Returns the first key that does not move the cursor, leaving the position in curRow and
  // curCol. The caller decides what that key means, so the same loop serves the main menu, the
  // second corner of a box and the target of a move.
  for (;;) {
    scrCursorSet(curRow, curCol);
    int k = keyGet();
    switch (k) {
      case K_UP: if (curRow > 2) --curRow; break;
      case K_DOWN: if (curRow < lastRow()) ++curRow; break;
      case K_LEFT: if (curCol > 2) --curCol; break;
      case K_RIGHT: if (curCol < lastCol()) ++curCol; break;
      case K_HOME: curRow = 2, curCol = 2; break;
      case K_END: curRow = lastRow(), curCol = 2; break;
      case K_PGUP: curRow = 2, curCol = lastCol(); break;
      case K_PGDN: curRow = lastRow(), curCol = lastCol(); break;
      case K_CTRL_LEFT: curCol = 2; break;
      case K_CTRL_RIGHT: curCol = columns() - 2; break;
      // Stops at the last work column instead of wrapping. With 80 columns, a tab from 70 goes to
      // 78 and one from 75 goes to 79.
      case K_TAB: curCol = curCol + 8 < lastCol() ? curCol + 8 : lastCol(); break;
      case K_BACKTAB: curCol = curCol - 8 > 2 ? curCol - 8 : 2; break;
      case K_RELEASE:
        // A release outside the work area is dropped without a beep, and the loop goes on either
        // way.
        if (keyEvent.row >= 2 && keyEvent.row <= msgRow() - 1 && keyEvent.col >= 2 && keyEvent.col <= lastCol())
          curRow = keyEvent.row, curCol = keyEvent.col;
        break;
      default:
        return k;
    }
  }
}

// Returns a 1-based list index, or 0 when nothing matches or Escape is pressed. The arrows step in
// list order, not by place on the screen, and wrap at both ends. A start index that the filter
// rejects falls back to the first match.
int pickElement(int start, int filter) {
  std::vector<int> matching;
  for (int i = 1; i <= iscrnCount; ++i)
    if (passes(iscrnList[i - 1], filter)) matching.push_back(i);
  if (matching.empty()) return 0;
  size_t at = 0;
  for (size_t i = 0; i < matching.size(); ++i)
    if (matching[i] == start) at = i;
  for (;;) {
    CellRect a = areaOf(iscrnList[matching[at] - 1]);
    scrCursorSet(a.top, a.left);
    switch (keyGet()) {
      case K_UP: case K_LEFT: at = at ? at - 1 : matching.size() - 1; break;
      case K_DOWN: case K_RIGHT: at = at + 1 < matching.size() ? at + 1 : 0; break;
      case K_ENTER: return matching[at];
      case K_ESC: return 0;
      default: noiseError(); break;
    }
  }
}

// Takes the column before the row, unlike the other helpers here. Where records overlap, the
// earliest in the list wins. With nothing under the cursor it returns 1, which pickElement turns
// into its first match if the filter rejects that record.
int elementAt(int col, int row, int filter) {
  for (int i = 1; i <= iscrnCount; ++i) {
    if (!passes(iscrnList[i - 1], filter)) continue;
    CellRect a = areaOf(iscrnList[i - 1]);
    if (row >= a.top && row <= a.bottom && col >= a.left && col <= a.right) return i;
  }
  return 1;
}

// Copies the reply into out when it fits whole: 1, else 0.
int takeName(char* out, int cap) {
  size_t n = std::strlen(edSharedText);
  if (cap <= 0 || n >= static_cast<size_t>(cap)) return 0;
  std::memcpy(out, edSharedText, n + 1);
  return 1;
}

// The name of a new field into out; 1, or 0 when there is none.
int askName(char* out, int cap) {
  out[0] = '\0';
  int module = superModule;
  bool refs = module == 1 || module == 3;
  int got = 0;
  // Only modules 1 and 3 offer a choice between a reference (F7) and a variable (F8). Elsewhere a
  // variable is asked for at once, and an empty or invalid name ends the command with no field
  // added.
  if (!refs) {
    if (promptEdit(text(ISCRN_MSG_VAR_NAME), nullptr, ISCRN_NAME) && edSharedText[0]) {
      edSharedText[ISCRN_NAME] = '\0';
      iscrnFoldName(edSharedText);
      if (iscrnNameKind(iscrnName)) {
        got = takeName(out, cap);
      }
    }
    scrCursorShape(2);
    return got;
  }
  BtnRow* row = mbtnBarNewMsg(module == 1 ? ISCRN_MSG_NAME_SHEET : ISCRN_MSG_NAME_DATA, 0, msgRow(),
                              scrColorRoles[ROLE_EDITING], nullptr);
  mbtnBarPush(row);
  voiceStateCall(17, 0, 1);
  for (;;) {
    int k = keyGet();
    if (k == K_ESC) break;
    if (k == K_F7) {
      char picked[ISCRN_NAME + 1] = "";
      // In module 3 the picked field name is offered for editing; in module 1 the input starts
      // empty. Cancelling either step goes back to waiting for F7, F8 or Escape.
      if (module == 3 && !iscrnUp.fieldPick(picked, sizeof picked)) continue;
      if (!promptEdit(text(ISCRN_MSG_REF_NAME), picked, ISCRN_LINE - 20) || !edSharedText[0]) continue;
      iscrnFoldName(edSharedText);
      iscrnNameKind(iscrnName);  // shows the error of a bad one; the name is taken all the same
      got = takeName(out, cap);
      break;
    }
    if (k == K_F8) {
      if (!promptEdit(text(ISCRN_MSG_VAR_NAME), nullptr, ISCRN_NAME) || !edSharedText[0]) continue;
      edSharedText[ISCRN_NAME] = '\0';
      iscrnFoldName(edSharedText);
      // Unlike a reference, an invalid variable name is not taken: the loop waits for another key.
      if (!iscrnNameKind(iscrnName)) continue;
      got = takeName(out, cap);
      break;
    }
    noiseError();
  }
  // Every way out of the loop is a break to here, so the voice state and the button row are undone
  // exactly once.
  voiceStateReturn();
  mbtnBarPop();
  mbtnBarFree(row);
  scrCursorShape(2);
  return got;
}

// Fixed places: row at 1, column at 3, foreground at 5, background at 7, text from 9. Row 5,
// column text "10", colours 7 on 1 and "Total" give "2 510 7 1Total". The numbers must keep to two
// characters or everything after them shifts.
std::string textRecord(int row, int col, const char* value) {
  char r[ISCRN_LINE + 40];
  std::snprintf(r, sizeof r, "2%2d%2s%2d%2d%s", row, iscrnColText(col), iscrnColours.textFg, iscrnColours.textBg, value);
  return r;
}

// Row at 1, column at 3, width at 5, colours at 7 and 9, name from 11. The width comes as text
// because cmdEdit passes on the two characters as typed.
std::string fieldRecord(int row, int col, const char* width, const char* name) {
  char r[ISCRN_LINE + 40];
  std::snprintf(r, sizeof r, "3%2d%2s%2s%2d%2d%s", row, iscrnColText(col), width, iscrnColours.fieldFg,
                iscrnColours.fieldBg, name);
  return r;
}

// The four corner numbers start at 1, the highlight colours at 9 and 11, the normal ones at 13 and
// 15, and the name at 17. The separator is written even when the name is empty, so the choices can
// still be found.
std::string choiceRecord(const CellRect& a, const char* name, const char* choices) {
  char r[ISCRN_LINE + ISCRN_CHOICES + 40];
  const IscrnColours& c = iscrnColours;
  std::snprintf(r, sizeof r, "5%2d%2s%2d%2s%2d%2d%2d%2d%s%c%s", a.top, iscrnColText(a.left), a.bottom,
                iscrnColText2(a.right), c.hiFg, c.hiBg, c.normFg, c.normBg, name, ISCRN_SEPARATOR, choices);
  return r;
}

// Uses the same corner places as a choice field, so areaOf reads both alike; the colour stands at
// 9.
std::string lineRecord(const CellRect& a, int colour) {
  char r[64];
  std::snprintf(r, sizeof r, "4%2d%2s%2d%2s%2d", a.top, iscrnColText(a.left), a.bottom, iscrnColText2(a.right), colour);
  return r;
}

// The user may mark the corners in any order. Marks at row 10, column 40 and row 4, column 12 give
// top 4, left 12, bottom 10, right 40.
CellRect corners(int r1, int c1, int r2, int c2) {
  return CellRect{static_cast<int16_t>(r1 < r2 ? r1 : r2), static_cast<int16_t>(c1 < c2 ? c1 : c2),
                  static_cast<int16_t>(r1 < r2 ? r2 : r1), static_cast<int16_t>(c1 < c2 ? c2 : c1)};
}

void redraw() { iscrnDrawAll(); }

// ---- Commands -------------------------------------------------------------------

void cmdText() {
  BtnRow* hint = nullptr;
  pushHint(ISCRN_MSG_HINT_TEXT, &hint);
  msgPromptLine(text(ISCRN_MSG_TYPE_TEXT).c_str());
  SavedRow saved;
  saved.save(curRow);
  // The limit keeps the text inside the work area: from column 10 of 80 it allows 69 characters,
  // ending at column 78.
  int ok = edLineInput(nullptr, curRow, curCol, columns() - curCol - 1,
                       attrOf(iscrnColours.textFg, iscrnColours.textBg), nullptr);
  saved.restore();
  popHint(&hint);
  if (ok && edSharedText[0]) recordAdd(textRecord(curRow, curCol, edSharedText));
  redraw();
}

void cmdField() {
  BtnRow* hint = nullptr;
  pushHint(ISCRN_MSG_HINT_FIELD, &hint);
  msgPromptLine(text(ISCRN_MSG_DRAW_FIELD).c_str());
  SavedRow saved;
  saved.save(curRow);
  int end = curCol, attr = attrOf(iscrnColours.fieldFg, iscrnColours.fieldBg);
  int k;
  for (;;) {
    // The bar is repainted on every turn from the fixed start to the movable end, and it is never
    // shorter than one cell.
    for (int c = curCol; c <= end; ++c) scrPutChar(' ', attr, curRow, c);
    scrCursorSet(curRow, end);
    k = keyGet();
    if (k == K_ENTER || k == K_F10 || k == K_ESC) break;
    if (k == K_RIGHT) {
      if (end < lastCol()) ++end;
    } else if (k == K_LEFT || k == K_BACKSPACE) {
      if (end > curCol) --end;
      // Brings back the original row before the shorter bar is painted; otherwise the cells given
      // up would keep the field colour.
      saved.restore();
    } else if (k == K_PRESS && keyEvent.row == curRow) {
      // A press left of the start gives a one-cell field, and one beyond the work area is pulled
      // back to its last column.
      end = keyEvent.col < curCol ? curCol : keyEvent.col > lastCol() ? lastCol() : keyEvent.col;
      saved.restore();
    } else {
      noiseError();
    }
  }
  saved.restore();
  popHint(&hint);
  if (k != K_ESC) {
    char name[ISCRN_LINE];
    // Both end columns count, so a bar from 10 to 17 is stored with width 8. No record is added
    // when the name is refused or cancelled.
    if (askName(name, sizeof name)) recordAdd(fieldRecord(curRow, curCol, iscrnColText2(end - curCol + 1), name));
  }
  redraw();
}

void cmdLine() {
  BtnRow* hint = nullptr;
  pushHint(ISCRN_MSG_HINT_LINE, &hint);
  scrPutChar(scrGraphChars[ISCRN_CORNER_CHAR], attrOf(iscrnColours.line, iscrnColours.frameBg), curRow, curCol);
  int r1 = curRow, c1 = curCol;
  int k = cursorKeys();
  popHint(&hint);
  // Only Enter accepts the second corner. Every other key that cursorKeys returns drops the line,
  // and the redraw wipes the corner mark.
  if (k == K_ENTER) recordAdd(lineRecord(corners(r1, c1, curRow, curCol), iscrnColours.line));
  redraw();
}

void cmdChoice() {
  BtnRow* hint = nullptr;
  pushHint(ISCRN_MSG_HINT_CHOICE, &hint);
  msgPromptLine(text(ISCRN_MSG_DRAW_CHOICE).c_str());
  const IscrnColours& c = iscrnColours;
  scrPutChar(scrGraphChars[ISCRN_CORNER_CHAR], attrOf(c.normFg, c.normBg), curRow, curCol);
  int r1 = curRow, c1 = curCol;
  int k = cursorKeys();
  popHint(&hint);
  if (k != K_ENTER) {
    redraw();
    return;
  }
  CellRect a = corners(r1, c1, curRow, curCol);
  std::string choices;
  int count = 0;
  // The unfinished field is built in iscrnRecord because the drawing routines read from there. Its
  // name stays empty until all choices are in.
  std::snprintf(iscrnRecord, sizeof iscrnRecord, "%s", choiceRecord(a, "", "").c_str());
  iscrnClearChoice();
  for (;;) {
    char lab[128];
    std::snprintf(lab, sizeof lab, text(ISCRN_MSG_CHOICE_N).c_str(), count + 1);
    int ok = edLineEnter(lab, nullptr, ISCRN_CHOICES);
    // Tells which key ended the input: Enter adds the word, F10 finishes the list and Escape drops
    // the whole field.
    int key = keyCurrent;
    if (!ok || key == K_ESC) {
      redraw();
      return;
    }
    if (key == K_F10) {
      // A choice field needs at least two choices, so F10 is refused before that.
      if (count >= 2) break;
      noiseError();
      continue;
    }
    std::string word = edSharedText;
    if (key != K_ENTER || word.find_first_not_of(' ') == std::string::npos) {
      noiseError();
      continue;
    }
    // The new word is tried in a separate string. choices and count change only after the length
    // check and the trial drawing have passed, so a refused word leaves them as they were.
    std::string next = choices.empty() ? word : choices + " " + word;
    if (next.size() > ISCRN_CHOICES) {
      msgError(ISCRN_MSG_CHOICES_LONG);
      continue;
    }
    std::snprintf(iscrnRecord, sizeof iscrnRecord, "%s", choiceRecord(a, "", next.c_str()).c_str());
    iscrnClearChoice();
    iscrnDrawChoices(1, nullptr, nullptr);
    if (iscrnOverflow) {  // it does not fit: taken out again
      std::snprintf(iscrnRecord, sizeof iscrnRecord, "%s", choiceRecord(a, "", choices.c_str()).c_str());
      iscrnClearChoice();
      iscrnDrawChoices(1, nullptr, nullptr);
      continue;
    }
    choices = next;
    ++count;
  }
  char name[ISCRN_LINE];
  if (askName(name, sizeof name)) recordAdd(choiceRecord(a, name, choices.c_str()));
  redraw();
}

// The pick of delete, edit and move: the hint, the prompt, then the record
// under the cursor first among those the filter passes; its index or 0.
int pickWithPrompt(int prompt, int filter) {
  BtnRow* hint = nullptr;
  pushHint(ISCRN_MSG_HINT_PICK, &hint);
  msgPromptLine(text(prompt).c_str());
  int i = pickElement(elementAt(curCol, curRow, filter), filter);
  popHint(&hint);
  return i;
}

// Edit and move need more than the background record: -1 (after a beep)
// without one, else the pick.
int pickToChange(int prompt, int filter) {
  if (iscrnCount <= 1) {
    noiseError();
    return -1;
  }
  return pickWithPrompt(prompt, filter);
}

void cmdDelete() {
  // Filter 0 leaves out the background record. The record goes without a question, but the file
  // changes only on a save.
  if (int i = pickWithPrompt(ISCRN_MSG_PICK_DELETE, 0)) recordRemove(i);
  redraw();
}

void cmdOrder() {
  mbtnBarHide();
  msgPromptLine(text(ISCRN_MSG_ORDER).c_str());
  // Works like a selection sort led by the user: for each position the field to stand there is
  // picked and swapped in. With A, B, C, picking C for position 1 gives C, B, A.
  for (int pos = 1;; ++pos) {
    std::vector<int> fields;
    for (int i = 1; i <= iscrnCount; ++i)
      if (passes(iscrnList[i - 1], 1)) fields.push_back(i);
    // Stops when a single field is left, as its place is then settled: three fields bring two
    // questions. Fewer than two fields bring none.
    if (static_cast<int>(fields.size()) - pos + 1 <= 1) break;
    msgInfof(text(ISCRN_MSG_ORDER_ASK).c_str(), pos);
    int here = fields[static_cast<size_t>(pos - 1)];
    int chosen = pickElement(here, 1);
    // Escape ends the ordering but keeps the swaps already made.
    if (!chosen) break;
    if (chosen != here) {
      // Only the two pointers trade places, so texts and lines between the fields keep their slots
      // in the list.
      std::swap(iscrnList[here - 1], iscrnList[chosen - 1]);
      modified = 1;
    }
  }
  mbtnBarShow();
  redraw();
}

void cmdEdit() {
  int i = pickToChange(ISCRN_MSG_PICK_EDIT, 2);
  // With -1 nothing was drawn, so no repaint is needed. With 0 the pick was cancelled after the
  // hint and prompt had been shown, so the form is painted again.
  if (i < 0) return;
  if (!i) return redraw();
  BtnRow* hint = nullptr;
  // A copy, because recordSet frees the listed text while parts of it may still be needed.
  std::string rec = iscrnList[i - 1];
  int row = numberAt(rec.c_str(), 1), col = numberAt(rec.c_str(), 3);
  char name[ISCRN_LINE];
  iscrnRecordName(rec.c_str(), name, sizeof name);
  if (rec[0] == '2') {
    pushHint(ISCRN_MSG_HINT_TEXT, &hint);
    msgPromptLine(text(ISCRN_MSG_TYPE_TEXT).c_str());
    curRow = row, curCol = col;
    int ok = edLineInput(rec.size() > 9 ? rec.c_str() + 9 : "", row, col, columns() - col - 1,
                         attrOf(iscrnColours.textFg, iscrnColours.textBg), nullptr);
    popHint(&hint);
    // The record is rebuilt with the designer's current text colours, not the ones it had. Fields
    // and choice fields edited below are likewise given the current colours.
    if (ok && edSharedText[0]) recordSet(i, textRecord(row, col, edSharedText));
  } else if (rec[0] == '3') {
    char width[3] = {rec.size() > 6 ? rec[5] : ' ', rec.size() > 6 ? rec[6] : ' ', 0};
    std::string old = width;
    // Drops the padding so that " 8" is offered as "8"; a width of blanks only becomes an empty
    // string.
    old.erase(0, old.find_first_not_of(' '));
    if (edLineAsk(ISCRN_MSG_WIDTH, old.c_str(), 2) && edSharedText[0]) {
      // The width as typed, right-aligned in its two characters.
      char typed[3] = {' ', ' ', '\0'};
      size_t n = std::strlen(edSharedText) > 2 ? 2 : std::strlen(edSharedText);
      std::memcpy(typed + 2 - n, edSharedText, n);
      if (edLineAsk(ISCRN_MSG_FIELD_NAME, name, ISCRN_NAME + 1) && edSharedText[0])
        recordSet(i, fieldRecord(row, col, typed, edSharedText));
    }
  } else {
    std::string choices = iscrnRecordChoices(rec.c_str());
    pushHint(ISCRN_MSG_HINT_CHOICE, &hint);
    // The top left corner stays fixed and the cursor starts at the present bottom right one. Any
    // key but Enter here leaves the record unchanged.
    for (bool done = false; !done;) {
      curRow = numberAt(rec.c_str(), 5), curCol = numberAt(rec.c_str(), 7);
      if (cursorKeys() != K_ENTER) break;
      CellRect a = corners(row, col, curRow, curCol);
      for (;;) {
        // Cancelling the name goes back to placing the corner, while cancelling the choices below
        // asks for the name again.
        if (!edLineAsk(ISCRN_MSG_FIELD_NAME, name, ISCRN_NAME + 1) || !edSharedText[0]) break;
        std::string newName = edSharedText;
        msgInfof("%s", text(ISCRN_MSG_CHOICES_TEXT).c_str());
        int ok = edLineInput(choices.c_str(), promptRow(), 1, 260, attrOf(iscrnColours.textFg, iscrnColours.textBg),
                             nullptr);
        if (!ok || !edSharedText[0]) continue;
        recordSet(i, choiceRecord(a, newName.c_str(), edSharedText));
        done = true;
        break;
      }
    }
    popHint(&hint);
  }
  redraw();
}

void cmdMove() {
  int i = pickToChange(ISCRN_MSG_PICK_MOVE, 0);
  if (i < 0) return;
  if (!i) return redraw();
  BtnRow* hint = nullptr;
  pushHint(ISCRN_MSG_MOVE_TO, &hint);
  int k = cursorKeys();
  popHint(&hint);
  if (k == K_ENTER) {
    std::string rec = iscrnList[i - 1];
    CellRect a = areaOf(rec.c_str());
    // The differences are kept, so the record has the same size at its new place; the cursor marks
    // its new top left corner.
    int height = a.bottom - a.top, width = a.right - a.left;
    CellRect to{static_cast<int16_t>(curRow), static_cast<int16_t>(curCol), static_cast<int16_t>(curRow + height),
                static_cast<int16_t>(curCol + width)};
    bool textLike = rec[0] == '2' || rec[0] == '3';
    // Texts and fields must end before the last screen column, while boxes and choice fields may
    // reach it. With 80 columns, a 10-cell field moved to column 71 would end at 80 and is
    // refused.
    if (to.right > (textLike ? columns() - 1 : columns())) {
      msgError(ISCRN_MSG_OFF_SCREEN);
    } else {
      char name[ISCRN_LINE];
      iscrnRecordName(rec.c_str(), name, sizeof name);
      switch (rec[0]) {
        case '2': recordSet(i, textRecord(curRow, curCol, rec.size() > 9 ? rec.c_str() + 9 : "")); break;
        case '3': recordSet(i, fieldRecord(curRow, curCol, iscrnColText2(numberAt(rec.c_str(), 5)), name)); break;
        // A moved record is also rebuilt with the current colours, here the current line colour.
        case '4': recordSet(i, lineRecord(to, iscrnColours.line)); break;
        case '5': recordSet(i, choiceRecord(to, name, iscrnRecordChoices(rec.c_str()))); break;
        default: break;
      }
    }
  }
  redraw();
}

// Writes every record as a line through the safe update: 1 when saved.
int save() {
  // Returns 1 only after the commit. Every failing path closes the form file, shows a message and
  // leaves modified set, so the designer stays open with the records still in memory.
  if (iscrnFile.flags & FILE_OPEN) fileClose(&iscrnFile);
  // The form file is held open (a new one created empty) while its new
  // contents are written beside it.
  int held = fileExistsPlain(&iscrnFile) ? fileOpen(&iscrnFile, FM_RW_EXCL) : fileCreate(&iscrnFile);
  FileRec work{};
  work.handle = -1;
  if (!held || !updOpen(&iscrnFile, &work, "=bis", UPD_REWRITE)) {
    if (iscrnFile.flags & FILE_OPEN) fileClose(&iscrnFile);
    msgError(ISCRN_MSG_NO_CREATE);
    return 0;
  }
  for (int i = 0; i < iscrnCount; ++i)
    if (!fileWriteLine(iscrnList[i], &work)) {
      // The half-written work file is given up before the form file is closed.
      updAbandon(&iscrnFile, &work, "=bis");
      if (iscrnFile.flags & FILE_OPEN) fileClose(&iscrnFile);
      msgError(ISCRN_MSG_NO_WRITE);
      return 0;
    }
  if (!updCommit(&iscrnFile, &work, "=bis")) {
    if (iscrnFile.flags & FILE_OPEN) fileClose(&iscrnFile);
    msgError(ISCRN_MSG_NO_WRITE);
    return 0;
  }
  if (iscrnFile.flags & FILE_OPEN) fileClose(&iscrnFile);
  modified = 0;
  return 1;
}

}  // namespace

// When the program ends with the designer open (a signal): a changed form is
// written, record by record as a save would, to a recovery copy beside its
// file, which stays as it is.
void iscrnShutdownStep(int) {
  // Does nothing unless the designer is running, has unsaved changes and knows its file name.
  if (!designing || !modified || !iscrnFile.path[0]) return;
  FileRec copy{};
  if (!superRecoveryBegin(iscrnFile.path, &copy)) return;
  int ok = 1;
  // Stops at the first failed write and passes the outcome on, so superRecoveryEnd knows whether
  // the copy is complete.
  for (int i = 0; i < iscrnCount && ok; ++i) ok = fileWriteLine(iscrnList[i], &copy);
  superRecoveryEnd(iscrnFile.path, &copy, ok);
}

void iscrnDesign() {
  curRow = curCol = 2;
  modified = 0;
  superShutdownAdd(iscrnShutdownStep);
  iscrnListFree();
  iscrnColoursReset();
  scrCursorShape(2);
  // Nothing has been pushed yet at this point, so leaving here needs no clean-up.
  if (!iscrnFileName()) return;
  showName();
  BtnRow* bar = mbtnBarNewMsg(ISCRN_MSG_DESIGN_ROW1, ISCRN_MSG_DESIGN_ROW2, msgRow(), scrColorRoles[ROLE_EDITING],
                              nullptr);
  mbtnBarPush(bar);
  voiceStateCall(18, 0, 1);
  bool run = true;
  designing = 1;
  // A file that opens is loaded, up to the size of the list; one that doesn't is treated as a new
  // form.
  if (fileOpen(&iscrnFile, FM_READ)) {
    while (iscrnCount < ISCRN_RECORDS && iscrnReadRecord()) recordAdd(iscrnRecord);
    fileClose(&iscrnFile);
    // recordAdd marked the list as modified while loading, yet it still matches the file.
    modified = 0;
    redraw();
  } else {
    msgPromptLine(text(ISCRN_MSG_NEW_FORM).c_str());
    int fg = 0, bg = 0;
    // A form needs its background record first, so cancelling this question closes the designer.
    if (!askColours(ISCRN_MSG_FRAME_BG, ISCRN_MSG_FRAME_FG, &fg, &bg)) {
      run = false;
    } else {
      // Black on black would be unreadable, so the colours of a screen role replace it. The low
      // four bits are the foreground and the next four the background: attribute 23 gives 7 on 1.
      if (fg == 0 && bg == 0) {
        fg = scrColorRoles[ROLE_PLEASING] & 15;
        bg = (scrColorRoles[ROLE_PLEASING] >> 4) & 15;
      }
      char r[16];
      std::snprintf(r, sizeof r, "1%2d%2d", fg, bg);
      recordAdd(r);
      redraw();
    }
  }
  while (run) {
    // Both rows of the button row: the last command's hint and prompt were
    // written there, and a redraw paints only the buttons.
    scrClearRow(msgRow());
    scrClearRow(msgRow() + 1);
    mbtnBarRedraw();
    showName();
    int k = cursorKeys();
    switch (k) {
      case K_F2: cmdText(); break;
      case K_F3: cmdField(); break;
      case K_F4: cmdLine(); break;
      case K_F5: cmdChoice(); break;
      case K_F6: cmdDelete(); break;
      case K_F7: cmdOrder(); break;
      case K_ALT_E: cmdEdit(); break;
      case K_ALT_M: cmdMove(); break;
      case K_ALT_F2: {
        int fg, bg;
        if (askColours(ISCRN_MSG_TEXT_COLOURS, ISCRN_MSG_TEXT_COLOURS, &fg, &bg))
          iscrnColours.textFg = fg, iscrnColours.textBg = bg;
        break;
      }
      case K_ALT_F3: {
        int fg, bg;
        if (askColours(ISCRN_MSG_FIELD_COLOURS, ISCRN_MSG_FIELD_COLOURS, &fg, &bg))
          iscrnColours.fieldFg = fg, iscrnColours.fieldBg = bg;
        break;
      }
      case K_ALT_F4:
        scrClearRow(promptRow());
        askLineColour();
        break;
      case K_ALT_F5: {
        IscrnColours kept = iscrnColours;
        int fg, bg, fg2, bg2;
        if (askColours(ISCRN_MSG_HIGHLIGHT_COLOURS, ISCRN_MSG_HIGHLIGHT_COLOURS, &fg, &bg) &&
            askColours(ISCRN_MSG_CHOICE_COLOURS, ISCRN_MSG_CHOICE_COLOURS, &fg2, &bg2)) {
          // Both pairs are needed: cancelling the second question also drops the first answer.
          iscrnColours.hiFg = fg, iscrnColours.hiBg = bg, iscrnColours.normFg = fg2, iscrnColours.normBg = bg2;
        } else {
          iscrnColours = kept;
        }
        break;
      }
      case K_F10:
        // A failed save keeps the loop running, so the user can try again or leave with Escape.
        if (save()) run = false;
        break;
      case K_ESC:
        if (!modified) {
          run = false;
          break;
        }
        scrClearRow(promptRow());
        if (askMsg(ISCRN_MSG_CONFIRM) == 1) run = false;
        break;
      default:
        // Codes from K_PRESS to 0xF2FF are ignored silently; other unknown keys beep.
        if (k < K_PRESS || k > 0xF2FF) noiseError();
        break;
    }
  }
  // Must come before the list is freed. After leaving without saving, modified is still set, and
  // the shutdown step would otherwise write a recovery copy from a list that is being emptied.
  designing = 0;
  iscrnListFree();
  voiceStateReturn();
  mbtnBarPop();
  mbtnBarFree(bar);
}
