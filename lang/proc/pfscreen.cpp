// The screen, input and printing statements of procedures: the screen command
// (opcode 5) with its sub-commands, printing on, off and out (16, 17, 18, 31)
// and tone lists (27, 52). Every text a procedure hands in is checked against
// the buffer it goes to, and a saved screen area is checked before a single
// cell of it is put back.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_dates.h"
#include "lang/values/number.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/proc/pfscreen.h"
#include "lang/proc/pflocal.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/prompts/mask.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/textedit.h"

// Carries out the statements by reading their operands from cmdCursor in stored order and acting
// on them. pfScreenCommand picks the statement by opcode, and opcode 5 goes on to screenCommand,
// which reads a sub-command byte. A statement that returns a value reads a variable reference
// among its operands and fills it through the calculation stack. pfPrintState links the printing
// statements: printingOn sets it, printOut tests it and printingOff clears it. Tone lists, lists
// and menus run while the shared work buffer is locked.
int16_t pfPrintState;

namespace {

enum {
  MSG_NO_FIT = 34932,        // a box, list or line that does not fit
  MSG_NOT_SAVED = 34942,     // the variable holds no saved screen area
  MSG_TOO_LONG = 34976,
  MSG_NOT_PRINTING = 34910,
  MSG_PRINTING = 33842,
  MSG_NO_OPEN = 34889,
  MSG_NO_CREATE = 34882,
  MSG_BAD_FILE = 34884,
  // A saved area has 0 in byte 0 and SAVE_MARK in byte 1, then 16-bit values for top, height - 1,
  // left and width - 1 at offsets 2, 4, 6 and 8. The cells start at offset 12, so saveArea and
  // restoreArea must change together.
  SAVE_HEAD = 12,            // header bytes of a saved area
  SAVE_SPARE = 17,           // bytes a saved area has beyond its cells
  SAVE_MARK = 0x4B,
  LIST_ITEMS_MAX = 5119,     // items text of the list prompter
  MENU_ITEMS_MAX = 6143,     // items text of the menus
  LIST_WORDS = 256,
  PRINT_TEXT_MAX = 1020,
  ASK_MAX = 100,
  F6_LABEL = 20,
  TONE_FREQ_MAX = 20000,
  TONE_MS_MAX = 10000,
  TONE_DEFAULT_MS = 100,
  TONE_END = 0xFFFF,
  KEY_ESC = 763,
  PR_OPEN = 0, PR_START = 3, PR_END = 4, PR_CLOSE = 5, PR_BYTES = 12,
};

// The foreground comes first in the operands and lands in the low four bits: foreground 7 on
// background 1 gives 1 * 16 + 7 = 23. The mask keeps the result within a byte.
int colourParam() {
  int fg = intParam();
  int bg = intParam();
  return (bg * 16 + fg) & 0xFF;
}

// The next parameter as text into out (size bytes, a number written with 12
// digits); its length, which is size - 1 or more when the text did not fit.
size_t textParam(char* out, size_t size) {
  // These start values stand when the fetch delivers no text, so the caller then sees an empty
  // string of length 0.
  out[0] = 0;
  prmTextLen = 0;
  int kind = prmNext(out, size, 0);
  if (kind == PK_NUMBER) {
    char num[64];
    // The number goes through a buffer of its own and is then cut to size, so a small out buffer
    // gets a shortened number and no overflow.
    mathFormatG(prmNumberValue, num, 12);
    std::snprintf(out, size, "%s", num);
    return std::strlen(out);
  }
  size_t n = prmTextLen;
  // The fetch stops at the buffer; a text that filled it may be longer.
  if (n + 1 >= size) return size;
  return n;
}

// The optional text at the end of a command (a presence byte first).
size_t optTextParam(char* out, size_t size) {
  if (*cmdCursor++) return textParam(out, size);
  out[0] = 0;
  return 0;
}

// The length comes from strlen, so a text stored this way ends at its first zero byte. Returns
// what pfAssignTop reports, which is 0 on failure.
int assignText(VarRef* ref, const char* text) {
  calcPushStringLen(text, static_cast<int>(std::strlen(text)));
  return pfAssignTop(ref);
}
int assignNumber(VarRef* ref, double x) {
  calcPushNumber(x);
  return pfAssignTop(ref);
}


// ---- Text output ------------------------------------------------------------------

void putAndNote(const char* text, int attr, int row, int col) {
  scrPutString(text, attr, row, col);
  // The setting receives the column just after the text: "ABC" written at column 10 leaves 13.
  SysSettings[SET_EVAL_SWITCH] = col + static_cast<int>(std::strlen(text));
}

// A value as a date into calcDt: by its text when it does not read fully as a
// number, else as a serial day number. 1 when the date is valid.
int valueAsDate(char* value) {
  // mathParseEnd shows how far the number reached. Trailing blanks are skipped, so "45000  " still
  // counts as a number, while any other tail sends the whole text to the date parser.
  double x = mathParseNumber(value);
  const char* end = mathParseEnd ? mathParseEnd : value;
  while (*end == ' ') ++end;
  if (*end) {
    if (!calcParseDate(value)) return 0;
  } else {
    if (x < 1 || x > 2958465) return 0;
    // The cast drops a fraction, so 45000.75 is taken as day 45000. The range test stands before
    // it and keeps the value within what a long can hold.
    calcSerialToDate(static_cast<long>(x));
  }
  // The cell pushed here is matched by the pop after the check. The failing returns above lie
  // before the push and need no pop.
  calcPushNumber(0);
  int ok = calcValidateDate();
  calcPop();
  return ok;
}

// Reads row, column, colours and a flag byte, then the format if the flag is set, then the
// optional value. A formatted value takes one of three ways: as a date, as justified text, or as a
// number that falls back to text.
void writeText() {
  int row = intParam(), col = intParam();
  int attr = colourParam();
  int formatted = *cmdCursor++;
  char value[CMD_TEXT_BUF];
  if (!formatted) {
    optTextParam(value, sizeof value);
    putAndNote(value, attr, row, col);
    return;
  }
  char format[CMD_PARAM_BUF];
  textParam(format, sizeof format);
  uint16_t word = 0;
  const char* pattern = nullptr;
  int width = fmtParseSpec(format, &word, &pattern);
  if (width < 0) {
    // A format that cannot be parsed sets the error code and writes nothing to the screen.
    calcLastError = 18;
    return;
  }
  optTextParam(value, sizeof value);
  char out[FMT_BUF_SIZE + 1];
  // The kind sits in bits 4 to 7 of the format word: 0x2B3 gives 0xB. A date pattern, or kind 0xB
  // or 0xC, sends the value down the date path.
  int kind = (word >> 4) & 0xF;
  if (pattern || kind == 0xB || kind == 0xC) {
    if (!valueAsDate(value)) {
      // No valid date: the value as it was given.
      putAndNote(value, attr, row, col);
      return;
    }
    if (pattern) {
      char date[CALC_DATE_TEXT_MAX];
      int n = calcFormatDate(date, pattern);
      if (width > 0) fmtJustify(out, date, n, word, width > FMT_TEXT_MAX ? FMT_TEXT_MAX : width);
      else std::snprintf(out, sizeof out, "%s", date);
    } else {
      // Without a pattern the date is turned back into its day number, and fmtNumber lays it out
      // from the format word.
      fmtNumber(out, static_cast<double>(calcDateToSerial()), word, width);
    }
  } else if (kind == 0 && width > 0) {
    fmtJustify(out, value, static_cast<int>(std::strlen(value)), word, width);
  } else {
    double x = mathParseNumber(value);
    // The value is a number when the parse used up all of it and it is not empty. "12abc" leaves a
    // tail and is shown as text, justified if the format has a width and otherwise cut to
    // FMT_TEXT_MAX.
    if (mathParseEnd && *mathParseEnd == 0 && value[0]) fmtNumber(out, x, word, width);
    else if (width > 0) fmtJustify(out, value, static_cast<int>(std::strlen(value)), word, width);
    else std::snprintf(out, sizeof out, "%.*s", int{FMT_TEXT_MAX}, value);
  }
  putAndNote(out, attr, row, col);
}

// ---- Input --------------------------------------------------------------------------

void askLine() {
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  char prompt[CMD_TEXT_BUF];
  optTextParam(prompt, sizeof prompt);
  int ok = edLineEnter(prompt, "", ASK_MAX);
  // The message row is cleared whether or not a line was entered. The variable keeps its value
  // when edLineEnter returns 0.
  scrClearRow(uiMessageRow());
  if (ok) assignText(&ref, edSharedText);
}

// The variable reference is stored ahead of the mask flag, the mask and the start text, so the
// reads must stay in this order. With a mask the edit works on a local copy; without one the
// result arrives in edSharedText.
void inputField() {
  int row = intParam(), col = intParam();
  int attr = colourParam();
  int len = intParam();
  if (len < 1) len = 1;
  // The upper limit also protects the write to start[len] further down, which relies on
  // CMD_TEXT_BUF being larger than ED_TEXT_MAX.
  if (len > ED_TEXT_MAX) len = ED_TEXT_MAX;
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  int masked = *cmdCursor++;
  char mask[CMD_PARAM_BUF] = "";
  if (masked) textParam(mask, sizeof mask);
  char start[CMD_TEXT_BUF];
  optTextParam(start, sizeof start);
  if (masked) {
    char text[ED_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%.*s", int{ED_TEXT_MAX}, start);
    inpMaskEdit(row, col, len, attr, attr, mask, text, sizeof text, 0, nullptr);
    // Escape leaves the variable as it was; any other key that ended the edit stores the text.
    if (keyCurrent != KEY_ESC) assignText(&ref, text);
    return;
  }
  // Cuts the start text to the field length: with a length of 5, "ABCDEFG" starts as "ABCDE".
  start[len] = 0;
  if (edLineInput(start, row, col, len, attr, nullptr)) assignText(&ref, edSharedText);
}

// ---- Saved areas ------------------------------------------------------------------------

// A rectangle parameter set, clipped to the screen; 0 when nothing is left.
int rectParam(CellRect* r) {
  // On a screen of 25 rows and 80 columns, the operands 0, 70, 30, 90 become 1, 70, 25, 80.
  int top = intParam(), left = intParam(), bottom = intParam(), right = intParam();
  if (top < 1) top = 1;
  if (left < 1) left = 1;
  if (bottom > scrScreenRows) bottom = scrScreenRows;
  if (right > scrScreenCols) right = scrScreenCols;
  *r = CellRect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
  // The test uses the full integers, not the narrowed copies. When it returns 1, all four values
  // lie on the screen and the narrowing lost nothing.
  return top <= bottom && left <= right;
}

void saveArea() {
  CellRect r;
  int ok = rectParam(&r);
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  // The result of the clipping is looked at after the variable reference is read, so the cursor
  // has passed all operands even when there is nothing to save.
  if (!ok) return;
  int height = r.bottom - r.top + 1, width = r.right - r.left + 1;
  size_t cells = static_cast<size_t>(height) * static_cast<size_t>(width) * 4;
  // A cell takes 4 bytes, so 25 rows of 80 columns need 8000. Up to 65503 bytes of cells pass: 200
  // by 81 is 64800 and fits, 200 by 82 is 65600 and is refused.
  if (cells + SAVE_SPARE > 65520) {
    pfMessage(MSG_TOO_LONG);
    return;
  }
  // Assigning 0 first replaces the old value of the variable. That value is therefore gone even if
  // the cell or its buffer cannot be had afterwards.
  calcPushNumber(0);
  if (!pfAssignTop(&ref)) return;
  VarCell* cell = pfVarCell(&ref, 0);
  if (!cell) return;
  char* buf = pfCellBuffer(cell, cells + SAVE_SPARE);
  if (!buf) return;
  uint8_t* b = reinterpret_cast<uint8_t*>(buf);
  // A zero first byte sets a saved area apart from text stored by assignText, which ends at a zero
  // byte and so cannot hold one in front of other bytes.
  b[0] = 0;
  b[1] = SAVE_MARK;
  memPutShort(b + 2, static_cast<uint16_t>(r.top));
  // Height and width are stored less one: rows 5 to 9 have a height of 5 and store 4. restoreArea
  // adds the one back.
  memPutShort(b + 4, static_cast<uint16_t>(height - 1));
  memPutShort(b + 6, static_cast<uint16_t>(r.left));
  memPutShort(b + 8, static_cast<uint16_t>(width - 1));
  // Cells are copied through an aligned buffer: the text's bytes need not be.
  std::vector<uint32_t> tmp(cells / 4);
  scrSave(tmp.data(), &r);
  std::memcpy(b + SAVE_HEAD, tmp.data(), cells);
}

// Puts a saved area back with its corner at (top, left), or where it was
// taken when top is 0.
void restoreArea(int top, int left, VarRef* ref) {
  VarCell* cell = pfVarCell(ref, 0);
  if (!cell) return;
  // The cell length counts an end byte, so at least 13 means that the 12 header bytes can be read.
  if (cell->tag != VT_HEAPSTR || cell->len < SAVE_HEAD + 1) {
    pfMessage(MSG_NOT_SAVED);
    return;
  }
  const uint8_t* b = reinterpret_cast<const uint8_t*>(cell->u.heap);
  size_t len = static_cast<size_t>(cell->len) - 1;
  if (b[0] != 0 || b[1] != SAVE_MARK) {
    pfMessage(MSG_NOT_SAVED);
    return;
  }
  int height = memGetUShort(b + 4) + 1, width = memGetUShort(b + 8) + 1;
  // Top 0 stands for the stored corner. Sub-command 10 raises its own corner to at least 1, so a
  // procedure cannot ask for this by passing 0 there.
  if (!top) top = memGetUShort(b + 2), left = memGetUShort(b + 6);
  size_t cells = static_cast<size_t>(height) * static_cast<size_t>(width) * 4;
  // The stored size is held against the bytes really present: 3 rows of 10 columns need 12 + 120 =
  // 132. An area that would reach past the present screen is refused whole, not clipped. The same
  // bounds make the narrowing casts below exact.
  if (SAVE_HEAD + cells > len || top < 1 || left < 1 || top + height - 1 > scrScreenRows ||
      left + width - 1 > scrScreenCols) {
    pfMessage(MSG_NOT_SAVED);
    return;
  }
  CellRect r{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + height - 1),
             static_cast<int16_t>(left + width - 1)};
  std::vector<uint32_t> tmp(cells / 4);
  std::memcpy(tmp.data(), b + SAVE_HEAD, cells);
  scrUpdateBegin(0);
  scrRestore(tmp.data(), &r);
  scrUpdateEnd(0);
}

void scrollArea() {
  CellRect r;
  int ok = rectParam(&r);
  int attr = colourParam();
  int n = intParam();
  int dir = *cmdCursor++;
  // The platform counts its directions left, right, up, down.
  static const int platformDir[4] = {2, 3, 0, 1};
  // A procedure's 0, 1, 2 and 3 mean up, down, left and right, and the table turns them into 2, 3,
  // 0 and 1. Any other direction, or an area wholly off the screen, does nothing, though its
  // operands have been read.
  if (ok && dir >= 0 && dir <= 3) scrScroll(platformDir[dir], n, &r, attr);
}

// ---- Lists and menus -------------------------------------------------------------------

int keySourcePlain() {
  keyGet();
  return 1;
}

// The items text (at most max characters) into the work buffer; 0 after a
// message.
int itemsParam(std::vector<char>& items, size_t max) {
  // Two bytes beyond max let textParam tell a full text from one too long. With max 5119 the
  // buffer has 5121 bytes: a text of 5119 characters returns 5119, while one of 5120 returns 5121
  // and is refused.
  items.assign(max + 2, 0);
  size_t n = textParam(items.data(), items.size());
  if (n > max) {
    pfMessage(MSG_TOO_LONG);
    return 0;
  }
  return 1;
}

void listPrompt() {
  int top = intParam(), left = intParam(), bottom = intParam(), right = intParam();
  int attr = colourParam();
  std::vector<char> items;
  int fits = itemsParam(items, LIST_ITEMS_MAX);
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  char title[CMD_TEXT_BUF];
  optTextParam(title, sizeof title);
  // A text that was too long ends the command here, after the variable and title operands have
  // been read.
  if (!fits) return;
  // The right edge must lie at least 3 columns past the left: a list starting at column 10 needs
  // 13 or more.
  if (right < left + 3) {
    pfMessage(MSG_NO_FIT);
    return;
  }
  char* words[LIST_WORDS];
  int n = 0;
  // strtok cuts the items in place, so words points into items, which must outlive the prompt.
  // Runs of blanks give no empty entries, and words after the 256th are dropped.
  for (char* p = std::strtok(items.data(), " "); p && n < LIST_WORDS; p = std::strtok(nullptr, " ")) words[n++] = p;
  int chosen = 0;
  if (n > 0 && pfWorkLock()) {
    int r = promptList(words, 0, attr, top, left, bottom, right, keySourcePlain, n, title, 0);
    pfWorkUnlock();
    // The variable gets the position counted from 1. It gets 0 for Escape, for an empty list and
    // when the work buffer could not be locked.
    chosen = r >= 0 && promptListCurrent >= 0 && keyCurrent != KEY_ESC ? promptListCurrent + 1 : 0;
  }
  assignNumber(&ref, chosen);
}

void menuPrompt(int boxed) {
  int top = 0, left = 0, bottom = 0, right = 0, attr = 0, hi = 0;
  if (boxed) {
    top = intParam(), left = intParam(), bottom = intParam(), right = intParam();
    attr = colourParam();
    hi = colourParam();
  }
  // The operand counts entries from 1 and menuRun from 0; an operand of 0 or less starts at the
  // first entry.
  int first = intParam() - 1;
  if (first < 0) first = 0;
  std::vector<char> items;
  int fits = itemsParam(items, MENU_ITEMS_MAX);
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  char title[CMD_TEXT_BUF];
  optTextParam(title, sizeof title);
  if (!fits) return;
  if (!pfWorkLock()) return;
  int r;
  if (boxed) {
    CellRect area{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                  static_cast<int16_t>(right)};
    scrScroll(0, 0, &area, attr);
    int col = left;
    if (title[0]) {
      scrPutString(title, attr, top, left);
      // The menu starts one blank after the title: "File" at column 1 puts the first entry at 1 +
      // 4 + 1 = 6.
      col += static_cast<int>(std::strlen(title)) + 1;
    }
    r = menuRun(items.data(), first, attr, hi, top, col, bottom, right, nullptr, nullptr, 0);
  } else {
    // The unboxed menu runs on the message row alone, in the standard colours. The prompt row is
    // cleared along with it.
    int msgRow = uiMessageRow(), promptRow = uiPromptRow();
    scrClearRow(msgRow);
    scrClearRow(promptRow);
    int col = 1;
    if (title[0]) {
      scrPutString(title, uiColour(ROLE_STANDARD), msgRow, 1);
      col += static_cast<int>(std::strlen(title)) + 1;
    }
    r = menuRun(items.data(), first, uiColour(ROLE_STANDARD), uiColour(ROLE_INV_STANDARD), msgRow, col, msgRow,
                scrScreenCols, nullptr, nullptr, 0);
  }
  pfWorkUnlock();
  assignNumber(&ref, r >= 0 && keyCurrent != KEY_ESC ? r + 1 : 0);
}

// ---- The editor -------------------------------------------------------------------------

void editText() {
  CellRect r{};
  r.top = static_cast<int16_t>(intParam());
  r.left = static_cast<int16_t>(intParam());
  r.bottom = static_cast<int16_t>(intParam());
  r.right = static_cast<int16_t>(intParam());
  int attr = colourParam();
  char title[CMD_TEXT_BUF];
  textParam(title, sizeof title);
  int onVar = *cmdCursor++;
  VarRef ref{};
  // The start text gets a buffer of 64 KB on the heap. The editor is given a pointer to it, so the
  // vector must live until edEdit returns.
  std::vector<char> start(65536, 0);
  char file[FILE_PATH_MAX] = "", rule[CMD_PARAM_BUF] = "";
  if (onVar) {
    if (!prmVarRef(&ref)) return;
    textParam(start.data(), start.size());
  } else {
    textParam(file, sizeof file);
    textParam(rule, sizeof rule);
  }
  EdParams p{};
  p.ed_title = title;
  p.ed_row = r.top, p.ed_col = r.left, p.ed_row2 = r.bottom, p.ed_col2 = r.right;
  p.ed_attr = static_cast<int16_t>(attr);
  p.ed_frame = 1;
  // Without the optional settings the limits are the inside of the frame: rows 5 to 20 leave 20 -
  // 5 - 1 = 14 lines.
  p.ed_maxlines = r.bottom - r.top - 1;
  p.ed_maxlen = static_cast<int16_t>(r.right - r.left - 1);
  p.ed_line0 = 1;
  p.ed_col0 = 1;
  int mode = 0x8002;
  char label[F6_LABEL + 1] = "";
  if (*cmdCursor++) {
    p.ed_maxlines = intParam();
    int maxlen = intParam();
    p.ed_line0 = intParam();
    p.ed_col0 = static_cast<int16_t>(intParam());
    char given[CMD_PARAM_BUF];
    textParam(given, sizeof given);
    // The label is padded or cut to exactly 20 characters, which with the end byte fills the
    // array.
    std::snprintf(label, sizeof label, "%-20.20s", given);
    p.ed_statusrow = static_cast<int16_t>(intParam());
    p.ed_interactive = static_cast<uint8_t>(intParam() != 0);
    p.ed_frame = static_cast<int16_t>(intParam() != 0);
    int m = intParam();
    // 11 and 12 choose the two view-only modes that are tested below; values other than 11, 12 and
    // 13 keep the default mode.
    mode = m == 11 ? 0x4002 : m == 12 ? 0x5000 : m == 13 ? 0xA002 : 0x8002;
    if (maxlen > ED_LINE_MAX) {
      pfMessage(MSG_NO_FIT);
      return;
    }
    p.ed_maxlen = static_cast<int16_t>(maxlen);
    p.ed_f6label = label;
  }
  if (p.ed_maxlen < 1) p.ed_maxlen = 1;
  int viewOnly = mode == 0x5000 || mode == 0x4002;
  if (viewOnly) {
    p.ed_keyhook = edViewOnlyKeyHook;
    if (p.ed_interactive) {
      // In view-only mode the interactive flag is exchanged for a pre-key hook. That hook is also
      // what makes the button row appear around the edit.
      p.ed_interactive = 0;
      p.ed_prekey = edViewOnlyPreKey;
    }
  } else {
    p.ed_keyhook = [](EdWork*) { return moduleHooks.editKey(keyCurrent); };
  }
  FileRec fr{};
  int created = 0;
  if (!onVar) {
    const char* rules = rule[0] ? rule : nullptr;
    if (fileFindExt(file, 0, rules, &fr)) {
      // The file is opened in the wanted mode and closed again as a trial, so a file that cannot
      // be opened gives its message before the editor appears.
      if (!fileOpen(&fr, static_cast<unsigned>(mode))) {
        pfMessage(MSG_NO_OPEN);
        return;
      }
      fileClose(&fr);
    } else {
      if (!fileBuildName(file, 0, rules, &fr)) {
        pfMessage(MSG_BAD_FILE);
        return;
      }
      if (!fileCreate(&fr)) {
        pfMessage(MSG_NO_CREATE);
        return;
      }
      fileClose(&fr);
      created = 1;
    }
    // The editor gets a pointer into fr, so fr must stay in place until edEdit returns.
    p.ed_file = fr.path;
    p.ed_saveext = rules;
  } else {
    p.ed_text = start.data();
  }
  int showButtons = viewOnly && p.ed_prekey;
  if (showButtons) edButtonsShow();
  char* out = edEdit(&p);
  if (showButtons) edButtonsHide();
  if (onVar && out && keyCurrent != KEY_ESC) assignText(&ref, out);
  memFree(&out);
  // A file created for this edit is deleted if it is still 0 bytes long, so leaving without saving
  // does not leave an empty file behind.
  if (created && fileOpen(&fr, 0x5000)) {
    long size = fileSeekEnd(&fr);
    fileClose(&fr);
    if (size == 0) fileDelete(&fr);
  }
}

// ---- Printing ---------------------------------------------------------------------------------

int printerHook(int op, int value) {
  // The hook gets the address of a local word, which is valid only during the call. PR_BYTES does
  // not come this way: printOut passes its own record.
  uint16_t v = static_cast<uint16_t>(value);
  return moduleHooks.printer(op, &v);
}

void printingOn() {
  // The flag byte is read before the state is tested, so the cursor moves past it even when
  // printing is already on.
  int b = *cmdCursor++;
  if (pfPrintState) return;
  if (b) {
    // If no job can be opened the state stays 0, and later print statements report that printing
    // is off.
    if (superPrint.jobOpenText(nullptr) < 0) return;
    pfPrintState = 1;
  } else {
    superPrint.portControl(0);
    printerHook(PR_OPEN, 0);
    printerHook(PR_START, 1);
    pfPrintState = 2;
  }
  msgInfo(MSG_PRINTING);
}

void printingOff() {
  if (pfPrintState == 1) {
    printerHook(PR_END, 0);
    superPrint.jobClose();
  } else if (pfPrintState == 2) {
    // Undoes printingOn in reverse order: end, close, then the port control call with 1.
    printerHook(PR_END, 0);
    printerHook(PR_CLOSE, 1);
    superPrint.portControl(1);
  }
  pfPrintState = 0;
  scrClearRow(uiMessageRow());
}

// The text of a print statement: a number is one character of that code.
// Its length, or -1 after a message.
int printText(char* out, size_t size, int* isCode) {
  *isCode = 0;
  out[0] = 0;
  if (!*cmdCursor++) return 0;
  int kind = prmNext(out, size, 0);
  if (kind == PK_NUMBER) {
    // Just the low byte of the number is kept: 321 & 255 is 65, the letter A. isCode lets printOut
    // tell the character 0 from an empty text.
    out[0] = static_cast<char>(static_cast<int>(prmNumberValue) & 0xFF);
    out[1] = 0;
    *isCode = 1;
    return 1;
  }
  if (kind != PK_TEXT) return 0;
  if (prmTextLen > PRINT_TEXT_MAX) {
    pfMessage(MSG_TOO_LONG);
    return -1;
  }
  return prmTextLen;
}

void printOut(int opcode) {
  int newline = *cmdCursor++;
  char text[CMD_TEXT_BUF + 2];
  int isCode;
  int n = printText(text, CMD_TEXT_BUF, &isCode);
  if (n < 0) return;
  // Opcode 16 needs the open print job of state 1, while opcode 31 is content with state 1 or 2.
  // The operands are read before this test.
  if (opcode == 16 ? pfPrintState != 1 : pfPrintState == 0) {
    pfMessage(MSG_NOT_PRINTING);
    return;
  }
  if (newline) {
    text[n++] = '\r';
    text[n++] = '\n';
  }
  if (opcode == 16) {
    if (isCode && text[0] == 0) {
      // A zero byte would end the string given to textOut, so this code goes out as a single
      // character and the line end follows separately.
      superPrint.charOut(0);
      if (newline) superPrint.textOut("\r\n");
    } else {
      text[n] = 0;
      superPrint.textOut(text);
    }
  } else {
    uint8_t rec[2 + CMD_TEXT_BUF + 2];
    // The record is a 16-bit byte count followed by the bytes: "AB" with a line end has a count of
    // 4. Because of the count, a zero byte can be part of it.
    memPutShort(rec, static_cast<uint16_t>(n));
    std::memcpy(rec + 2, text, static_cast<size_t>(n));
    moduleHooks.printer(PR_BYTES, rec);
  }
  msgAskAbort();
}

// ---- Tones ---------------------------------------------------------------------------------------

void toneList() {
  if (!pfWorkLock()) return;
  uint16_t* words = reinterpret_cast<uint16_t*>(pfWorkBuf);
  // One word is held back for the end mark: a buffer of 100 bytes has 50 words, of which 49 may be
  // filled.
  size_t max = PF_WORK_SIZE / 2 - 1, n = 0;
  for (;;) {
    int freq = intParam();
    // Frequency and duration are both held well below 0xFFFF, so no value in the list can be
    // mistaken for the end mark.
    if (freq > TONE_FREQ_MAX) freq = TONE_FREQ_MAX;
    if (freq < 0) freq = 0;
    int more = *cmdCursor++;
    int ms = TONE_DEFAULT_MS;
    // The first flag byte says whether a duration in seconds follows: 0.25 gives 250 ms. The byte
    // after the duration says whether another tone comes, so a tone without a duration is the last
    // one.
    if (more) {
      double d = prmNumber() * 1000;
      ms = d > double{TONE_MS_MAX} ? int{TONE_MS_MAX} : d < 0 ? 0 : static_cast<int>(d);
      more = *cmdCursor++;
    }
    // Tones that no longer fit are read and dropped, which brings the cursor to the end of the
    // statement all the same.
    if (n + 2 <= max) {
      words[n++] = static_cast<uint16_t>(freq);
      words[n++] = static_cast<uint16_t>(ms);
    }
    if (!more) break;
  }
  words[n] = TONE_END;
  scrSound(words, 0);
  pfWorkUnlock();
}

void toneVariable() {
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  VarCell* cell = pfVarCell(&ref, 0);
  if (!cell) return;
  const uint8_t* b = nullptr;
  size_t len = 0;
  if (cell->tag == VT_HEAPSTR) {
    b = reinterpret_cast<const uint8_t*>(cell->u.heap);
    // The stored length counts an end byte, which is no part of the tones.
    len = cell->len ? cell->len - 1u : 0u;
  } else if (cell->tag == VT_SHORTSTR) {
    b = reinterpret_cast<const uint8_t*>(cell->u.text);
    len = strnlen(cell->u.text, sizeof cell->u.text);
  }
  // Only what the buffer holds: a list without its end stops at the buffer's.
  std::vector<uint16_t> words;
  // Only whole words are taken: 7 bytes give 3 words.
  for (size_t at = 0; at + 2 <= len; at += 2) {
    uint16_t w = memGetUShort(b + at);
    if (w == TONE_END) break;
    words.push_back(w);
  }
  // Words come in pairs of frequency and duration, so a frequency left without a duration is
  // dropped before the end mark is added.
  if (words.size() & 1) words.pop_back();
  words.push_back(TONE_END);
  scrSound(words.data(), 0);
}

// Output is switched on for the length of the command and put back at the end. The cases therefore
// leave by break: a return among them would skip the restore.
void screenCommand() {
  int sub = *cmdCursor++;
  int16_t outputOff = scrOutputOff;
  scrOutputOff = 0;
  switch (sub) {
    case 0: {
      int attr = colourParam();
      int style = *cmdCursor++;
      // The box leaves the last four rows free: on 25 rows it ends at row 21.
      boxDraw(1, 1, scrScreenRows - 4, scrScreenCols, attr, style, 1);
      break;
    }
    case 1: {
      int top = intParam(), left = intParam(), bottom = intParam(), right = intParam();
      int attr = colourParam();
      int style = *cmdCursor++;
      boxDraw(top, left, bottom, right, attr, style, 1);
      break;
    }
    case 2: writeText(); break;
    case 3: askLine(); break;
    case 4: inputField(); break;
    case 5: saveArea(); break;
    case 6: scrollArea(); break;
    case 7: listPrompt(); break;
    case 8: menuPrompt(0); break;
    case 9: menuPrompt(1); break;
    case 10: {
      int top = intParam(), left = intParam();
      VarRef ref;
      // The corner is raised to at least 1 because restoreArea takes a top of 0 as the request for
      // the stored place.
      if (prmVarRef(&ref)) restoreArea(top < 1 ? 1 : top, left < 1 ? 1 : left, &ref);
      break;
    }
    case 11: {
      VarRef ref;
      if (prmVarRef(&ref)) restoreArea(0, 0, &ref);
      break;
    }
    case 12: editText(); break;
    default: break;
  }
  scrOutputOff = outputOff;
}

}  // namespace

void pfScreenCommand(int opcode) {
  switch (opcode) {
    case 5: screenCommand(); break;
    case 16:
    case 31: printOut(opcode); break;
    case 17: printingOn(); break;
    case 18: printingOff(); break;
    case 27: toneList(); break;
    case 52: toneVariable(); break;
    default: pfMessage(MSG_NO_COMMAND); break;
  }
}

void pfScreenReset() { pfPrintState = 0; }

void pfPrintingEnd() {
  // The test matters because printingOff clears the message row even when nothing is being
  // printed.
  if (pfPrintState) printingOff();
}
