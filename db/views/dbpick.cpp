// The database pickers. The field picker alternates between a list of the
// fields of one view (its colours mark the fields the edit text names) and a
// one-line edit field on the message row that holds the field list being
// built; F6 inserts the current entry, F7 removes it, F3 and F4 switch views.
// The view picker lists open views (or the current view's tables) beside a
// typed name; the special-key picker answers a parameter's picker code.
#include "db/views/dbpick.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/views/dbfield.h"
#include "db/views/dbpickedit.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwscroll.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/list.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"

namespace {

enum : int {
  PK_BLANK = 32, PK_SEMI = 59, PK_BAR = 124, PK_OPEN = 91, PK_CLOSE = 93,
  PK_F2 = 316, PK_F3 = 317, PK_F4 = 318, PK_F5 = 319, PK_F6 = 320, PK_F7 = 321, PK_F8 = 322, PK_F10 = 324,
  PK_UP = 328, PK_PGUP = 329, PK_LEFT = 331, PK_RIGHT = 333, PK_DOWN = 336, PK_PGDN = 337, PK_CTRL_END = 373,
  PK_CTRL_HOME = 375, PK_ENTER = 749, PK_ESC = 763, PK_BACKSPACE = 744, PK_TAB_NAMED = 745, PK_BACKTAB = 271,
  // PK_CLICK has the same value as PK_MOUSE_FIRST, so the range test at the end of pickKeyHook
  // takes in the three click codes along with the other mouse events.
  PK_CLICK = 0xF200, PK_CLICK_ENTRY = 0xF204, PK_DCLICK = 0xF20C, PK_MOUSE_FIRST = 0xF200, PK_MOUSE_LAST = 0xF2FF,
  DBM_PICK_FIELD_MARK = 1052, DBM_PICK_OTHER_MARK = 1295, DBM_PICK_MODE_OFF = 1055, DBM_PICK_MODE_ON = 1056,
  // The first of three consecutive message numbers. The first character of each text identifies an
  // extra entry, so the code compares single characters with messages 1476, 1477 and 1478.
  DBM_PICK_BUTTONS = 1057, DBM_PICK_BUTTONS_VIEWS = 1058, DBM_PICK_EXTRA_FIRST = 1476,
};

// ---- The picker's lists ---------------------------------------------------------

struct PickList {
  DbView* view;
  // Pointers into block, one for each item. They stay good only as long as block is not resized,
  // so pickListBuild sizes block before it takes them.
  std::vector<char*> entries;
  // Runs parallel to entries. It is handed to promptListEx as the colour of each row, and
  // pickSource reads it back to tell whether a clicked entry is already named in the text.
  std::vector<uint16_t> colours;
  std::vector<char> block;
};

// The state of one run of the field picker. It lives on the stack of pickRun and is reached
// through pk, because the key source and the editor hooks take no argument that could carry it.
struct PickState {
  // Holds the text without its outer brackets, the 0-based cursor, the current view and the
  // current entry. The insert, remove and element routines work on it.
  DbPickEdit edit;
  std::vector<PickList> lists;
  int single, zero, editMode, listField;
  // pendingKey carries the key that ended the edit line from pickKeyHook to pickSource. The other
  // three tell pickRun why the list ended; switchTo is a view index, or -1 when no switch is
  // wanted.
  int pendingKey, accepted, escaped, switchTo;
  int normal, marked;
  int row, col;
};
// Points to the innermost run. pickRun saves the outer value and puts it back at the end, so a
// picker started from within another one leaves the outer state intact.
PickState* pk;

// Fills one view's entries: the marker of a database field or another item,
// then the item's name, cut to the entry size.
void pickListBuild(PickList& l, int size) {
  DbView* v = l.view;
  const int n = v->vw_nitems;
  // One zero-filled block serves all entries, each in a slot of size bytes. With a size of 40, for
  // example, item 2 starts at byte 80.
  l.block.assign(static_cast<size_t>(n) * static_cast<size_t>(size), 0);
  l.entries.assign(static_cast<size_t>(n), nullptr);
  l.colours.assign(static_cast<size_t>(n), static_cast<uint16_t>(pk->normal));
  const char* fieldMark = msgGetText(DBM_PICK_FIELD_MARK, nullptr);
  const char* otherMark = msgGetText(DBM_PICK_OTHER_MARK, nullptr);
  for (int i = 0; i < n; ++i) {
    char* e = &l.block[static_cast<size_t>(i) * static_cast<size_t>(size)];
    const DbViewItem& it = v->vw_items[i];
    const bool field = (it.vi_flags & DB_ITEM_IS_FIELD) != 0;
    // snprintf cuts a long name to the slot and still ends it with a null byte, so an entry cannot
    // run into the next one.
    std::snprintf(e, static_cast<size_t>(size), "%s%s", field ? fieldMark : otherMark, vwItemName(v, i));
    // A field that resolves to a file field without DB_FIELD_KEYED has the first character of its
    // marker blanked. Keyed fields, and fields that do not resolve, keep it. The e[0] test leaves
    // an empty entry empty.
    DbHandle* h = nullptr;
    int f = -1;
    if (field && e[0] && dbItemFileField(v, i, &h, &f) && h && f >= 0 && f < h->fileState->fieldCount &&
        !(h->fields[f].flags & DB_FIELD_KEYED))
      e[0] = ' ';
    l.entries[static_cast<size_t>(i)] = e;
  }
}

// The colours of the current view's entries from the edit text.
void pickMarks(const char* text) {
  // The colours are built anew from the text each time, so a name that was deleted loses its mark
  // without any record of the earlier state.
  PickList& l = pk->lists[static_cast<size_t>(pk->edit.current)];
  for (auto& c : l.colours) c = static_cast<uint16_t>(pk->normal);
  std::vector<DbPickElement> els = dbPickElements(&pk->edit, text);
  // An element is an inclusive range of items in one view. Ranges of other views are passed over,
  // and the bounds are clipped: a range 2 to 5 in a view of four items marks items 2 and 3.
  for (const DbPickElement& e : els)
    if (e.view == l.view)
      for (int i = e.first; i <= e.last && i < static_cast<int>(l.colours.size()); ++i)
        if (i >= 0) l.colours[static_cast<size_t>(i)] = static_cast<uint16_t>(pk->marked);
  // An empty list is not drawn, since its last index would be -1.
  if (!l.entries.empty()) promptListDraw(0, static_cast<int>(l.entries.size()) - 1);
}

void pickModeLine() {
  const PopupLayout lay = popupLayout();
  const int attr = scrColorRoles[ROLE_STANDARD];
  scrFillRow(lay.promptRow, attr);
  const char* buttons = msgGetText(pk->edit.count > 1 ? DBM_PICK_BUTTONS_VIEWS : DBM_PICK_BUTTONS, nullptr);
  scrPutString(buttons, attr, lay.promptRow, lay.workLeft);
  const char* mode = msgGetText(pk->editMode ? DBM_PICK_MODE_ON : DBM_PICK_MODE_OFF, nullptr);
  // Puts the mode text flush with the right edge: with 80 columns and a text of 9 characters it
  // starts in column 72 and ends in column 80. A text wider than the screen gives a column below 1
  // and is left out.
  const int col = lay.screenCols - static_cast<int>(std::strlen(mode)) + 1;
  if (col > 0) scrPutString(mode, attr, lay.promptRow, col);
}

// The next (dir 1) or previous (-1) view that has items; -1 when none other.
int pickOtherView(int dir) {
  const int n = pk->edit.count;
  for (int step = 1; step < n; ++step) {
    // The remainder of a negative number is negative in C++, hence the added n. With three views,
    // current 0 and dir -1, the first step gives (-1 + 3) % 3 = 2. The loop stops short of n
    // steps, so the current view itself is not returned.
    const int i = ((pk->edit.current + dir * step) % n + n) % n;
    if (pk->lists[static_cast<size_t>(i)].view->vw_nitems > 0) return i;
  }
  return -1;
}

// ---- The edit step: the line editor between the list's keys -----------------------

int pickPreKey(EdField* f) {
  // After a separator the marks follow the text.
  const int c = f->ef_cur - 2;
  // ef_cur counts from 1, so ef_cur - 2 is the index of the character before the cursor. The test
  // for a null character is needed because strchr also finds the terminator of its search string.
  if (c >= 0 && f->ef_buf[c] && std::strchr("[.|;]", f->ef_buf[c])) pickMarks(f->ef_buf);
  return 0;
}
void pickPreKeyAdapter(EdField* f) { pickPreKey(f); }

// Decides for each key whether the editor gets it (0), it is used up here (1), or the edit step
// ends (4) and pickSource acts on it.
int pickKeyHook(EdField* f) {
  const int k = keyCurrent;
  auto endWith = [&](int key) {
    pk->pendingKey = key;
    // Text and cursor must be saved before the edit step ends, as the field is local to
    // pickEditLine. The cursor goes from the editor's 1-based count to the 0-based one of
    // pk->edit.
    std::snprintf(pk->edit.text, sizeof pk->edit.text, "%s", f->ef_buf);
    pk->edit.cursor = f->ef_cur - 1;
    return 4;
  };
  switch (k) {
    case PK_BLANK:
    case PK_LEFT:
    case PK_RIGHT:
      // With the edit mode on, these keys belong to the text. With it off they move in the list,
      // and a blank counts as Right.
      if (pk->editMode) return 0;
      return endWith(k == PK_BLANK ? PK_RIGHT : k);
    case PK_SEMI:
    case PK_BAR: return 0;
    case PK_OPEN:
    case PK_CLOSE: {
      // The line shows the list's brackets itself: a name typed in its
      // bracketed form keeps going; a bracket inside the list is refused.
      const int at = f->ef_cur - 1;
      const int len = static_cast<int>(std::strlen(f->ef_buf));
      // Both outcomes return 1, so a typed bracket does not enter the text; the difference is the
      // noise. With "a;b" a closing bracket at the end is passed over silently, while one after
      // the "a" sounds.
      if ((k == PK_OPEN && at <= 0) || (k == PK_CLOSE && at >= len)) return 1;
      noiseError();
      return 1;
    }
    case PK_F5: noiseError(); return 1;
    case PK_F2:
      pk->editMode = !pk->editMode;
      pickModeLine();
      pickMarks(f->ef_buf);
      return 1;
    // The colours are cleared directly instead of through pickMarks, which would mark the names
    // again because the buffer still holds them at this point. The key then goes on to the editor.
    case PK_F8: {
      PickList& l = pk->lists[static_cast<size_t>(pk->edit.current)];
      for (auto& c : l.colours) c = static_cast<uint16_t>(pk->normal);
      if (!l.entries.empty()) promptListDraw(0, static_cast<int>(l.entries.size()) - 1);
      return 0;
    }
    case PK_F3: case PK_F4: case PK_F6: case PK_F7: case PK_F10: case PK_ENTER: case PK_ESC: case PK_UP:
    case PK_PGUP: case PK_DOWN: case PK_PGDN: case PK_CTRL_END: case PK_CTRL_HOME:
      return endWith(k);
    default: break;
  }
  if (k >= PK_MOUSE_FIRST && k <= PK_MOUSE_LAST) return endWith(k);
  return 0;
}

// Runs the edit line once; the key that ended it is pk->pendingKey.
void pickEditLine() {
  const PopupLayout lay = popupLayout();
  const int attr = scrColorRoles[ROLE_STANDARD];
  // The opening bracket is drawn just left of the field and is not part of the text; st.col leaves
  // that column free.
  scrPutString("[", attr, pk->row, pk->col - 1);
  size_t n = std::strlen(pk->edit.text);
  while (n && pk->edit.text[n - 1] == ' ') pk->edit.text[--n] = 0;
  EdField f{};
  f.ef_row = f.ef_row2 = static_cast<int16_t>(pk->row);
  f.ef_col = static_cast<int16_t>(pk->col);
  f.ef_col2 = static_cast<int16_t>(lay.screenCols - 2);
  f.ef_attr = static_cast<int16_t>(attr);
  f.ef_lines = 1;
  f.ef_maxlen = DB_PICK_TEXT_MAX;
  f.ef_text = pk->edit.text;
  f.ef_keyhook = pickKeyHook;
  f.ef_prekey = pickPreKeyAdapter;
  // Back from the 0-based cursor to the editor's 1-based one, the reverse of the step in
  // pickKeyHook.
  f.ef_cursor0 = static_cast<int16_t>(pk->edit.cursor + 1);
  // Must be cleared before the loop: a value still 0 afterwards is the sign that the hook did not
  // end the edit step.
  pk->pendingKey = 0;
  edLineLoop(&f);
  if (!pk->pendingKey) {
    // The editor ended on its own (Enter, F10, Escape).
    pk->pendingKey = keyCurrent;
    // On this path the hook has not copied the buffer, so the text comes from the editor's shared
    // result and the cursor goes to its end.
    strCopyBounded(pk->edit.text, sizeof pk->edit.text, edSharedText);
    pk->edit.cursor = static_cast<int>(std::strlen(pk->edit.text));
  }
}

// Inserts the current entry (F6, a click, Enter on an empty line).
void pickInsertCurrent() {
  // The same index is passed as first and last, so a single item is inserted. A refusal is
  // answered by the noise alone.
  if (!dbPickInsert(&pk->edit, pk->edit.entry, pk->edit.entry)) noiseError();
}

// Accept: an empty text takes the current entry; a single pick over several
// views gets the current view's stem in front of an unqualified name.
void pickAccept() {
  size_t n = std::strlen(pk->edit.text);
  while (n && pk->edit.text[n - 1] == ' ') pk->edit.text[--n] = 0;
  if (!n) {
    // An extra entry is not a field name. It goes into the text whole and returns before
    // pickInsertCurrent could treat it as an item of the view.
    if (pk->listField && pk->edit.entry >= 0) {
      const PickList& l = pk->lists[static_cast<size_t>(pk->edit.current)];
      // The entry is recognised by its first character, the same test that pickRun later makes on
      // the accepted text, so both must keep to the same three messages.
      const char first = l.entries[static_cast<size_t>(pk->edit.entry)][0];
      for (int m = 0; m < 3; ++m)
        if (first && first == msgGetText(DBM_PICK_EXTRA_FIRST + m, nullptr)[0]) {
          std::snprintf(pk->edit.text, sizeof pk->edit.text, "%s", l.entries[static_cast<size_t>(pk->edit.entry)]);
          pk->accepted = 1;
          return;
        }
    }
    pickInsertCurrent();
  } else if (pk->single && pk->edit.count > 1 && !std::strchr(pk->edit.text, '.')) {
    char stem[FILE_PATH_MAX];
    dbNameStem(stem, pk->edit.views[pk->edit.current]->vw_name);
    // In view "orders" a typed "qty" becomes "orders.qty", so that the name is looked up in the
    // view on display and not in another one that also has a "qty". If the result would exceed
    // DB_PICK_TEXT_MAX, the text stays unqualified.
    std::string with = std::string(stem) + "." + pk->edit.text;
    if (with.size() <= DB_PICK_TEXT_MAX) strCopyBounded(pk->edit.text, sizeof pk->edit.text, with.c_str());
  }
  // Set even when the insertion was refused; the check in pickRun then decides on the text as it
  // stands.
  pk->accepted = 1;
}

// The list prompter's key source.
int pickSource() {
  // Returning 1 hands keyCurrent to the list, which calls again for its next key. A continue stays
  // here and reopens the edit line, or ends the list through the flags tested below.
  for (;;) {
    // The list moves its own current entry between calls, so the position is fetched before an
    // insertion or removal uses it.
    if (promptListCurrent >= 0) pk->edit.entry = promptListCurrent;
    // Every way out is shown to the list as Escape, the key that closes it. pickRun tells accept,
    // cancel and view switch apart by the flags, not by what the list returns.
    if (pk->accepted || pk->escaped || pk->switchTo >= 0) {
      keyCurrent = PK_ESC;
      return 1;
    }
    pickEditLine();
    const int k = pk->pendingKey;
    switch (k) {
      case PK_ESC: pk->escaped = 1; continue;
      case PK_ENTER:
      case PK_F10: pickAccept(); continue;
      case PK_F3:
      case PK_F4: {
        const int to = pickOtherView(k == PK_F4 ? 1 : -1);
        // When no other view has items, switchTo stays -1 and the edit line simply opens again.
        if (to >= 0) pk->switchTo = to;
        continue;
      }
      case PK_F6:
        pickInsertCurrent();
        // A single pick is complete after one insertion, so F6 accepts at once. Otherwise Right is
        // handed to the list, moving on from the inserted entry so that repeated F6 takes
        // successive fields.
        if (pk->single) {
          pickAccept();
          continue;
        }
        pickMarks(pk->edit.text);
        keyCurrent = PK_RIGHT;
        return 1;
      case PK_F7:
        dbPickRemove(&pk->edit, pk->edit.entry);
        pickMarks(pk->edit.text);
        continue;
      case PK_CLICK_ENTRY:
      case PK_DCLICK: {
        const int hit = promptListHit(keyEvent.row, keyEvent.col);
        // A click that hits no entry is dropped before the index is used.
        if (hit < 0) continue;
        pk->edit.entry = hit;
        promptListCurrent = static_cast<int16_t>(hit);
        const PickList& l = pk->lists[static_cast<size_t>(pk->edit.current)];
        // Relies on the colours being up to date with the text, which is why each insertion or
        // removal that keeps the list open is followed by pickMarks.
        const bool isMarked = l.colours[static_cast<size_t>(hit)] == pk->marked;
        if (k == PK_DCLICK) {
          // A double click accepts. An entry that is already marked is not inserted a second time.
          if (!isMarked) pickInsertCurrent();
          pickAccept();
          continue;
        }
        if (pk->single) {
          keyCurrent = k;
          return 1;
        }
        // When several fields may be picked, a click works as a switch: it removes a marked entry
        // and inserts an unmarked one.
        if (isMarked) dbPickRemove(&pk->edit, hit);
        else pickInsertCurrent();
        pickMarks(pk->edit.text);
        promptListDraw(0, static_cast<int>(l.entries.size()) - 1);
        continue;
      }
      default:
        keyCurrent = k;
        return 1;
    }
  }
}

// The picker itself; listField: the wider entries and the extra entries.
int pickRun(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView, int startEntry,
            int listField) {
  DbView* alone[2] = {dbCurView, nullptr};
  // Without an array the current view is offered alone. If there is no current view either, the
  // count is 0 and the run ends with the message below. An array passed in must end with a null
  // pointer.
  if (!views) views = alone;
  int count = 0;
  while (views[count]) ++count;
  if (!count) {
    msgError(DBM_PICK_NO_ITEMS);
    text[0] = '\0';
    return 0;
  }
  PickState st{};
  PickState* outer = pk;
  pk = &st;
  st.single = single;
  st.zero = zero;
  st.listField = listField;
  // 0 is a valid view index, so the zeroed state would mean a switch to the first view.
  st.switchTo = -1;
  st.normal = scrColorRoles[ROLE_PLEASING];
  st.marked = scrColorRoles[ROLE_INV_PLEASING];
  st.edit.views = views;
  st.edit.count = count;
  st.edit.zero = zero;
  // 2. The starting text without its brackets.
  const char* s = text;
  while (*s == ' ') ++s;
  if (*s == '[') ++s;
  // A single pick starts with an empty line whatever the caller's text holds. For a list, "[a;b]"
  // becomes "a;b" with the cursor at 3.
  std::snprintf(st.edit.text, sizeof st.edit.text, "%s", single ? "" : s);
  size_t n = std::strlen(st.edit.text);
  while (n && st.edit.text[n - 1] == ' ') st.edit.text[--n] = 0;
  if (n && st.edit.text[n - 1] == ']') st.edit.text[--n] = 0;
  st.edit.cursor = static_cast<int>(n);
  // 3., 4.
  const PopupLayout lay = popupLayout();
  st.row = lay.messageRow;
  st.col = lay.workLeft + 1;
  // Taken before the first drawing. Both the empty case and the normal one reach dbRowsRestore at
  // the end.
  void* rows = dbRowsSave();
  st.lists.resize(static_cast<size_t>(count));
  bool any = false;
  for (int i = 0; i < count; ++i) {
    st.lists[static_cast<size_t>(i)].view = views[i];
    pickListBuild(st.lists[static_cast<size_t>(i)], listField ? DB_PICK_LIST_ENTRY : DB_PICK_ENTRY);
    any = any || views[i]->vw_nitems > 0;
  }
  int result = 0;
  if (!any) {
    msgError(DBM_PICK_NO_ITEMS);
    text[0] = '\0';
  } else {
    // 5., 6.
    pickModeLine();
    // An index out of range falls back to the first view.
    st.edit.current = startView >= 0 && startView < count ? startView : 0;
    st.edit.entry = startEntry;
    if (views[st.edit.current]->vw_nitems == 0) {
      // Cannot give -1 here: the current view is empty, and any says that at least one view has
      // items.
      st.edit.current = pickOtherView(1);
      st.edit.entry = 0;
    }
    // 7.
    for (;;) {
      PickList& l = st.lists[static_cast<size_t>(st.edit.current)];
      // Reset for each display of the list. An accepted flag left over from a text that failed the
      // check would make pickSource close the new list at once.
      st.accepted = st.escaped = 0;
      st.switchTo = -1;
      char title[FILE_PATH_MAX];
      dbNameWithExt(title, l.view->vw_name);
      // The same marking as in pickMarks, but without drawing, since the list is not on the screen
      // yet and promptListEx receives the colours.
      for (auto& c : l.colours) c = static_cast<uint16_t>(st.normal);
      std::vector<DbPickElement> els = dbPickElements(&st.edit, st.edit.text);
      for (const DbPickElement& e : els)
        if (e.view == l.view)
          for (int i = e.first; i <= e.last && i < static_cast<int>(l.colours.size()); ++i)
            if (i >= 0) l.colours[static_cast<size_t>(i)] = static_cast<uint16_t>(st.marked);
      // A starting entry outside the list, negative ones included, becomes the first entry.
      const int initial = st.edit.entry >= 0 && st.edit.entry < static_cast<int>(l.entries.size()) ? st.edit.entry : 0;
      promptListEx(l.entries.data(), initial, st.normal, lay.workBottom - DB_PICK_LIST_ROWS + 1, lay.workLeft,
                   lay.workBottom, lay.workRight, pickSource, static_cast<int>(l.entries.size()), title, 0, 0,
                   l.colours.data(), 0);
      // Tested first because a switch also closes the list without an accept. The text is kept, so
      // a field list can gather names from several views.
      if (st.switchTo >= 0) {
        st.edit.current = st.switchTo;
        st.edit.entry = 0;
        continue;
      }
      if (st.escaped || !st.accepted) {
        text[0] = '\0';
        result = 0;
        break;
      }
      if (listField) {
        const char first = st.edit.text[0];
        bool extra = false;
        for (int m = 0; m < 3 && first; ++m) extra = extra || first == msgGetText(DBM_PICK_EXTRA_FIRST + m, nullptr)[0];
        // An extra entry bypasses the field parser and gives the result 1. The caller's list is
        // not filled in this case.
        if (extra) {
          std::snprintf(text, 256, "%s", st.edit.text);
          result = 1;
          break;
        }
      }
      DbFieldListPrompt prompt{};
      std::snprintf(prompt.text, sizeof prompt.text, "%s", st.edit.text);
      prompt.views = views;
      prompt.viewCount = count;
      prompt.zero = zero;
      // With a list to fill, one reference at most is allowed; without one the fields are merely
      // counted and their number is not limited.
      prompt.limit = list ? 1 : 0;
      // The check works on this global. It is put back right after the call because prompt ends
      // with this pass of the loop.
      DbFieldListPrompt* saved = dbFieldListState;
      dbFieldListState = &prompt;
      char checked[256];
      const int found = dbFieldListCheck(checked, list);
      dbFieldListState = saved;
      if (found > 0) {
        // The caller's text must have room for 256 bytes, here and for the extra entry above.
        std::snprintf(text, 256, "%s", checked);
        result = found;
        break;
      }
      // Back into the picker with the cursor on the fault.
      std::snprintf(st.edit.text, sizeof st.edit.text, "%s", prompt.text);
      // The prompt's cursor counts from 1 and the picker's from 0, so column 5 becomes position 4;
      // 0 stays 0. The loop then shows the list again with the text the check gave back.
      st.edit.cursor = prompt.cursor > 0 ? prompt.cursor - 1 : 0;
    }
  }
  // 8.
  dbRowsRestore(rows);
  pk = outer;
  return result;
}

}  // namespace

int dbFieldPickRun(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView,
                   int startEntry) {
  return pickRun(views, text, list, single, zero, startView, startEntry, 0);
}

int dbListFieldPickRun(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView,
                       int startEntry) {
  return pickRun(views, text, list, single, zero, startView, startEntry, 1);
}

int dbPickField(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView, int startEntry) {
  // Held over the whole run, so that a field-list prompt open underneath finds its own state again
  // when the picker returns.
  DbFieldListPrompt* kept = dbFieldListState;
  const int r = dbFieldPickRun(views, text, list, single, zero, startView, startEntry);
  dbFieldListState = kept;
  return r;
}

int dbPickListField(DbView** views, char* text, DbFieldRef* list, int single, int zero, int startView,
                    int startEntry) {
  DbFieldListPrompt* kept = dbFieldListState;
  const int r = dbListFieldPickRun(views, text, list, single, zero, startView, startEntry);
  dbFieldListState = kept;
  return r;
}

// ---- The view picker ----------------------------------------------------------------

namespace {

// The typed name, shared by pvSource, which builds it, and dbPickView, which empties it before the
// list starts and reads it afterwards.
char pvName[256];
int pvCol;

// The bounds come before isalnum because that function is defined only for values of an unsigned
// char and EOF, while key codes such as 744 lie outside that range.
int pvNameKey(int key) { return key == PK_BACKSPACE || (key < 256 && key > 32 && (std::isalnum(key) || key == '.' || key == '_' || key == '-')); }

// The list prompter's key source: typed letters and digits build the name on
// the message row; Enter with a name ends the list, a blank drops the name.
int pvSource() {
  const int row = popupLayout().messageRow;
  const int attr = scrColorRoles[ROLE_STANDARD];
  for (;;) {
    const int k = keyGet();
    if (pvNameKey(k)) {
      size_t n = std::strlen(pvName);
      if (k == PK_BACKSPACE) {
        if (n) pvName[--n] = 0;
        else noiseError();
      } else if (n < sizeof pvName - 1) {
        // One byte is kept back for the terminator. Once 255 characters are in, further ones are
        // ignored without a noise.
        pvName[n++] = static_cast<char>(k);
        pvName[n] = 0;
      }
      scrPutStringEol(pvName, attr, row, pvCol);
      continue;
    }
    // Escape closes the list without a choice, and the name left in pvName tells dbPickView that
    // this was an answer. Without a name Enter goes on to the list and picks the entry.
    if (k == PK_ENTER && pvName[0]) {
      keyCurrent = PK_ESC;
      return 1;
    }
    if (k == PK_ESC) {
      // The name must be emptied here, or dbPickView would take a cancelled entry for a typed
      // answer.
      pvName[0] = 0;
      keyCurrent = PK_ESC;
      return 1;
    }
    // Any key that belongs to the list drops the typed name, so a later Enter picks the entry
    // reached by moving.
    if (pvName[0]) {
      pvName[0] = 0;
      scrPutStringEol("", attr, row, pvCol);
    }
    keyCurrent = k == PK_BLANK ? PK_RIGHT : k;
    return 1;
  }
}

}  // namespace

static int dbPickViewNames(std::vector<std::string>* names, int code) {
  names->clear();
  DbView* cur = dbCurView;
  // This code asks for the tables of the current view; the others list open views.
  if (code == 205) {
    if (!cur || !cur->vw_ntables) {
      msgError(DBM_PICK_NO_TABLE);
      return 0;
    }
    for (int i = 0; i < cur->vw_ntables; ++i) names->push_back(cur->vw_tables[i].vt_name);
    return 1;
  }
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    // A view with neither items nor objects has nothing to offer and is left out.
    if (!v->vw_nitems && !v->vw_nobjects) continue;
    char withExt[FILE_PATH_MAX];
    dbNameWithExt(withExt, v->vw_name);
    // Views whose names with extension differ only in case appear once. The test comes before the
    // limit, so duplicates do not use up places.
    bool seen = false;
    for (const std::string& s : *names) seen = seen || strCompareNoCase(s.c_str(), withExt) == 0;
    if (seen) continue;
    // The list stops at one name below the constant: a limit of 100 would admit 99 names, and the
    // next new one ends the pick with the message.
    if (names->size() + 1 >= DB_PICK_VIEW_NAMES) {
      msgError(DBM_PICK_TOO_MANY_VIEWS);
      return 0;
    }
    names->push_back(withExt);
  }
  if (names->empty()) {
    msgError(DBM_PICK_NO_VIEW);
    return 0;
  }
  return 1;
}

int dbPickView(char* answer, const char* prompt, int code) {
  answer[0] = '\0';
  DbView* cur = dbCurView;
  // With a current table in a view that carries this flag, the answer is already known and no list
  // is shown. The answer buffer must hold 256 bytes.
  if (code == 205 && cur && cur->vw_ntables && dbCurTable && (cur->vw_flags & DB_VIEW_DEFCOPY)) {
    std::snprintf(answer, 256, "%s", dbCurTable->vt_name);
    return 1;
  }
  std::vector<std::string> names;
  if (!dbPickViewNames(&names, code)) return 0;
  std::vector<char*> entries;
  // The entries point into the strings themselves, so names must not grow or change while the list
  // is in use.
  for (std::string& s : names) entries.push_back(s.data());
  void* rows = dbRowsSave();
  // The typed name is shown one column after the value msgInfof returns for the prompt.
  pvCol = msgInfof("%s", prompt ? prompt : "") + 1;
  pvName[0] = '\0';
  const PopupLayout lay = popupLayout();
  const int chosen = promptList(entries.data(), 0, scrColorRoles[ROLE_PLEASING], lay.workTop, lay.workLeft,
                                lay.workBottom, lay.workRight, pvSource, static_cast<int>(entries.size()), nullptr, 0);
  int result = 0;
  // A list choice comes first. The typed name counts when the list ended without one, and with
  // neither the answer stays empty and the result is 0.
  if (chosen >= 0 && promptListCurrent >= 0) {
    std::snprintf(answer, 256, "%s", entries[static_cast<size_t>(chosen)]);
    result = 1;
  } else if (pvName[0]) {
    std::snprintf(answer, 256, "%s", pvName);
    result = 1;
  }
  dbRowsRestore(rows);
  return result;
}

// ---- The special-key picker ------------------------------------------------------------

namespace {

enum : int {
  DBM_PICK_LENGTH_INFO = 1076, DBM_PICK_FIELD_INFO = 1075, DBM_PICK_UNKNOWN_FILE = 2092,
  DBM_PICK_NO_CUR_ITEMS = 2093, DBM_PICK_NO_FILES = 2248, DBM_PICK_NO_OBJECTS_DESIGN = 2411,
  DB_TABLE_PLACEHOLDER = 0x0020,  // table flag: only the designer's placeholder column
  DBM_PICK_NO_OBJECTS = 2412, DBM_PICK_TOO_LONG = 34976, DBM_NOT_NOW = 2021,
};

// The reply buffer takes the answer; a text too long for it is refused.
int spAnswer(const char* text) {
  if (!superReplySet(text)) {
    msgError(DBM_PICK_TOO_LONG);
    keyCurrent = PK_ESC;
    return 0;
  }
  return 1;
}

// Sets Escape as the current key and returns 0, so that each failing path can leave with one
// statement and callers can see the cancel in either form.
int spCancel() {
  keyCurrent = PK_ESC;
  return 0;
}

// A one-line input after the prompt text of at most room characters.
int spLine(char* prompt, int room, int hidden) {
  // On success the typed text is in edSharedText and the caller must take it from there before
  // another input overwrites it.
  const int ok = hidden ? edLineEnterEx(prompt, "", room) : edLineEnter(prompt, "", room);
  if (!ok) return spCancel();
  return 1;
}

// The field picker answer, quoted.
int spFieldAnswer(DbView** views, int single, int zero, int startView, int startEntry) {
  char text[256] = "";
  if (!dbPickField(views, text, nullptr, single, zero, startView, startEntry)) return spCancel();
  char quoted[SUPER_REPLY_SIZE] = "";
  if (strAppendQuoted(quoted, text, 256)) {  // 1: the text was cut
    msgError(DBM_PICK_TOO_LONG);
    return spCancel();
  }
  return spAnswer(quoted);
}

int spFieldOn(DbView* v, int single, int zero) {
  // Tested before the picker starts, so a missing view and an empty one give the same message.
  if (!v || v->vw_nitems == 0) {
    msgError(DBM_NO_DB);
    return spCancel();
  }
  DbView* views[2] = {v, nullptr};
  return spFieldAnswer(views, single, zero, 0, 0);
}

// Rows (198) or columns (199) of the current window.
int spRowCol(int code, const char* prompt) {
  DbView* v = dbCurView;
  const DbViewWindow* w = v ? v->vw_window : nullptr;
  if (!w) return spCancel();
  const int msgRow = popupLayout().messageRow;
  char layout[600];
  char label[256];
  std::snprintf(label, sizeof label, "%s", prompt ? prompt : "");
  // The label is placed between double quotes in the button layout, and a double quote inside it
  // would end that string early.
  for (char* p = label; *p; ++p)
    if (*p == '"') *p = '\'';
  std::snprintf(layout, sizeof layout, "[[ENTER],\"%s\"]", label);
  BtnRow* bar = mbtnBarNew(layout, "", msgRow, scrColorRoles[ROLE_STANDARD], nullptr);
  if (bar) mbtnBarPush(bar);
  int pos = code == 198 ? w->ww_top : w->ww_left;
  int result = 1;
  for (;;) {
    // One coordinate follows pos and the other stays at the window's edge, so the cursor runs
    // along the left edge for rows and along the top edge for columns.
    const int r = code == 198 ? pos : w->ww_top, c = code == 198 ? w->ww_left : pos;
    // The row goes in the high byte and the column in the low one: row 5, column 10 gives 0x050A.
    scrCursorPos = static_cast<uint16_t>(((r & 0xFF) << 8) | (c & 0xFF));
    scrCursorPlace(0);
    const int k = keyGet();
    if (k == PK_ENTER) break;
    if (k == PK_ESC) {
      result = 0;
      break;
    }
    // Clicks on the message row, where the button bar sits, must not move the position.
    const bool above = keyEvent.row < msgRow;
    if (code == 198) {
      if (k == PK_UP && pos > w->ww_top) --pos;
      else if (k == PK_DOWN && pos < w->ww_bottom) ++pos;
      else if (k == PK_CLICK && above) pos = keyEvent.row < w->ww_top ? w->ww_top : (keyEvent.row > w->ww_bottom ? w->ww_bottom : keyEvent.row);
    } else {
      // The tab keys move by 8 when the whole step fits. With a right edge of 78, a position of 72
      // stays where it is. A click outside the window is clipped to the nearest edge.
      if (k == PK_LEFT && pos > w->ww_left) --pos;
      else if (k == PK_RIGHT && pos < w->ww_right) ++pos;
      else if (k == PK_TAB_NAMED && pos + 8 <= w->ww_right) pos += 8;
      else if (k == PK_BACKTAB && pos - 8 >= w->ww_left) pos -= 8;
      else if (k == PK_CLICK && above) pos = keyEvent.col < w->ww_left ? w->ww_left : (keyEvent.col > w->ww_right ? w->ww_right : keyEvent.col);
    }
    if (k == PK_DCLICK && above) break;
  }
  if (bar) {
    mbtnBarPop();
    mbtnBarFree(bar);
  }
  if (!result) return spCancel();
  char number[16];
  // The answer is the screen position, not an offset within the window: with the top edge at row
  // 3, the window's first row gives "3".
  std::snprintf(number, sizeof number, "%d", pos);
  return spAnswer(number);
}

// The database-file pickers of codes 191 and 195.
int spFiles(int code, const char* prompt) {
  // Cleared first, so that an Escape left from an earlier key is not taken for a cancel of this
  // pick.
  keyCurrent = 0;
  dbFilePick(code == 191, prompt, 0, 0, 0);
  return keyCurrent == PK_ESC ? 0 : 1;
}

}  // namespace

int dbPickDisplayObject(const char* prompt) {
  // Display objects have no names here: there is nothing to list.
  (void)prompt;
  DbView* v = dbCurView;
  msgError(v && (v->vw_flags & DB_VIEW_DEFCOPY) ? DBM_PICK_NO_OBJECTS_DESIGN : DBM_PICK_NO_OBJECTS);
  return spCancel();
}

int dbPickSpecial(int code, char* prompt) {
  char* reply = superReplyText();
  // Emptied first, so that a case that cancels without storing an answer leaves an empty reply.
  reply[0] = '\0';
  DbView* v = dbCurView;
  switch (code) {
    case 177: case 178: case 179: case 180: case 190: case 205: {
      char answer[256];
      if (!dbPickView(answer, prompt, code)) return spCancel();
      // The name is also kept as the parameter, where code 184 looks for the file whose fields it
      // offers.
      if (code == 180) std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", answer);
      return spAnswer(answer);
    }
    case 181: case 187: case 188: case 193: case 194:
      msgError(DBM_NOT_NOW);
      return spCancel();
    case 182: {
      scrPutStringEol(msgGetText(DBM_PICK_LENGTH_INFO, nullptr), scrColorRoles[ROLE_BACKGROUND],
                      ScreenLayout[LAY_MENU_ROW], 1);
      const int ok = spLine(prompt, 4, 0);
      // Runs before the result is tested, so the menu row with the hint is refreshed after a
      // cancel too.
      superRefreshHook();
      if (!ok) return 0;
      return spAnswer(edSharedText);
    }
    // This code and the next ones differ in the greatest length they accept: 80, 77, 20, 15 and
    // 255 characters.
    case 183: return spLine(prompt, 80, 0) ? spAnswer(edSharedText) : 0;
    case 207: return spLine(prompt, 77, 0) ? spAnswer(edSharedText) : 0;
    case 208: return spLine(prompt, 20, 0) ? spAnswer(edSharedText) : 0;
    case 209: return spLine(prompt, 15, 0) ? spAnswer(edSharedText) : 0;
    case 210: case 212: return spLine(prompt, 255, 0) ? spAnswer(edSharedText) : 0;
    case 211: {
      // A password: typed masked, kept out of every recording.
      const int ok = spLine(prompt, 255, 1);
      if (!ok) return 0;
      const int r = spAnswer(edSharedText);
      // Overwritten after spAnswer has read it, so the typed text does not remain in the shared
      // editor buffer.
      std::memset(edSharedText, 0, sizeof edSharedText);
      return r;
    }
    case 200:
    case 201: {
      if (!spLine(prompt, 255, 0)) return 0;
      char text[256];
      strCopyBounded(text, sizeof text, edSharedText);
      size_t n = std::strlen(text);
      while (n && text[n - 1] == ' ') text[--n] = 0;
      // An empty or blank input is a valid answer here and stands for "1" with code 200 and for
      // "0" with code 201.
      return spAnswer(n ? text : (code == 200 ? "1" : "0"));
    }
    case 184: {
      DbView* named = dbViewFindByFileName(prmParamBuf);
      if (!named) {
        msgError(DBM_PICK_UNKNOWN_FILE);
        return spCancel();
      }
      // Where the view has a twin, the fields are taken from the twin.
      DbView* target = named->vw_twin ? named->vw_twin : named;
      const int r = spFieldOn(target, 1, 0);
      // The current view is put back whatever the pick did to it.
      dbCurView = v;
      return r;
    }
    case 185: return spFieldOn(v, 0, 0);
    case 186: return spFieldOn(v, 1, 0);
    case 189: return spFieldOn(v, 0, 1);
    case 192: {
      scrPutStringEol(msgGetText(DBM_PICK_FIELD_INFO, nullptr), scrColorRoles[ROLE_STANDARD],
                      ScreenLayout[LAY_MENU_ROW], 1);
      const int r = spFieldOn(v, 0, 0);
      superRefreshHook();
      return r;
    }
    case 206: {
      const int r = spFieldOn(v && v->vw_twin ? v->vw_twin : v, 0, 0);
      dbCurView = v;
      return r;
    }
    case 202: {
      if (!v || v->vw_nitems == 0) {
        msgError(DBM_PICK_NO_CUR_ITEMS);
        return spCancel();
      }
      DbView* views[2] = {v, nullptr};
      int start = 0;
      // Number of items to withhold from the end of the view, 0 or 1.
      int hidden = 0;
      if (dbCurTable) {
        // A table holding only its placeholder column keeps that item (the
        // view's last) out of the pick.
        if (dbCurTable->vt_flags & DB_TABLE_PLACEHOLDER) hidden = 1;
        else start = dbCurTable->vt_curcol;
      } else if (v->vw_window) {
        // Without a current table, the pick starts at the item under the view's current position,
        // provided it is a field.
        const int at = vwItemAt(v, vwScreenRow(v, v->vw_currow), vwScreenCol(v, v->vw_curcol), 0, 0);
        if (at >= 0 && (v->vw_items[at].vi_flags & DB_ITEM_IS_FIELD)) start = at;
      }
      // The count is lowered just for the pick, so five items are shown as four, and it must be
      // raised again right after. A view holding nothing but the placeholder is then reported as
      // empty by the picker.
      v->vw_nitems = static_cast<int16_t>(v->vw_nitems - hidden);
      // The starting item may lie beyond the lowered count.
      if (start >= v->vw_nitems) start = 0;
      const int r = spFieldAnswer(views, 1, 0, 0, start);
      v->vw_nitems = static_cast<int16_t>(v->vw_nitems + hidden);
      return r;
    }
    case 203: {
      if (!v || !v->vw_nfiles) {
        msgError(DBM_PICK_NO_FILES);
        return spCancel();
      }
      // The designer's copies of the files come with the view designer.
      msgError(DBM_PICK_NO_ITEMS);
      return spCancel();
    }
    case 191: case 195: return spFiles(code, prompt);
    case 213: case 214: case 215:
      // Kit databases on a server of all open views (214 and 215: with an
      // open transaction; 215: one entry for each save point).
      keyCurrent = 0;
      dbFilePick(0, prompt, 1, code != 213, code == 215);
      return keyCurrent == PK_ESC ? 0 : 1;
    case 196: case 197: case 204: {
      // The background is the upper four bits of the colour byte: 0x71 gives 7.
      if (code == 196 && v) colorPickBackground = static_cast<uint16_t>((v->vw_colback >> 4) & 15);
      const int ok = colorPick(code == 197 ? 0 : 1, prompt);
      char text[256];
      std::snprintf(text, sizeof text, "%s", ok ? colorPickText : "");
      size_t n = std::strlen(text);
      while (n && text[n - 1] == ' ') text[--n] = 0;
      // Both signs of a cancel are checked, the return value and the key. A blank but confirmed
      // text is not a cancel and is answered as "0".
      if (!ok || keyCurrent == PK_ESC) {
        superRefreshHook();
        return spCancel();
      }
      return spAnswer(n ? text : "0");
    }
    case 198: case 199: return spRowCol(code, prompt);
    case 216: return dbPickDisplayObject(prompt);
    // A code without a picker is treated as a cancel.
    default: return spCancel();
  }
}
