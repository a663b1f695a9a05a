// Entering one item: the cursor placed on the item's value, the value
// prepared (automatic numbers, initial values, computed items), the editor
// chosen by the item's kind (free text in its rectangle, an input mask, a menu
// line or list of choices), the required check, the go-to conditions and the
// links the value feeds. The editors share one key hook that turns the keys
// leaving a field into a forwarded key: the editor then ends with F10 and the
// forwarded key decides where the cursor goes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/services/dbstate.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/dbpick.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwlookup.h"
#include "db/views/vwscroll.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/list.h"
#include "supervisor/prompts/mask.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/speech/tts.h"
#include "widgets/editfield.h"
#include "widgets/textedit.h"

namespace {

// The private key that hands carried text to the editor after a new line.
constexpr int kCarryKey = 0xF23E;
// The work buffer of the masked and choice editors.
char* workBuf;
// This also sizes the mask hook's and the mask check's own buffers, so a masked or chosen text
// holds at most 255 characters and the closing zero.
constexpr int kWorkSize = 256;
// Carried text waiting for the line the carry started.
std::string carryText;
// The editing rectangle on the screen (for clicks inside it).
int editTop, editLeft, editBottom, editRight;
// editLine counts from 1 and editCol from 0, as HookEd's lineNo() and col() give them; the start
// of zoomed editing relies on that difference.
int editLine, editCol;  // the line and column kept for zoomed editing

// Null when there is no view or the index is out of range, so the editors and hooks test the
// result before using it.
DbViewItem* curItem() {
  DbView* v = vwEntry.view;
  return v && vwEntry.item >= 0 && vwEntry.item < v->vw_nitems ? &v->vw_items[vwEntry.item] : nullptr;
}

// vi_pos has two uses: for a column item it is an index into vw_tables, for other items an index
// into vw_pos. Testing DB_ITEM_COLUMN first keeps the two apart.
DbViewTable* curItemTable() {
  DbView* v = vwEntry.view;
  DbViewItem* it = curItem();
  if (!it || !(it->vi_flags & DB_ITEM_COLUMN) || it->vi_pos < 0 || it->vi_pos >= v->vw_ntables) return nullptr;
  return &v->vw_tables[it->vi_pos];
}

bool isTextClass(int type) { return type == 1 || type == 2; }

DbItemExpr* calcExpr(const DbViewItem* it) { return it && it->vi_calc ? it->vi_calc->ic_expr : nullptr; }

// Bit 0x0010 marks a choice text, bit 0x0020 the lookup list that Alt+F5 opens. An item with both
// is not handled as a choice.
bool isChoiceItem(const DbViewItem* it) {
  const DbItemExpr* e = calcExpr(it);
  return e && (it->vi_flags & DB_ITEM_AID) && (e->ie_words[0] & 0x0010) && !(e->ie_words[0] & 0x0020);
}

// A computed item gets its value from vwItemCompute and opens no editor. Choice items are ruled
// out first, and bits 0x0002 and 0x0020 each leave the item to be typed in although it has an
// expression.
bool isComputed(const DbViewItem* it) {
  const DbItemExpr* e = calcExpr(it);
  if (!e || !(it->vi_flags & (DB_ITEM_CALC | DB_ITEM_AID))) return false;
  if (isChoiceItem(it)) return false;
  return !(e->ie_words[0] & 0x0002) && !(e->ie_words[0] & 0x0020);
}

// Offset 0 means no mask, and an empty mask string counts as none too, so callers may read vi_text
// + vi_offmask once this is true.
bool hasMask(const DbViewItem* it) { return it->vi_offmask != 0 && it->vi_text && it->vi_text[it->vi_offmask]; }

// The rows of the value area in the item's rectangle.
int itemRows() { return std::max(vwEntry.valueRows, 1); }

void redrawAfterPopup() { mbtnBarRedraw(); }

// The editing colour: the value colour unless its background is the view's.
int editColour() {
  // The high four bits of a colour are its background, and just those are compared. A value colour
  // 0x1F on a view background 0x17 gives 0x10 for both, so the field would not stand out and the
  // next colour is tried.
  DbView* v = vwEntry.view;
  const int c = vwEntry.valueColour;
  if ((c & 0xF0) != (v->vw_colback & 0xF0)) return c;
  const int p = uiColour(ROLE_PLEASING);
  if ((p & 0xF0) != (v->vw_colback & 0xF0)) return p;
  return uiColour(ROLE_INV_PLEASING);
}

// The located value as the text the editor starts from.
std::string locatedText() {
  // A value that could not be worked out starts the editor empty, so no error text is offered for
  // editing.
  DbView* v = vwEntry.view;
  char* text = vwGetItemValue(v, vwEntry.item, 0);
  if (vwFetchKind == DB_V_NA || vwFetchKind == DB_V_ERROR) return std::string();
  return text ? std::string(text) : std::string();
}

// Cut at 255 characters. The Escape handling compares the typed text with this copy to tell
// whether something was changed.
void keepEntryText(const std::string& text) {
  std::snprintf(vwEntry.entryText, sizeof vwEntry.entryText, "%s", text.c_str());
}

// A text that holds nothing but the mask's own characters and blanks: the
// bare mask, which stands for an empty value.
bool bareMask(const char* text, const char* mask) {
  // Letters and digits count as content even when the mask contains them. With '(' , ')' and '-'
  // in the mask, "(   )    -" is bare, while "(040)    -" is not, because of its digits.
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') continue;
    if (std::isalnum(static_cast<unsigned char>(*p)) || !std::strchr(mask, *p)) return false;
  }
  return true;
}

// Strips trailing blanks.
std::string trimmed(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

}  // namespace

// ---- Storing --------------------------------------------------------------------------------

int vwStoreText(const char* text) {
  // The text goes onto the calculation stack and is put into the item from there. The emptyInput
  // mark is lent to vwEmptyTextBlank for this one store and the old setting put back, so other
  // stores are not affected.
  DbView* v = vwEntry.view;
  // When the stack has no room nothing was pushed, so this returns without calcPop and the text
  // counts as refused.
  if (!v || !calcPush()) return 0;
  if (!text || !*text) vwEntry.emptyInput = 1;
  const int16_t savedBlank = vwEmptyTextBlank;
  vwEmptyTextBlank = static_cast<int16_t>(vwEntry.emptyInput);
  calcSetString(text ? text : "");
  const int r = vwPutItemValue(v, vwEntry.item, 0);
  calcPop();
  vwEmptyTextBlank = savedBlank;
  // Result 1 is counted as a store; another result that is not 0 still reports success, but does
  // not count. vwEnterItem speaks the value when the count is above 0.
  if (r == 1) ++vwEntry.storeCount;
  return r != 0;
}

// Stores a text wrapped to the item's width.
int storeWrapped(const char* text) {
  // Unlike vwStoreText this hands the text straight to vwSetItemValue, without the calculation
  // stack, and counts a store whenever a result comes back.
  DbView* v = vwEntry.view;
  if (!text || !*text) vwEntry.emptyInput = 1;
  const int16_t savedBlank = vwEmptyTextBlank;
  vwEmptyTextBlank = static_cast<int16_t>(vwEntry.emptyInput);
  char* r = vwSetItemValue(v, vwEntry.item, text ? text : "", DB_V_TEXT);
  vwEmptyTextBlank = savedBlank;
  if (r) ++vwEntry.storeCount;
  return r != nullptr;
}

// The editor must be told to act on keyCurrent, so the answer is 3: it sees F10 and hands its text
// back. vwEnterText then finds the real key in fwdKey, stores the text and acts on that key.
int vwForward(int key) {
  vwEntry.fwdKey = key;
  keyCurrent = VK_F10;
  return 3;
}

// In a rectangle of several rows Enter begins a new line, so F10 is needed to leave it. With rows
// 5 to 7 the answer is F10, with top and bottom both 5 it is Enter. Columns and bad indexes get
// Enter.
int vwLeaveKey(DbView* view, int index) {
  if (!view || index < 0 || index >= view->vw_nitems) return VK_ENTER;
  const DbViewItem& it = view->vw_items[index];
  if (it.vi_flags & DB_ITEM_COLUMN) return VK_ENTER;
  if (view->vw_pos && it.vi_pos >= 0 && it.vi_pos < view->vw_npos) {
    const DbViewPos& p = view->vw_pos[it.vi_pos];
    if (p.vp_bottom > p.vp_top) return VK_F10;
  }
  return VK_ENTER;
}

// 1 means that the click which ended the previous field is put back, to be read again by the item
// clicked on. An item with a mask does not get it, nor does a choice item when asChoice is set.
int vwClickPassesKey(DbView* view, int index, int asChoice) {
  if (!view || index < 0 || index >= view->vw_nitems) return 0;
  const DbViewItem* it = &view->vw_items[index];
  if (hasMask(it)) return 0;
  if (asChoice && isChoiceItem(it)) return 0;
  return 1;
}

void vwShowValueError() {
  if (vwFetchKind != DB_V_NA && vwFetchKind != DB_V_ERROR) return;
  // For an error value the first byte of the fetched text is the error code; without a text the
  // code is 0.
  const int code = vwFetchKind == DB_V_NA ? VWE_NUMBER_IN_TEXT
                                          : (vwFetchText ? static_cast<const uint8_t*>(vwFetchText)[0] : 0);
  if (dbFieldBuf) dbFieldBuf[0] = 0;
  calcSetError(code);
  msgEvalError();
  mbtnBarRedraw();
}

// The answer is the last entry action, so the cursor moves on the way it was already going. Bad
// arguments give the same answer and leave the item untouched.
int vwItemCompute(DbView* view, int index, const uint8_t* code, size_t len) {
  if (!view || index < 0 || index >= view->vw_nitems || !code || !len) return vwEntry.lastAction;
  DbViewItem& it = view->vw_items[index];
  // The evaluation leaves its result on the calculation stack, where vwPutItemValue takes it; the
  // calcPop further down removes it again.
  dbExprEvalItem(code, len, view, index);
  const uint16_t flags = it.vi_flags;
  const uint16_t storing = view->vw_flags2 & DB_VIEW2_CALC_STORE;
  // Bit 0x0008 is the display-only mark. It is taken off while storing so that a computed value
  // can get into an item the user may not type in.
  it.vi_flags = static_cast<uint16_t>(it.vi_flags & ~0x0008);
  view->vw_flags2 |= DB_VIEW2_CALC_STORE;
  vwPutItemValue(view, index, 0);
  vwGetItemValue(view, index, 1);
  // The value is read back and set once more in the form it was fetched in. Errors and empty
  // values are left out, since they have no text to set.
  if (vwFetchKind != DB_V_ERROR && vwFetchKind != DB_V_NA && vwFetchKind != DB_V_EMPTY)
    vwSetItemValue(view, index, vwFetchText, vwFetchKind);
  it.vi_flags = flags;
  // Just the one bit gets its old state back; other bits of vw_flags2 that changed during the
  // store keep their new state.
  view->vw_flags2 = static_cast<uint16_t>((view->vw_flags2 & ~DB_VIEW2_CALC_STORE) | storing);
  calcPop();
  vwGetItemValue(view, index, 1);
  return vwEntry.lastAction;
}

// ---- The key hook ---------------------------------------------------------------------------

namespace {

// What the hook needs of either editor.
struct HookEd {
  // The hooks set exactly one of the two pointers. The members below choose by field, so with
  // neither set they would read through a null work pointer.
  EdField* field = nullptr;  // the one-line editor
  EdWork* work = nullptr;    // the multi-line editor
  bool multi() const { return work != nullptr; }
  const char* line() const { return field ? field->ef_buf : edCurrentLine(work); }
  // Both editors count the cursor from 1; the hook works with columns from 0.
  int col() const { return field ? field->ef_cur - 1 : work->cur - 1; }
  int lineNo() const { return field ? 1 : work->line; }
  int lines() const { return field ? 1 : work->nlines; }
  bool changed() const { return work && work->changed; }
  char* insbuf() const { return field ? field->ef_insbuf : work->insbuf; }
};

// A typed character (classes of letters and digits, and blanks).
bool typedChar(int k) { return k >= 32 && k < 256 && k != 127; }

// Date or time text into the editor (answer 2) or a beep for other types.
int insertDateTime(HookEd& ed, int wanted, const char* text) {
  // Type 5 takes a date and type 6 a time; the text types take either, inserted at the cursor
  // through the insert buffer. Other types swallow the key (answer 1).
  const int type = vwEntry.type;
  if (isTextClass(type) || type == wanted) {
    std::snprintf(ed.insbuf(), 256, "%s", text);
    return 2;
  }
  noiseError();
  return 1;
}

// The text's length as it will be stored: the characters of all lines, each
// line end counting one.
long textLength(const HookEd& ed) {
  if (!ed.multi()) return static_cast<long>(trimmed(ed.line()).size());
  const EdWork* w = ed.work;
  // Three lines "ab", "cd" and "e" have two line ends and five characters, so the length is 7.
  // With no lines the count of line ends is held at 0.
  long n = std::max<long>(static_cast<long>(w->nlines) - 1, 0);
  for (int32_t i = 1; i <= w->nlines; ++i) {
    // The line under the cursor lives in the padded line buffer.
    if (i == w->line)
      n += static_cast<long>(trimmed(edCurrentLine(w)).size());
    else if (w->lines && w->lines[i])
      n += static_cast<long>(std::strlen(w->lines[i]));
  }
  return n;
}

// The question whether to stop typing, asked once per item when a text field
// of a multi-row item holds more than the field stores (the text's length
// plus extra). 1 when the answer ends the field.
int sizeQuestion(const HookEd& ed, long extra) {
  DbView* v = vwEntry.view;
  const DbViewItem* it = curItem();
  if (!v || !it || vwEntry.sizeAsked || vwEntry.masked || !ed.multi() || !isTextClass(vwEntry.type) ||
      !(it->vi_flags & DB_ITEM_FIELD))
    return 0;
  const int stored = vwItemSize(v, vwEntry.item);
  // With 50 characters stored, a text of 49 and extra 2 makes 51, so the question comes; a text of
  // 48 makes 50 and still fits.
  if (stored <= 0 || stored >= textLength(ed) + extra) return 0;
  // Marked before the question is shown, so whatever the answer is, it is not asked again for this
  // item.
  vwEntry.sizeAsked = 1;
  const int answer = askMsg(VWM_TOO_LONG);
  redrawAfterPopup();
  return answer == 1 ? 1 : 0;
}

// Carries the word being typed at the right edge of the last line onto a new
// line: the word's characters are taken off the line, a new line is begun and
// the word with the typed character follows on it. 1 when carried; 2 when
// the size question was answered to end the field (the key becomes F10).
int wordCarry(HookEd& ed, int key) {
  DbViewItem* it = curItem();
  if (!ed.multi() || vwEntry.zoom || !it || !typedChar(key)) return 0;
  // The item's shown width is the wrapping edge here, not the size of the field behind it.
  const int width = std::max<int>(it->vi_width, 1);
  // Carrying happens at the end of the text only: on a line further up the new line would push the
  // following lines apart.
  if (ed.lineNo() != ed.lines() || ed.col() < width) return 0;
  const std::string line = trimmed(ed.line());
  // The cursor may stand at the edge of a line padded with blanks; such a line still has room and
  // needs no carry.
  if (static_cast<int>(line.size()) < width) return 0;
  // The typed key and the new line would make the text longer than the
  // field: asked before anything is carried.
  if (sizeQuestion(ed, 2)) {
    keyCurrent = VK_F10;
    return 2;
  }
  std::string word;
  // With width 10, the line "see the ca" and the key 't', the word is "ca". A line without a blank
  // has no word to move, so just the typed character goes to the new line. A typed blank moves
  // nothing either.
  if (key != ' ') {
    const size_t blank = line.find_last_of(' ');
    if (blank != std::string::npos) word = line.substr(blank + 1);
  }
  // In the example this gives "cat". For a blank the added zero is taken off again, so the new
  // line begins empty.
  carryText = word + static_cast<char>(key == ' ' ? 0 : key);
  if (!carryText.empty() && carryText.back() == 0) carryText.pop_back();
  // The word leaves the line through Backspaces, then Enter starts the new
  // line and the carried text is inserted there.
  vwEntry.carry = static_cast<int>(word.size());
  // The carry runs as a chain of private keys: two Backspaces for "ca", then Enter, then "cat" is
  // inserted. The typed key itself is swallowed by the answer 1, since it is already part of
  // carryText.
  keyUnget(kCarryKey);
  return 1;
}

int fieldHook(HookEd& ed) {
  // The answers to the editor: 1 swallows the key, 2 inserts the insert buffer, 3 lets the editor
  // act on keyCurrent as it now stands, and 4 ends the editor. The order of the tests matters, as
  // earlier ones take keys away from later ones.
  DbView* v = vwEntry.view;
  DbViewItem* it = curItem();
  if (!v || !it) return 3;
  int key = keyCurrent;
  const bool oneRow = itemRows() <= 1 && !vwEntry.zoom;
  DbViewTable* table = dbCurTable;
  // Carried text: Backspaces take the word off, Enter starts the line, the
  // text goes in after it.
  if (key == kCarryKey) {
    if (vwEntry.carry > 0) {
      --vwEntry.carry;
      // The private key is put back behind the Backspace, so the hook is called again as soon as
      // the editor has dealt with that Backspace.
      keyUnget(kCarryKey);
      keyCurrent = 744;  // Backspace
      return 3;
    }
    if (vwEntry.carry == 0) {
      // -1 records that Enter was sent. The next private key then matches neither test above and
      // goes on to insert the text.
      vwEntry.carry = -1;
      keyUnget(kCarryKey);
      keyCurrent = VK_ENTER;
      return 3;
    }
    vwEntry.carry = 0;
    std::snprintf(ed.insbuf(), 256, "%s", carryText.c_str());
    carryText.clear();
    return 2;
  }
  // 1.
  const int carried = wordCarry(ed, key);
  if (carried == 1) return 1;
  // The local key has to follow keyCurrent, so that inside a table this F10 still becomes Ctrl+F10
  // further down.
  if (carried == 2) key = VK_F10;
  // 2.
  if (key >= 0xF220 && key <= 0xF22F) {
    // A scroll bar event leaves the field when it comes from this window's bars, or inside a table
    // from the table's own bar. Other codes from those bars are swallowed, and events from
    // elsewhere go to the editor.
    if (!table) {
      const DbViewWindow* w = v->vw_window;
      if (w && keyEvent.window && (keyEvent.window == w->ww_hscroll || keyEvent.window == w->ww_vscroll)) {
        if (key == 0xF220 || key == 0xF222) return vwForward(VK_F3);
        if (key == 0xF221 || key == 0xF223) return vwForward(VK_F4);
        return 1;
      }
    } else if (keyEvent.window && keyEvent.window == table->vt_scroll) {
      if (key == 0xF220) return vwForward(VK_F3);
      if (key == 0xF221) return vwForward(VK_F4);
      return 1;
    }
    return 3;
  }
  // 3.
  if (key >= VK_CLICK && key <= 0xF21F) {
    if (key != VK_CLICK && key != VK_CLICK2) return 3;
    const int r = keyEvent.row, c = keyEvent.col;
    // A click inside the rectangle being edited belongs to the editor.
    if (r >= editTop && r <= editBottom && c >= editLeft && c <= editRight) return 3;
    const int hit = vwItemAt(v, r, c, 1, 0);
    if (hit >= 0) {
      // The field is left with the click as forwarded key. Where the item clicked on can use it,
      // the click is also put back and read again there.
      vwForward(key);
      if (vwClickPassesKey(v, hit, 0)) keyUnget(key);
      return 3;
    }
    if (!table && v->vw_window && r == v->vw_window->ww_statusRow) {
      // Places are counted from the start of the status display: place 2 acts as F5 and place 3 as
      // F6.
      const int at = c - v->vw_window->ww_statusCol;
      if (at == 2) return vwForward(VK_F5);
      if (at == 3) return vwForward(VK_F6);
    }
    // vt_run holds whether the table's row display is shown, its row and its first column. If that
    // column is 40, a click at 43 is place 3 and acts as Down.
    if (table && table->vt_run[0] && r == table->vt_run[1]) {
      const int at = c - table->vt_run[2];
      if (at == 0) return vwForward(VK_PGUP);
      if (at == 2) return vwForward(VK_UP);
      if (at == 3) return vwForward(VK_DOWN);
      if (at == 5) return vwForward(VK_PGDN);
    }
    return 3;
  }
  // 4.
  if (key == VK_ESC) {
    // Answer 1 drops the changes and ends the editor; with another answer the key is swallowed and
    // typing goes on.
    if (ed.multi() && ed.changed()) {
      scrClearRows(uiMessageRow() + 1, uiMessageRow() + 1);
      const int answer = askMsg(VWM_DROP_CHANGES);
      redrawAfterPopup();
      if (answer == 1) {
        keyCurrent = VK_ESC;
        return 4;
      }
      return 1;
    }
    // The first Escape in a changed one-line field does not leave it: vwEnterText sees the
    // forwarded Escape, loads the stored value again and goes on. The text then equals entryText,
    // so a second Escape leaves. Trailing blanks do not count as a change.
    if (trimmed(ed.line()) != trimmed(vwEntry.entryText) && !ed.multi()) {
      vwEntry.fwdKey = VK_ESC;
      return 4;
    }
    return 3;
  }
  // 5.
  if (key == VK_CTRL_ENTER) return vwForward(key);
  // 6.
  if (key == VK_F10 && table) return vwForward(VK_CTRL_F10);
  // 7.
  if (key == VK_CTRL_F8 && table && !(v->vw_flags & DB_VIEW_TABLE_MODE)) {
    // The row is marked here, and fwdKey is set without the F10 of vwForward. vwEnterText then
    // goes straight to the action of Ctrl+F8 and does not store what was typed.
    vwTableRowMark();
    vwEntry.fwdKey = VK_CTRL_F8;
    return 4;
  }
  // 8.
  if (oneRow && (key == VK_ENTER || key == VK_CTRL_HOME || key == VK_CTRL_END)) return vwForward(key);
  // 9.
  if (key == VK_ENTER && (it->vi_flags & DB_ITEM_COLUMN) && ed.lineNo() == 1) return vwForward(key);
  // 10.
  if (key >= VK_F3 && key <= VK_F6) return vwForward(key);
  // 11.
  if (key == VK_UP || key == VK_PGUP || key == VK_DOWN || key == VK_PGDN) {
    if (oneRow) return vwForward(key);
    const bool up = key == VK_UP || key == VK_PGUP;
    if ((up && ed.lineNo() <= 1) || (!up && ed.lineNo() >= ed.lines())) return vwForward(key);
    return 3;
  }
  // 12, 13.
  if (key == VK_F2 || (key == VK_ALT_F2 && !vwEntry.masked)) {
    char text[64] = "";
    const bool date = key == VK_F2;
    if (date)
      calcTodayText(text);
    else
      calcNowTimeText(text);
    // A date or time item gets the text as its whole value. It is stored right here, and the
    // forwarded F2, sent for the time as well, tells the editors to accept the item without
    // storing their own text over it.
    if (vwEntry.type == (date ? 5 : 6)) {
      vwStoreText(text);
      vwEntry.fwdKey = VK_F2;
      keyCurrent = VK_ESC;
      return 4;
    }
    return insertDateTime(ed, date ? 5 : 6, text);
  }
  // 14.
  if (key == VK_ALT_F5) {
    const DbItemExpr* e = calcExpr(it);
    if ((it->vi_flags & DB_ITEM_AID) && e && (e->ie_words[0] & 0x0020)) {
      // The lookup list; a value taken ends the field so the editor shows it,
      // nothing taken leaves the field as it was.
      const int taken = vwLookupList(const_cast<DbItemExpr*>(e));
      redrawAfterPopup();
      if (!taken) return 1;
      // The value is located again so that the editor starts from what the list stored, not from
      // the value before it.
      vwGetItemValue(v, vwEntry.item, 1);
      return vwForward(VK_ALT_F5);
    }
    // Alt+F5 works a calculated item out again. The fifth word of the expression is the length of
    // its code; bits 0x0010 and 0x0020 mark texts and lists, which are not code to run.
    if ((it->vi_flags & DB_ITEM_CALC) && e && e->ie_code && !(e->ie_words[0] & 0x0030)) {
      vwItemCompute(v, vwEntry.item, e->ie_code, e->ie_words[4]);
      vwGetItemValue(v, vwEntry.item, 1);
      vwShowValueError();
      return vwForward(VK_ALT_F5);
    }
    return 3;
  }
  // 15.
  if (key == VK_F9) {
    // A value taken over is already in the item, so this goes the way of Alt+F5, which does not
    // store the typed text over it.
    if (vwFetchStored(v, vwEntry.item, 1)) return vwForward(VK_ALT_F5);
    redrawAfterPopup();
    return 1;
  }
  // 16.
  if (key == VK_ALT_T && !vwEntry.masked) {
    // Zoomed editing starts at the same place in the text, so line and column are noted before the
    // editor ends.
    editLine = ed.lineNo();
    editCol = ed.col();
    return vwForward(key);
  }
  // 17.
  if (key == VK_F7) {
    // F7 stores the text wrapped and goes on editing, which has a meaning just where there are
    // several rows; elsewhere the key is swallowed.
    if (!oneRow) return vwForward(key);
    return 1;
  }
  // 19.
  if (key < 256 && typedChar(key)) {
    // A number item is checked by single characters here: digits, signs, point, comma, blank and
    // the exponent letter. Whether they form a number is left to the store.
    if (vwEntry.type == 3) {
      const bool digit = key >= '0' && key <= '9';
      const bool sign = key == '-' || key == '+' || key == '.' || key == ',' || key == ' ' || key == 'e' ||
                        key == 'E';
      if (!digit && !sign) {
        noiseError();
        return 1;
      }
    }
    if ((it->vi_flags & DB_ITEM_OPTION8) && !vwEntry.masked) {
      const int len = static_cast<int>(std::strlen(ed.line()));
      // In a one-line field of width 5 the fifth character is typed at column 4, so the field
      // counts as full there. A multi-row text goes by the length of the current line instead.
      const bool full = ed.multi() ? len >= vwEntry.valueWidth : ed.col() >= vwEntry.valueWidth - 1;
      // The leaving key is put back and read after the typed character, which therefore still gets
      // into the text.
      if (full) keyUnget(vwLeaveKey(v, vwEntry.item));
    } else if (sizeQuestion(ed, 0)) {
      keyCurrent = VK_F10;
      return table ? vwForward(VK_CTRL_F10) : 3;
    }
  }
  return 3;
}

int lineHook(EdField* f) {
  HookEd ed;
  ed.field = f;
  return fieldHook(ed);
}

int multiHook(EdWork* w) {
  HookEd ed;
  ed.work = w;
  return fieldHook(ed);
}

int zoomHook(EdWork* w) {
  HookEd ed;
  ed.work = w;
  // Zoomed editing handles few keys itself. Arrows, paging keys and Enter go to the editor, so
  // they do not leave the field as they can in fieldHook.
  const int key = keyCurrent;
  if (key == VK_CTRL_ENTER) return vwForward(VK_CTRL_ENTER);
  if (key == VK_F6) {
    // The field picker: a picked name goes in at the cursor.
    char picked[256] = "";
    // A name that does not fit the insert buffer is not inserted; it ends like a picker left
    // without a choice.
    if (dbPickField(nullptr, picked, nullptr, 1, 0, 0, 0) && picked[0] && w->insbuf &&
        strCopyBounded(w->insbuf, static_cast<size_t>(w->bufsize), picked))
      return 2;
    redrawAfterPopup();
    return 1;
  }
  if (key == VK_F9) {
    if (vwFetchStored(vwEntry.view, vwEntry.item, 1)) return vwForward(VK_ALT_F5);
    return 1;
  }
  if (key == VK_F10) {
    // Finishing a text longer than the field: asked whether to keep it cut.
    const DbViewItem* it = curItem();
    if (!vwEntry.view || !it || !isTextClass(vwEntry.type) || !(it->vi_flags & DB_ITEM_FIELD)) return 3;
    const int stored = vwItemSize(vwEntry.view, vwEntry.item);
    // One character above the size passes without a question: with 50 stored, a length of 51 gives
    // 50 and fits, while 52 gives 51 and asks. If the question was already answered for this item,
    // F10 finishes at once.
    if (vwEntry.sizeAsked || stored <= 0 || stored >= textLength(ed) - 1) return 3;
    vwEntry.sizeAsked = 1;
    const int answer = askMsg(VWM_TOO_LONG);
    dbUp.statusLine(0, 0);
    // Answer 1 lets F10 through and finishes; otherwise the key is swallowed and editing goes on.
    return answer == 1 ? 3 : 1;
  }
  return 3;
}

}  // namespace

// ---- In-place editing -----------------------------------------------------------------------

char* vwEditInPlace(DbView* view, const DbViewPos* rect, int lines, int maxLength, int (*keyHook)(EdField*),
                    const char* text, int colour, int titled) {
  const int top = vwScreenRow(view, rect->vp_top), left = vwScreenCol(view, rect->vp_left);
  const int bottom = vwScreenRow(view, rect->vp_bottom), right = vwScreenCol(view, rect->vp_right);
  // The rectangle is kept in screen coordinates, because fieldHook compares it with the row and
  // column of mouse clicks.
  editTop = top;
  editLeft = left;
  editBottom = bottom;
  editRight = right;
  if (lines <= 1) {
    EdField f{};
    f.ef_row = static_cast<int16_t>(top);
    f.ef_row2 = static_cast<int16_t>(top);
    f.ef_col = static_cast<int16_t>(left);
    f.ef_col2 = static_cast<int16_t>(right);
    f.ef_attr = static_cast<int16_t>(colour);
    f.ef_lines = 1;
    f.ef_maxlen = static_cast<int16_t>(std::clamp(maxLength, 1, static_cast<int>(ED_TEXT_MAX)));
    f.ef_text = text;
    f.ef_keyhook = keyHook;
    // The one-line editor takes the cursor as an offset from 0: view column 12 in a field starting
    // at 10 gives 2. A cursor left of the field starts at 0.
    f.ef_cursor0 = static_cast<int16_t>(std::max(view->vw_curcol - rect->vp_left, 0));
    const char* r = edLineLoop(&f);
    // Keys forwarded by vwForward arrive here as F10, so their text is returned as well. After
    // other keys the text is dropped and the caller gets null.
    if (keyCurrent == VK_F10 || keyCurrent == VK_ENTER) {
      vwEntry.joined = 0;
      // The editor's text is copied, so the caller owns the result and can free it in the same way
      // as one from the multi-line editor.
      return r ? memStrDup(r) : nullptr;
    }
    return nullptr;
  }
  EdParams p{};
  p.ed_row = static_cast<int16_t>(top);
  p.ed_col = static_cast<int16_t>(left);
  p.ed_row2 = static_cast<int16_t>(bottom);
  p.ed_col2 = static_cast<int16_t>(right);
  p.ed_attr = static_cast<int16_t>(colour);
  p.ed_maxlines = lines;
  p.ed_maxlen = static_cast<int16_t>(std::clamp(maxLength, 1, static_cast<int>(ED_LINE_MAX)));
  p.ed_text = text;
  // The multi-line editor hands its hook another kind of work area, so the keyHook passed in
  // serves the one-line branch alone.
  p.ed_keyhook = vwEntry.zoom ? zoomHook : multiHook;
  p.ed_line0 = std::max(view->vw_currow - rect->vp_top + 1, 1);
  // Line and column count from 1 here: view column 12 in a field starting at 10 gives 3, where the
  // one-line editor gets 2.
  p.ed_col0 = static_cast<int16_t>(std::max(view->vw_curcol - rect->vp_left + 1, 1));
  if (titled) {
    p.ed_title = msgGetText(VWM_ZOOM_TITLE, nullptr);
    p.ed_frame = static_cast<int16_t>((view->vw_flags & DB_VIEW_FRAMED) ? 1 : 0);
  }
  (void)keyHook;
  char* r = edEdit(&p);
  if (!r) return nullptr;
  // "abc~~" comes back as "abc". A text of nothing but '~' becomes an empty text, which still
  // counts as accepted, unlike null.
  size_t n = std::strlen(r);
  while (n && r[n - 1] == '~') r[--n] = 0;
  return r;
}

// ---- Free text ------------------------------------------------------------------------------

int vwEnterText() {
  DbView* v = vwEntry.view;
  DbViewItem* it = curItem();
  if (!v || !it) return VWA_ESCAPE;
  // 1.
  int width = it->vi_width;
  // A text field may hold more than the item shows, so the size of the field sets the limit, and
  // the editor works in the narrower rectangle.
  if (isTextClass(vwEntry.type) && (it->vi_flags & DB_ITEM_FIELD)) width = std::max(vwItemSize(v, vwEntry.item), 1);
  vwEntry.valueWidth = width;
  DbViewPos rect{};
  rect.vp_top = static_cast<int16_t>(vwEntry.valueRow);
  rect.vp_left = static_cast<int16_t>(vwEntry.valueCol);
  // In the modern look a table column gets one more place on the right.
  const int shown = it->vi_width + (gioModernLook && (it->vi_flags & DB_ITEM_COLUMN) ? 1 : 0);
  rect.vp_bottom = static_cast<int16_t>(std::min<int>(vwEntry.valueRow + itemRows() - 1, v->vw_botrow));
  rect.vp_right = static_cast<int16_t>(std::min<int>(vwEntry.valueCol + std::max(shown, 1) - 1, v->vw_rightcol));
  // 2.
  int lines = (itemRows() > 1 || width > 254) ? 14000 : 1;
  // A one-row item of width 60 gets the one-line editor with 60 characters; a width of 300 gets
  // the multi-line editor with lines of at most 255.
  int lineWidth = std::min(width, 255);
  // A date item narrower than ten characters still accepts ten.
  if (vwEntry.type == 5) lineWidth = std::max(lineWidth, 10);
  if (lines == 1 && width > lineWidth) lines = 14000;
  const int16_t savedRow = v->vw_currow, savedCol = v->vw_curcol;
  // vwEditInPlace derives the starting cursor from the view's cursor, which is therefore set to
  // the start of the value.
  v->vw_currow = static_cast<int16_t>(vwEntry.valueRow);
  v->vw_curcol = static_cast<int16_t>(vwEntry.valueCol);
  DbViewPos zoomRect = rect;
  std::string text = locatedText();
  keepEntryText(text);
  int result = VWA_ACCEPT;
  for (int guard = 0; guard < 100000; ++guard) {
    // Cleared on each pass, or the key that ended the last pass would be taken as the ending of
    // this one.
    vwEntry.fwdKey = VK_NONE;
    const DbViewPos& r = vwEntry.zoom ? zoomRect : rect;
    const int maxLen = vwEntry.zoom ? 255 : lineWidth;
    char* got = vwEditInPlace(v, &r, vwEntry.zoom ? 14000 : lines, maxLen, lineHook, text.c_str(), editColour(),
                              vwEntry.zoom);
    const int fwd = vwEntry.fwdKey;
    // The editor gave no text but a key was noted. After F2 the value is stored already; Escape
    // and Alt+F5 load the stored value and go on editing; other keys go to vwKeyAction with
    // nothing stored.
    if (!got && fwd != VK_NONE) {
      if (fwd == VK_F2) {
        result = VWA_ACCEPT;
        break;
      }
      if (fwd == VK_ALT_F5 || fwd == VK_ESC) {
        text = locatedText();
        continue;
      }
      keyCurrent = fwd;
      result = vwKeyAction(fwd);
      break;
    }
    if (!got) {
      // Escape in zoomed editing goes back to the field in its place, not out of the item. The
      // windows are painted again, because the zoomed editor covered them.
      if (vwEntry.zoom && keyCurrent == VK_ESC) {
        vwEntry.zoom = 0;
        dbRepaintWindows(dbViewList, dbWinCount, 0);
        text = locatedText();
        continue;
      }
      if (vwEntry.zoom) {
        vwEntry.zoom = 0;
        keyCurrent = VK_NONE;
        result = VWA_ACCEPT;
        break;
      }
      result = vwKeyAction(keyCurrent);
      break;
    }
    std::string typed = got;
    // Freed right after copying, so none of the exits below has to do it.
    memFree(&got);
    if (typed.empty()) vwEntry.emptyInput = 1;
    if (fwd == VK_NONE) {
      const int ok = vwEntry.zoom ? storeWrapped(typed.c_str()) : vwStoreText(typed.c_str());
      // A refused text stays in the editor to be corrected, instead of being replaced by the
      // stored value.
      if (!ok) {
        text = typed;
        mbtnBarRedraw();
        continue;
      }
      result = VWA_ACCEPT;
      break;
    }
    if (fwd == VK_ALT_F5) {
      // For an item with an aid the hook has already stored the value taken, so the item is done.
      // Otherwise the newly computed value is loaded and editing goes on.
      if (it->vi_flags & DB_ITEM_AID) {
        result = VWA_ACCEPT;
        break;
      }
      text = locatedText();
      continue;
    }
    if (fwd == VK_F7) {
      storeWrapped(typed.c_str());
      text = locatedText();
      continue;
    }
    if (fwd == VK_CTRL_F8) {
      result = vwKeyAction(VK_CTRL_F8);
      break;
    }
    if (fwd == VK_ALT_T && !vwEntry.zoom) {
      vwEntry.zoom = 1;
      // A framed view gives its frame to the zoomed editor as well, so the rectangle grows by one
      // on each side.
      const int frame = (v->vw_flags & DB_VIEW_FRAMED) ? 1 : 0;
      zoomRect.vp_top = static_cast<int16_t>(v->vw_toprow - frame);
      zoomRect.vp_left = static_cast<int16_t>(v->vw_leftcol - frame);
      zoomRect.vp_bottom = static_cast<int16_t>(v->vw_botrow + frame);
      zoomRect.vp_right = static_cast<int16_t>(v->vw_rightcol + frame);
      v->vw_currow = static_cast<int16_t>(zoomRect.vp_top + editLine - 1);
      v->vw_curcol = static_cast<int16_t>(zoomRect.vp_left + editCol);
      // The text goes on into zoomed editing as typed; it has not been stored yet.
      text = typed;
      continue;
    }
    const int ok = vwEntry.zoom ? storeWrapped(typed.c_str()) : vwStoreText(typed.c_str());
    if (!ok) {
      // A refused text holds the cursor in the field, except when F3, F4, Up or Down leaves it:
      // then the old value stays. An empty text in a required item holds the cursor even for these
      // keys.
      const bool leaving = fwd == VK_F3 || fwd == VK_F4 || fwd == VK_UP || fwd == VK_DOWN;
      if (!leaving || (vwEntry.required && typed.empty())) {
        text = typed;
        mbtnBarRedraw();
        continue;
      }
    }
    keyCurrent = fwd;
    result = vwKeyAction(fwd);
    break;
  }
  // 5.
  v->vw_currow = savedRow;
  if (vwEntry.zoom) {
    v->vw_curcol = savedCol;
    vwEntry.zoom = 0;
    dbRepaintWindows(dbViewList, dbWinCount, 0);
    // Located again after the repaint, so that the code that follows finds this item's value.
    vwGetItemValue(v, vwEntry.item, 1);
  }
  mbtnBarRedraw();
  // The mark stays set through all passes of the loop, so it is cleared here before other stores
  // can see it.
  vwEntry.emptyInput = 0;
  return result;
}

// ---- Masked text ----------------------------------------------------------------------------

namespace {

int maskHook(int key) {
  // The mask editor passes its key as an argument, while fieldHook reads and changes keyCurrent. A
  // one-line field is made up from the mask's text and cursor, so that the same key rules hold in
  // both editors.
  keyCurrent = key;
  // The masked field's text as the hook's line.
  EdField f{};
  char line[kWorkSize];
  std::snprintf(line, sizeof line, "%s", inpField.text ? inpField.text : "");
  f.ef_buf = line;
  f.ef_cur = static_cast<int16_t>(inpField.cursor);
  char ins[kWorkSize] = "";
  f.ef_insbuf = ins;
  if (key == VK_ESC) {
    // Escape is decided here, before fieldHook. A changed text sends a forwarded Escape, on which
    // vwEnterMasked puts the stored value back; an unchanged one ends the entry.
    if (trimmed(workBuf) != trimmed(vwEntry.entryText)) {
      vwEntry.fwdKey = VK_ESC;
      return 4;
    }
    return 3;
  }
  if (key == VK_F8) {
    vwEntry.fwdKey = VK_F8;
    return 4;
  }
  HookEd ed;
  ed.field = &f;
  const int r = fieldHook(ed);
  // A forwarded key comes back as F10 with answer 3. The mask editor has to end on it, so the
  // answer becomes 4.
  if (r == 3 && keyCurrent == VK_F10 && vwEntry.fwdKey != VK_NONE) return 4;
  if (r == 4 && vwEntry.fwdKey == VK_NONE && keyCurrent != key) vwEntry.fwdKey = keyCurrent;
  // Where the other editors expect 3 for going on with the key, the mask editor expects 0.
  return r == 3 ? 0 : r;
}

bool workReady() {
  // Allocated at first use and then kept for both the masked and the choice editor. When there is
  // no memory a message is shown and the callers leave with VWA_ESCAPE.
  if (!workBuf) workBuf = static_cast<char*>(memAllocZero(kWorkSize));
  if (!workBuf) dbUp.message(34826, DB_MSG_ERROR, nullptr);
  return workBuf != nullptr;
}

}  // namespace

int vwEnterMasked() {
  DbView* v = vwEntry.view;
  DbViewItem* it = curItem();
  if (!v || !it || !workReady()) return VWA_ESCAPE;
  const char* mask = it->vi_text + it->vi_offmask;
  // 1.
  std::string start = locatedText();
  std::snprintf(workBuf, kWorkSize, "%s", start.c_str());
  vwEntry.masked = 1;
  // 2. A check run with no screen place: a mask that cannot be used passes the item.
  char probe[kWorkSize] = "";
  if (!inpMaskEdit(0, 0, it->vi_width, 0, 0, mask, probe, sizeof probe, 2, nullptr)) {
    vwEntry.masked = 0;
    // The last action is returned, so the cursor passes on in the same direction instead of
    // stopping at an item that cannot be edited.
    return vwEntry.lastAction;
  }
  // The comparison for changes has to start from an empty text, or an untouched mask would look
  // like a value.
  if (bareMask(workBuf, mask)) workBuf[0] = 0;
  keepEntryText(workBuf);
  int result = VWA_ACCEPT;
  bool copied = false;
  for (int guard = 0; guard < 100000; ++guard) {
    vwEntry.fwdKey = VK_NONE;
    const int flags = (it->vi_flags & DB_ITEM_OPTION8) ? 3 : 2;
    const int r = inpMaskEdit(vwScreenRow(v, vwEntry.valueRow), vwScreenCol(v, vwEntry.valueCol), it->vi_width,
                              editColour(), editColour(), mask, workBuf, kWorkSize, flags, maskHook);
    const int fwd = vwEntry.fwdKey;
    if (r && fwd == VK_NONE) {
      std::string typed = trimmed(workBuf);
      // A mask left unfilled is stored as an empty value, not as its brackets and dashes.
      if (bareMask(typed.c_str(), mask)) typed.clear();
      if (typed.empty()) vwEntry.emptyInput = 1;
      if (!vwStoreText(typed.c_str())) {
        mbtnBarRedraw();
        // After a refusal the work buffer still holds the typed text, so the editor shows it
        // again.
        continue;
      }
      result = VWA_ACCEPT;
      break;
    }
    if (fwd == VK_NONE) {
      if (keyCurrent == VK_ESC) {
        result = vwKeyAction(VK_ESC);
        break;
      }
      // The masked mark is cleared first, since fieldHook blocks the time key, zooming and the
      // size question while it is set.
      vwEntry.masked = 0;
      result = vwEnterText();
      break;
    }
    if (fwd == VK_F2) {
      result = VWA_ACCEPT;
      break;
    }
    if (fwd == VK_F8) {
      workBuf[0] = 0;
      continue;
    }
    if (fwd == VK_ESC || fwd == VK_ALT_F5) {
      if (fwd == VK_ESC && trimmed(workBuf) == trimmed(vwEntry.entryText)) {
        result = vwKeyAction(VK_ESC);
        break;
      }
      // The stored value is put back once for each entry of the item. If one of these keys comes
      // again, the item ends without storing what is in the mask.
      if (copied) {
        result = VWA_ACCEPT;
        break;
      }
      std::snprintf(workBuf, kWorkSize, "%s", locatedText().c_str());
      copied = true;
      continue;
    }
    // A key that leaves the field stores what was typed.
    std::string typed = trimmed(workBuf);
    if (bareMask(typed.c_str(), mask)) typed.clear();
    // An unchanged text is not stored, so passing through the field does not raise storeCount.
    if (typed != trimmed(vwEntry.entryText)) vwStoreText(typed.c_str());
    keyCurrent = fwd;
    result = vwKeyAction(fwd);
    break;
  }
  vwEntry.masked = 0;
  return result;
}

// ---- Choices --------------------------------------------------------------------------------

int vwSplitChoices(char** entries, const char* text) {
  int n = 0;
  const char* p = text ? text : "";
  // Callers must provide room for 64 pointers. Runs of separators count as one, so
  // "red;green~~blue" gives three entries and none of them is empty.
  while (*p && n < 64) {
    while (*p == ';' || *p == '~') ++p;
    if (!*p) break;
    const char* e = p;
    while (*e && *e != ';' && *e != '~') ++e;
    // A longer entry is cut in the copy only; the scan goes on from its real end, so the rest does
    // not turn into another entry.
    const size_t len = std::min<size_t>(static_cast<size_t>(e - p), 53);
    char* copy = static_cast<char*>(memAllocZero(len + 1));
    // Without memory the list ends early; the number returned still matches the copies made, so
    // vwFreeChoices stays correct.
    if (!copy) break;
    std::memcpy(copy, p, len);
    entries[n++] = copy;
    p = e;
  }
  return n;
}

void vwFreeChoices(char** entries, int n) {
  for (int i = 0; i < n; ++i) memFree(&entries[i]);
}

namespace {

// True while promptList runs and false for the menu line. The key filter serves both and treats
// blank, Up and Down differently.
bool listOpen;

// The filter translates keys into ones the list understands: Enter picks and Escape closes. The
// real key is noted in fwdKey for vwEnterChoice to act on.
int listKeyFilter() {
  int k = keyGet();
  switch (k) {
    case ' ':
      if (listOpen) k = VK_RIGHT;
      break;
    case VK_F8:
      // F8 empties the item at once and closes the list, and the forwarded F4 then decides where
      // the cursor goes.
      vwEntry.emptyInput = 1;
      vwStoreText("");
      vwEntry.fwdKey = VK_F4;
      k = VK_ESC;
      break;
    case VK_F9:
      if (vwFetchStored(vwEntry.view, vwEntry.item, 1)) {
        // The stored value is already in the item, so the list is closed with Escape and the entry
        // ends as with F10.
        vwEntry.fwdKey = VK_F10;
        k = VK_ESC;
      }
      break;
    case VK_UP:
    case VK_DOWN:
      // On the menu line these keys pick the current word, as Enter does; in the list they move
      // between entries.
      if (!listOpen) k = VK_ENTER;
      break;
    case VK_F10:
    case VK_CTRL_F10:
    case VK_CTRL_ENTER:
    case VK_ENTER:
      vwEntry.fwdKey = k;
      k = VK_ENTER;
      break;
    default:
      if ((k >= 0xF220 && k <= 0xF22F) || (k >= VK_F3 && k <= VK_F6)) {
        vwEntry.fwdKey = k;
        k = VK_ESC;
      }
      break;
  }
  keyCurrent = k;
  return k;
}

}  // namespace

int vwEnterChoice(const DbViewPos* rect) {
  DbView* v = vwEntry.view;
  DbViewItem* it = curItem();
  const DbItemExpr* e = calcExpr(it);
  if (!v || !it || !e || !workReady()) return VWA_ESCAPE;
  // For a choice item the code of the expression is plain text holding the choices; without it the
  // text is empty.
  const char* choices = e->ie_code ? reinterpret_cast<const char*>(e->ie_code) : "";
  vwEntry.fwdKey = VK_NONE;
  // Bit 0x0008 selects a list box with a title; without it the choices are words on a menu line in
  // the item's own place.
  if (e->ie_words[0] & 0x0008) {
    char* entries[64] = {};
    const int n = vwSplitChoices(entries, choices);
    char title[120];
    std::snprintf(title, sizeof title, msgGetText(VWM_CHOICE_TITLE, nullptr), vwItemName(v, vwEntry.item));
    int start = vwChoiceIndex(v, vwEntry.item, choices, 1);
    // A value that is not among the choices starts the list at the first entry.
    if (start < 0 || start >= n) start = 0;
    listOpen = true;
    const int pick = promptList(entries, start, uiColour(ROLE_PLEASING), 8, 10, 14, 70, listKeyFilter, n, title, 0);
    listOpen = false;
    int result;
    if (pick >= 0 && pick < n && promptListCurrent >= 0) {
      std::snprintf(workBuf, kWorkSize, "%s", entries[pick]);
      if (vwEntry.fwdKey == VK_F10 || vwEntry.fwdKey == VK_ENTER || vwEntry.fwdKey == VK_NONE) vwStoreText(workBuf);
      result = vwKeyAction(vwEntry.fwdKey == VK_NONE ? VK_ENTER : vwEntry.fwdKey);
    } else {
      result = vwEntry.fwdKey == VK_NONE ? VWA_ESCAPE : vwKeyAction(vwEntry.fwdKey);
    }
    vwFreeChoices(entries, n);
    return result;
  }
  // A menu line of words.
  std::string line = choices;
  // The menu line separates its choices by blanks, so "Yes~No~" becomes "Yes No" once the end is
  // trimmed.
  std::replace(line.begin(), line.end(), '~', ' ');
  line = trimmed(line.c_str());
  int start = vwChoiceIndex(v, vwEntry.item, line.c_str(), 0);
  if (start < 0) start = 0;
  const int top = vwScreenRow(v, vwEntry.valueRow), left = vwScreenCol(v, vwEntry.valueCol);
  // rect is null for table columns, and the width is used then: column 10 and width 8 end at
  // column 17.
  const int right = vwScreenCol(v, rect ? rect->vp_right : vwEntry.valueCol + it->vi_width - 1);
  const int pick = menuRun(line.c_str(), start, editColour(), uiColour(ROLE_INV_PLEASING), top, left,
                           top + itemRows() - 1, right, nullptr, listKeyFilter, 0);
  int result = vwEntry.fwdKey == VK_NONE ? (keyCurrent == VK_ESC ? VWA_ESCAPE : VWA_ACCEPT)
                                         : vwKeyAction(vwEntry.fwdKey);
  if (pick >= 0 && result != VWA_ESCAPE) {
    // The chosen word.
    int k = 0;
    const char* p = line.c_str();
    // The menu returns the number of a word, counted from 0. In "Yes No Maybe" pick 1 is reached
    // at the second word, so "No" is stored.
    while (*p) {
      while (*p == ' ') ++p;
      const char* w = p;
      while (*p && *p != ' ') ++p;
      if (p > w && k++ == pick) {
        std::snprintf(workBuf, kWorkSize, "%.*s", static_cast<int>(p - w), w);
        vwStoreText(workBuf);
        break;
      }
    }
  }
  return result;
}

void vwPlaybackText(const char* text) {
  if (text && *text) keyStuffText(text);
}

// ---- One item -------------------------------------------------------------------------------

int vwQueryFieldEditNone(int, int, const DbqePlace*) { return VWA_ESCAPE; }
int (*vwQueryFieldEdit)(int item, int lastAction, const DbqePlace* place) = vwQueryFieldEditNone;

int vwEnterItem(DbView* view, int index, int* endingKey) {
  // 1.
  vwEntry.endKey = vwEntry.fwdKey = VK_NONE;
  // The marks of the previous item are cleared before anything else, because the editors and hooks
  // read them from the shared state.
  vwEntry.masked = vwEntry.zoom = vwEntry.carry = 0;
  vwEntry.sizeAsked = vwEntry.joined = vwEntry.emptyInput = 0;
  vwEntry.view = view;
  vwEntry.item = index;
  DbViewItem* it = curItem();
  // An index that fits no item gives the last action back, with no value touched.
  if (!it) return vwEntry.lastAction;
  vwEntry.type = (it->vi_flags & DB_ITEM_TYPE) >> 10;
  vwEntry.displayOnly = (it->vi_flags & 0x0008) != 0;
  // With the bits taken together, 0x0008 is mode 1, 0x0010 mode 2 and 0x0018 mode 3. Bit 0x0008
  // alone therefore finds both display-only modes, while required needs the whole field compared.
  vwEntry.required = (it->vi_flags & DB_ITEM_ENTRY_MODE) == 0x0010;
  // 2.
  const DbViewPos* rect = nullptr;
  if (DbViewTable* t = curItemTable()) {
    dbCurTable = t;
    const bool inset = view->vw_flags & DB_VIEW_TABLE_INSET;
    const DbViewPos* box = view->vw_pos && t->vt_pos >= 0 && t->vt_pos < view->vw_npos ? &view->vw_pos[t->vt_pos] : nullptr;
    // A box starting at row 4 with the table's row offset at 2 puts the value on row 6, or on row
    // 7 when the table is inset.
    vwEntry.valueRow = box ? box->vp_top + t->vt_currow + (inset ? 1 : 0) : view->vw_toprow + t->vt_currow;
    const bool fixed = index >= t->vt_fixfirst && index < t->vt_fixfirst + t->vt_nfixed;
    // vt_colx lists the fixed columns first, then the scrolled ones. With two fixed columns and
    // scrolling from item 10, item 12 stands at index 2 + 12 - 10 = 4.
    const int ix = fixed ? index - t->vt_fixfirst : t->vt_nfixed + index - t->vt_scrfirst;
    vwEntry.valueCol = t->vt_colx && ix >= 0 ? t->vt_colx[ix] : view->vw_leftcol;
    vwEntry.valueRows = 1;
    vwEntry.valueColour = t->vt_colcur ? t->vt_colcur : 47;
  } else {
    if (view->vw_pos && it->vi_pos >= 0 && it->vi_pos < view->vw_npos) rect = &view->vw_pos[it->vi_pos];
    vwEntry.valueRow = rect ? rect->vp_top : view->vw_toprow;
    vwEntry.valueCol = rect ? rect->vp_left : view->vw_leftcol;
    vwEntry.valueRows = rect ? rect->vp_bottom - rect->vp_top + 1 : 1;
    vwEntry.valueColour = it->vi_colour ? it->vi_colour : view->vw_colitem;
    // Bit 0x0020 moves the value one row down and leaves it one row less. Bit 0x0040 moves it
    // right past the item's text and a blank: "Name:" has 5 characters, so the value starts 6
    // columns further on.
    if (it->vi_flags & 0x0020) {
      ++vwEntry.valueRow;
      --vwEntry.valueRows;
    } else if (it->vi_flags & 0x0040) {
      vwEntry.valueCol += static_cast<int>(std::strlen(vwItemText(it, 0))) + 1;
    }
  }
  vwEntry.valueWidth = it->vi_width;
  // 3. On the query form the item's criterion is edited in its place.
  if (view->vw_flags & DB_VIEW_QUERY) {
    DbqePlace place{};
    place.row = vwScreenRow(view, vwEntry.valueRow);
    place.col = vwScreenCol(view, vwEntry.valueCol);
    place.canvasRow = vwEntry.valueRow;
    place.canvasCol = vwEntry.valueCol;
    place.colour = vwEntry.valueColour;
    place.inTable = (it->vi_flags & DB_ITEM_COLUMN) != 0;
    const int action = vwQueryFieldEdit(index, vwEntry.lastAction, &place);
    // The query form returns before a value is located, computed or stored; the criterion is
    // wholly the field editor's concern.
    vwEntry.endKey = keyCurrent;
    if (endingKey) *endingKey = vwEntry.endKey;
    return action;
  }
  // 4.
  vwEntry.storeCount = 0;
  vwGetItemValue(view, index, 1);
  // 5.
  if (it->vi_offhelp && it->vi_text && it->vi_text[it->vi_offhelp]) {
    // Item help is shown below the message row and counted. An item without help takes one off the
    // count and draws the button row again.
    msgInfofBelow("%s", it->vi_text + it->vi_offhelp);
    ++vwEntry.helpLines;
    msgInfof("");
  } else if (vwEntry.helpLines > 0) {
    mbtnBarRedraw();
    --vwEntry.helpLines;
  }
  int result = VWA_ACCEPT;
  const int last = vwEntry.lastAction;
  bool askedOnce = false;
  for (int pass = 0; pass < 100000; ++pass) {
    // 6.
    result = VWA_ACCEPT;
    if (!(it->vi_flags & DB_ITEM_HIDDEN)) {
      if (vwEntry.type == 4) {
        DbHandle* h = dbViewHandle(view, it->vi_fileslot);
        // Just a record not yet stored, with a number below 1, gets a new automatic number; stored
        // records keep theirs.
        if (h && h->curBuf && h->curBuf->recNumber < 1) {
          int32_t p = h->curBuf->recNumber;
          if (p == 0) p = h->pendingLow - 1;
          // With a counter of 100 and the new record numbered -3 the value is 103. A record still
          // at 0 takes the place below the lowest pending one: with pendingLow at -3, p is -4 and
          // the value 104.
          const double number = static_cast<double>(h->fileState->autoNumber) - p;
          const uint16_t flags = it->vi_flags, vflags = view->vw_flags;
          const uint8_t mark = view->vw_filemarks && it->vi_fileslot < view->vw_nfiles ? view->vw_filemarks[it->vi_fileslot] : 0;
          // Display-only is lifted for this one store. Afterwards the item's flags, the view's
          // flags and the file's mark are put back, so giving the number leaves no trace in them.
          it->vi_flags = static_cast<uint16_t>(it->vi_flags & ~0x0008);
          if (calcPush()) {
            calcSetNumber(number);
            vwPutItemValue(view, index, 0);
            calcPop();
          }
          it->vi_flags = flags;
          view->vw_flags = vflags;
          if (view->vw_filemarks && it->vi_fileslot < view->vw_nfiles) view->vw_filemarks[it->vi_fileslot] = mark;
          vwGetItemValue(view, index, 1);
        }
        result = last;
      } else {
        // The initial value is worked out for an empty item that may be edited, and on the first
        // pass only, so a user who empties a required item does not get it filled in again.
        if (!vwEntry.displayOnly && vwFetchKind == DB_V_EMPTY && it->vi_offvalid > 0 && it->vi_validlen > 0 &&
            it->vi_text && pass == 0) {
          vwItemCompute(view, index, reinterpret_cast<const uint8_t*>(it->vi_text + it->vi_offvalid),
                        static_cast<size_t>(it->vi_validlen));
          vwDrawItemN(view, index);
          vwGetItemValue(view, index, 1);
          if (vwFetchKind == DB_V_NA || vwFetchKind == DB_V_ERROR) {
            vwShowValueError();
            // The item starts empty.
            vwEntry.emptyInput = 1;
            vwStoreText("");
            vwEntry.emptyInput = 0;
          }
          vwGetItemValue(view, index, 1);
        }
        if (isChoiceItem(it)) {
          result = vwEntry.displayOnly ? last : vwEnterChoice(rect);
        } else if (!isComputed(it)) {
          // A display-only item opens no editor; the last action carries the cursor past it.
          if (vwEntry.displayOnly)
            result = last;
          else
            result = hasMask(it) ? vwEnterMasked() : vwEnterText();
        } else {
          const DbItemExpr* e = calcExpr(it);
          result = vwItemCompute(view, index, e->ie_code, e->ie_words[4]);
        }
      }
    }
    // 7.
    vwGetItemValue(view, index, 1);
    // Escape is let through, or a required item left empty could not be abandoned.
    if (vwFetchKind == DB_V_EMPTY && vwEntry.required && result != VWA_ESCAPE) {
      DbViewTable* t = curItemTable();
      DbHandle* th = t ? dbViewHandle(view, t->vt_fileslot) : nullptr;
      // A table row whose buffer is the first in its list is passed without the message, unless
      // the view is in table mode.
      const bool spare = t && !(view->vw_flags & DB_VIEW_TABLE_MODE) && th && th->curBuf && th->curBuf == th->bufList;
      if (!spare) {
        char text[300];
        std::snprintf(text, sizeof text, msgGetText(VWM_REQUIRED, nullptr), vwItemName(view, index));
        dbMsgBoxText(text);
        // An item entry cannot fill (hidden, or computed) passes the cursor on
        // after the message instead of asking again without reading a key.
        const bool editable = !(it->vi_flags & DB_ITEM_HIDDEN) && !vwEntry.displayOnly && !isComputed(it) &&
                              vwEntry.type != 4;
        if (editable || !askedOnce) {
          askedOnce = true;
          if (editable) continue;
        }
      }
    }
    break;
  }
  // 8.
  vwDrawItemN(view, index);
  if (result != VWA_ESCAPE) {
    // 9.
    vwEntryGotoItem = -1;
    // The condition counts when it answers 4 and has also set a target item. The target was reset
    // to -1 above, so one left by an earlier item cannot fire.
    const int fired = vwItemCondEval(view, index, 1, 2, nullptr) == 4 && vwEntryGotoItem >= 0;
    // 10.
    const DbItemExpr* e = calcExpr(it);
    // With bit 0x0001 set the item waits for a key with the cursor shown, and that key replaces
    // the action found so far.
    if (e && (e->ie_words[0] & 0x0001)) {
      scrCursorShape(1);
      result = vwKeyAction(keyGet());
      scrCursorShape(0);
    }
    // 11.
    if (fired) {
      // When moving back or to another record the jump is not taken: cursorItem goes to 0 and the
      // action stays as it was. For other actions the cursor goes to the target item.
      if (result == VWA_PREV || result == VWA_PREV_REC || result == VWA_NEXT_REC || result == VWA_UP) {
        vwEntry.cursorItem = 0;
      } else {
        vwEntry.cursorItem = vwEntryGotoItem;
        result = VWA_GOTO;
      }
    }
    // 12.
    vwRefreshLinks(view, index);
  }
  // 13.
  if (vwEntry.storeCount) {
    // Spoken when something was stored, and read back from the item, so the speech gives the value
    // as kept and not as typed.
    char* text = vwGetItemValue(view, index, 0);
    if (text) ttsSpeak(6, text);
  }
  vwEntry.joined = 0;
  if (endingKey) *endingKey = vwEntry.endKey;
  return result;
}
