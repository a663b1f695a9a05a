// The key definition editor: a framed list at the bottom of the work area,
// one row per segment (name, direction letter, and for text fields the
// length), above it in database-key mode the duplicates line.
#include "db/commands/dbkeyedit.h"

#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"

namespace {

// The KE_..._AT and KE_MARK_... values are column offsets from the frame's left edge. KE_DUPS_ROW
// is -1 so that the duplicates line sits directly before segment 0: moving up from 0 or down from
// -1 is plain arithmetic on the segment number.
enum : int {
  KE_HOME = 327, KE_UP = 328, KE_LEFT = 331, KE_RIGHT = 333, KE_END = 335, KE_DOWN = 336,
  KE_F10 = 324, KE_ESC = 763, KE_ENTER = 749, KE_BACKSPACE = 744,
  KE_DUPS_ROW = -1,       // the cursor's segment while on the duplicates line
  KE_COL_DIRECTION = 0, KE_COL_LENGTH = 1,
  KE_NAME_AT = 7, KE_DIR_AT = 37, KE_LEN_AT = 57, KE_MARK_DUPS = 3, KE_MARK_DIR = 34, KE_MARK_LEN = 53,
  KE_LEN_MAX = 100, KE_NAME_WIDTH = 28,
};

// State of one editing session. k points at the caller's own definition and every accepted change
// is written to it at once, so cancelling does not undo earlier edits; dbKeyAdd passes a local
// copy and drops it on 0.
struct KeyEditor {
  DbKeyDef* k;
  int mode;
  int bottom, left, right, first;  // first: the list's first row
  int seg;                         // current segment, KE_DUPS_ROW on the duplicates line
  // KE_COL_LENGTH is valid only on a text segment; keMoveTo and the right-arrow branch keep it so.
  int col;
  // Index 0 is the ascending letter, index 1 the descending one, matching segDescending.
  char letters[3];
  char dupsLabel[80];
  char noYes[80];
  int attr;
};

// segFields holds field numbers of the current database in database mode, but item numbers of the
// current view in sort mode; the lookups below split on the mode for that reason.
int keIsText(const KeyEditor& e, int s) {
  int f = e.k->segFields[s];
  if (e.mode == DB_KEYEDIT_DATABASE) {
    DbHandle* h = dbCurHandle;
    return h && f >= 0 && f < h->fileState->fieldCount && dbTypeIsText(h->fields[f].type);
  }
  return dbCurView && dbTypeIsText(vwItemType(dbCurView, f));
}

// Returns 0 when the field cannot be resolved, which makes keLengthEntry refuse whatever is typed.
int keFieldSize(const KeyEditor& e, int s) {
  int f = e.k->segFields[s];
  if (e.mode == DB_KEYEDIT_DATABASE) {
    DbHandle* h = dbCurHandle;
    return h && f >= 0 && f < h->fileState->fieldCount ? h->fields[f].length : 0;
  }
  return dbCurView ? vwItemSize(dbCurView, f) : 0;
}

const char* keFieldName(const KeyEditor& e, int s) {
  int f = e.k->segFields[s];
  if (e.mode == DB_KEYEDIT_DATABASE) {
    DbHandle* h = dbCurHandle;
    return h && f >= 0 && f < h->fileState->fieldCount ? h->fields[f].name : "";
  }
  const char* n = dbCurView ? vwItemName(dbCurView, f) : nullptr;
  return n ? n : "";
}

// Database mode puts the duplicates line at first, a blank row, the heading at first + 2 and
// segment 0 at first + 3. Sort mode has the heading at first and segment 0 right below it.
int keSegRow(const KeyEditor& e, int s) { return e.first + (e.mode == DB_KEYEDIT_DATABASE ? 3 : 1) + s; }
int keRow(const KeyEditor& e) { return e.seg == KE_DUPS_ROW ? e.first : keSegRow(e, e.seg); }

// The no/yes words of the menu line, the current choice shown inverted.
void keDrawDups(const KeyEditor& e) {
  if (e.mode != DB_KEYEDIT_DATABASE) return;
  const int row = e.first;
  scrPutString(e.dupsLabel, e.attr, row, e.left + KE_NAME_AT);
  int col = e.left + KE_NAME_AT + static_cast<int>(std::strlen(e.dupsLabel)) + 1;
  char words[2][40] = {{0}, {0}};
  // The message holds both words separated by blanks, no before yes, so a word's index equals the
  // dupsAllowed value it stands for. A missing word stays empty.
  std::sscanf(e.noYes, "%39s %39s", words[0], words[1]);
  for (int i = 0; i < 2; ++i) {
    const int chosen = (e.k->dupsAllowed ? 1 : 0) == i;
    scrPutString(words[i], chosen ? uiColour(ROLE_INV_STANDARD) : e.attr, row, col);
    col += static_cast<int>(std::strlen(words[i])) + 2;
  }
}

void keDrawSeg(const KeyEditor& e, int s) {
  const int row = keSegRow(e, s);
  char name[KE_NAME_WIDTH + 1];
  // Padded and cut to exactly 28 columns. The name thus ends at offset 34, where the direction
  // mark begins, so drawing a segment overwrites part of that mark and the caller has to draw it
  // again.
  std::snprintf(name, sizeof name, "%-*.*s", KE_NAME_WIDTH, KE_NAME_WIDTH, keFieldName(e, s));
  scrPutString(name, e.attr, row, e.left + KE_NAME_AT);
  char dir[2] = {e.letters[e.k->segDescending[s] ? 1 : 0], 0};
  scrPutString(dir, e.attr, row, e.left + KE_DIR_AT);
  if (keIsText(e, s)) {
    char len[8];
    std::snprintf(len, sizeof len, "%4d", e.k->segLengths[s]);
    scrPutString(len, e.attr, row, e.left + KE_LEN_AT);
  }
}

// The position comes from the current seg and col, so the mark must be hidden before either
// changes and shown afterwards; otherwise the old mark stays on the screen.
void keMark(const KeyEditor& e, int show) {
  const int col = e.seg == KE_DUPS_ROW ? KE_MARK_DUPS : e.col == KE_COL_LENGTH ? KE_MARK_LEN : KE_MARK_DIR;
  scrPutString(show ? promptListMark : "   ", e.attr, keRow(e), e.left + col);
}

void keDrawAll(const KeyEditor& e) {
  // The frame comes first because the title is written over its top border, at first - 1.
  boxDraw(e.first - 1, e.left, e.bottom, e.right, e.attr, 0, 1);
  for (int r = e.first; r < e.bottom; ++r)
    for (int c = e.left + 1; c < e.right; ++c) scrPutString(" ", e.attr, r, c);
  char title[120];
  msgGetText(e.mode == DB_KEYEDIT_DATABASE ? DBM_KEYEDIT_TITLE : DBM_KEYEDIT_SORT_TITLE, title, sizeof title);
  scrPutString(title, e.attr, e.first - 1, e.left + 1);
  char heading[120];
  msgGetText(DBM_KEYEDIT_HEADING, heading, sizeof heading);
  scrPutString(heading, e.attr, e.first + (e.mode == DB_KEYEDIT_DATABASE ? 2 : 0), e.left + KE_NAME_AT);
  keDrawDups(e);
  for (int s = 0; s < e.k->segCount; ++s) keDrawSeg(e, s);
  keMark(e, 1);
}

void keMoveTo(KeyEditor& e, int seg) {
  keMark(e, 0);
  e.seg = seg;
  // A segment that is not text shows no length, so the cursor falls back to the direction column.
  if (e.seg != KE_DUPS_ROW && !keIsText(e, e.seg)) e.col = KE_COL_DIRECTION;
  keMark(e, 1);
}

int keFirstRow(const KeyEditor& e) { return e.mode == DB_KEYEDIT_DATABASE ? KE_DUPS_ROW : 0; }

void keLengthShow(const KeyEditor& e, int value) {
  char len[12];
  std::snprintf(len, sizeof len, "%4d", value);
  scrPutString(len, e.attr, keSegRow(e, e.seg), e.left + KE_LEN_AT);
}

// Digit entry in the length column, starting with the digit typed.
void keLengthEntry(KeyEditor& e, int digit) {
  // The limit is the smaller of the field's size and 100. Entry ends without Enter once the value
  // reaches the limit or has three digits: with a field of 30, typing 4 then 5 gives 45, which
  // ends the entry and is refused, keeping the old length.
  const int size = keFieldSize(e, e.seg);
  const int max = size < KE_LEN_MAX ? size : KE_LEN_MAX;
  int value = digit, digits = 1, done = 0;
  keLengthShow(e, value);
  if (value >= max) done = 1;
  while (!done) {
    const int key = keyGet();
    if (key >= '0' && key <= '9') {
      if (digits < 3) {
        value = value * 10 + (key - '0');
        ++digits;
      }
      keLengthShow(e, value);
      if (value >= max || digits >= 3) done = 1;
    } else if (key == KE_ENTER) {
      done = 1;
    } else if (key == KE_LEFT || key == KE_BACKSPACE) {
      // Takes back the last digit, 15 becoming 1; taking back the only digit leaves the entry with
      // nothing stored.
      value /= 10;
      if (--digits == 0) break;
      keLengthShow(e, value);
    } else if (key == KE_ESC) {
      // Escape abandons just this entry; the editor itself goes on.
      digits = 0;
      break;
    } else {
      noiseError();
    }
  }
  if (digits > 0) {
    if (value < 1 || value > max) {
      msgError(DBM_KEYEDIT_LENGTH);
      scrClearRows(uiMessageRow(), uiMessageRow());
    } else {
      e.k->segLengths[e.seg] = static_cast<uint8_t>(value);
    }
  }
  // Redraws from the stored length, which also brings the old number back after a refused or
  // abandoned entry.
  keDrawSeg(e, e.seg);
  keMark(e, 1);
}

// Checks the sum of the segment lengths against the fixed total and, for a database key, against
// the record's field lengths plus 4. With fields of 10 and 20 the record limit is 34: both in full
// with duplicates make 34 and fit, while the 20 taken twice makes 44 and does not.
int keLengthsFit(const KeyEditor& e) {
  int total = 0;
  for (int s = 0; s < e.k->segCount; ++s) total += e.k->segLengths[s];
  if (e.mode != DB_KEYEDIT_DATABASE) return total <= DB_KEYEDIT_TOTAL;
  if (e.k->dupsAllowed) total += 4;
  if (total > DB_KEYEDIT_TOTAL) return 0;
  int record = 4;
  if (DbHandle* h = dbCurHandle)
    for (int f = 0; f < h->fileState->fieldCount; ++f) record += h->fields[f].length;
  return total <= record;
}

// A negative value flips the setting; 0 or 1 sets it.
void keToggleDups(KeyEditor& e, int value) {
  e.k->dupsAllowed = static_cast<int16_t>(value < 0 ? !e.k->dupsAllowed : value);
  keDrawDups(e);
}

}  // namespace

// Runs its own key loop until F10 accepts (1) or Escape cancels (0). A segment count outside 1 to
// DB_KEY_SEGMENTS also gives 0, before anything is drawn.
int dbKeyEdit(DbKeyDef* k, int mode) {
  if (!k || k->segCount < 1 || k->segCount > DB_KEY_SEGMENTS) return 0;
  KeyEditor e{};
  e.k = k;
  e.mode = mode == DB_KEYEDIT_SORT ? DB_KEYEDIT_SORT : DB_KEYEDIT_DATABASE;
  e.bottom = ScreenLayout[LAY_LAST_ROW];
  e.left = ScreenLayout[LAY_FIRST_COL];
  e.right = ScreenLayout[LAY_LAST_COL];
  // Places the list so that its last segment lies just above the bottom border. With bottom 20 and
  // two segments in database mode, first is 15, the heading is on row 17 and the segments are on
  // 18 and 19.
  e.first = e.bottom - k->segCount - 1 - (e.mode == DB_KEYEDIT_DATABASE ? 2 : 0);
  e.attr = uiColour(ROLE_STANDARD);
  char letters[40];
  msgGetText(DBM_KEYEDIT_LETTERS, letters, sizeof letters);
  e.letters[0] = letters[0] ? letters[0] : 'A';
  // The second letter is looked at only when the first exists, as an empty text ends at index 0.
  e.letters[1] = letters[0] && letters[1] ? letters[1] : 'D';
  msgGetText(DBM_KEYEDIT_DUPS, e.dupsLabel, sizeof e.dupsLabel);
  msgGetText(DBM_KEYEDIT_NOYES, e.noYes, sizeof e.noYes);
  e.seg = keFirstRow(e);
  e.col = KE_COL_DIRECTION;

  // Must be taken before drawing; it starts one row above first to include the title border.
  void* saved = dbScreenSave(e.first - 1, e.left, e.bottom, e.right);
  keDrawAll(e);
  BtnRow* buttons = mbtnBarNewMsg(DBM_KEYEDIT_BUTTONS, DBM_KEYEDIT_BUTTONS2, ScreenLayout[LAY_DESC_ROW],
                                  uiColour(ROLE_INV_STANDARD), nullptr);
  if (buttons) mbtnBarPush(buttons);
  const int voice = voiceStateCall(28, 0, 1);
  const uint16_t helpBefore = helpContext;
  helpContext = DB_KEYEDIT_HELP;

  int result = -1;
  while (result < 0) {
    const int key = keyGet();
    const int last = k->segCount - 1;
    if (key == KE_F10) {
      // Lengths that do not fit keep the loop running, so the user can shorten them.
      if (keLengthsFit(e)) {
        result = 1;
      } else {
        msgError(DBM_KEYEDIT_TOO_LONG);
        scrClearRows(uiMessageRow(), uiMessageRow());
      }
    } else if (key == KE_ESC) {
      result = 0;
    } else if (key == KE_HOME) {
      keMoveTo(e, keFirstRow(e));
    } else if (key == KE_END) {
      keMoveTo(e, last);
    } else if (key == KE_UP) {
      if (e.seg > keFirstRow(e)) keMoveTo(e, e.seg - 1);
    } else if (key == KE_DOWN) {
      if (e.seg < last) keMoveTo(e, e.seg + 1);
    } else if (e.seg == KE_DUPS_ROW) {
      // This branch has to stay ahead of the column branches, which use seg as an array index and
      // would get -1 here. Unused character keys are ignored silently, while other unused keys
      // beep.
      if (key == KE_LEFT || key == KE_RIGHT || key == ' ' || key == KE_BACKSPACE)
        keToggleDups(e, -1);
      else if (key == 'n' || key == 'N')
        keToggleDups(e, 0);
      else if (key == 'y' || key == 'Y')
        keToggleDups(e, 1);
      else if (key >= 256)
        noiseError();
    } else if (key == KE_LEFT) {
      if (e.col == KE_COL_LENGTH) {
        keMark(e, 0);
        e.col = KE_COL_DIRECTION;
        keMark(e, 1);
      }
    } else if (key == KE_RIGHT) {
      if (e.col == KE_COL_DIRECTION && keIsText(e, e.seg)) {
        keMark(e, 0);
        e.col = KE_COL_LENGTH;
        keMark(e, 1);
      } else {
        noiseError();
      }
    } else if (e.col == KE_COL_DIRECTION && key > 0 && key < 256) {
      // The typed key is raised to upper case but the message's letters are compared as they are,
      // so that text has to hold capitals.
      const int c = chrUpperMap ? chrUpperMap[key & 0xFF] : (key >= 'a' && key <= 'z' ? key - 32 : key);
      if (c == static_cast<uint8_t>(e.letters[0]) || c == static_cast<uint8_t>(e.letters[1])) {
        k->segDescending[e.seg] = c == static_cast<uint8_t>(e.letters[1]) ? 1 : 0;
        keDrawSeg(e, e.seg);
        keMark(e, 1);
      } else {
        noiseError();
      }
    } else if (e.col == KE_COL_LENGTH && key >= '1' && key <= '9') {
      keLengthEntry(e, key - '0');
    } else {
      noiseError();
    }
  }

  // The rectangle must match the one saved above. Without a saved copy the view is redrawn
  // instead.
  if (saved) {
    CellRect r = {static_cast<int16_t>(e.first - 1), static_cast<int16_t>(e.left), static_cast<int16_t>(e.bottom),
                  static_cast<int16_t>(e.right)};
    scrRestore(saved, &r);
    memFree(&saved);
  } else if (dbCurView) {
    dbViewOps.redraw(dbCurView, 1);
  }
  if (buttons) {
    mbtnBarPop();
    mbtnBarFree(buttons);
  }
  if (voice) voiceStateReturn();
  helpContext = helpBefore;
  return result;
}
