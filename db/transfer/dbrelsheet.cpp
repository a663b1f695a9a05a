// The two sheets of a relation definition: the first names the views, links,
// kind, output database and output fields; the second gives each output
// column a label. Both come from sections 14 and 15 of the database option
// file (message 1241). Accepting the first sheet checks the definition; the
// labels of columns that stay are carried over whatever their new place.
// F6 in an option picks a view, fields or a server.
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbsrvpick.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/transfer/dbrel.h"
#include "db/transfer/dbtrhelp.h"
#include "db/views/dbpick.h"
#include "db/views/vwaccess.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"

namespace {

enum : int {
  RKEY_UP = 328, RKEY_DOWN = 336, RKEY_ENTER = 749, RKEY_ESC = 763, RKEY_F10 = 324, RKEY_F6 = 320,
  MSG_ASK_LEAVE = 1239, MSG_HEADING = 1299, MSG_PICK_VIEW = 1028,
  SECTION_SHEET = 14, SECTION_LABELS = 15,
  CAPTION_PAD = 33,
};

// The option editor's hooks are called without a context argument, so the two lists are shared
// through these variables. They are set only while relEdit runs and are null again when it
// returns.
OptRec* sheet;        // the first sheet
OptRec* labelSheet;   // the template of the second, then its label options
// Separates the template's own records (lower keys) from the added label options; buildLabels sets
// it, and labelKey, takeLabels and removeLabels rely on it.
int labelFirstKey;    // key of the first label option
bool sheetChanged;

// Never returns null, so callers can test the first character directly. The pointer belongs to the
// option and lasts only until its text is replaced.
const char* optText(int key) {
  const OptRec* r = optFind(sheet, key);
  return r && r->opt_text ? r->opt_text : "";
}

void setText(int key, const char* text) {
  if (OptRec* r = optFind(sheet, key)) optSetLabel(&r->opt_text, text ? text : "");
}

// Options 8 to 10 take entries only for a database on a server.
void serverTypes(int choice) {
  // Indexed by key - 8, so the password in option 10 gets a type of its own. For any choice but 2
  // all three options become 'u'.
  static const uint8_t types[3] = {'p', 'p', 'x'};
  for (int k = 8; k <= 10; ++k)
    if (OptRec* r = optFind(sheet, k)) r->opt_type = choice == 2 ? types[k - 8] : 'u';
}

// The reverse of takeSheet: a field added to one needs its counterpart in the other under the same
// option key.
void fillSheet() {
  const DbRelDef& d = relDef;
  setText(1, d.rd_file[0].rf_view);
  setText(2, d.rd_file[0].rf_linktext);
  setText(3, d.rd_file[1].rf_view);
  setText(4, d.rd_file[1].rf_linktext);
  // The option counts its choices from 1 and rd_kind counts from 0, so kind 0 shows as choice 1.
  if (OptRec* r = optFind(sheet, 5)) r->opt_value = static_cast<int16_t>(d.rd_kind + 1);
  setText(6, d.rd_outname);
  // Two fields fold into one choice: DB_STORE_KIT gives 1, or 2 when on a server, and any other
  // storage gives 3. takeSheet unfolds it again.
  int choice = d.rd_storage == DB_STORE_KIT ? (d.rd_onserver ? 2 : 1) : 3;
  if (OptRec* r = optFind(sheet, 7)) r->opt_value = static_cast<int16_t>(choice);
  setText(8, d.rd_server);
  setText(9, d.rd_user);
  setText(10, d.rd_password);
  setText(11, d.rd_outtext);
  serverTypes(choice);
}

// Overwrites relDef before anything is checked, and a failed recheck does not bring these values
// back. Each string is owned by relDef, so the old one is freed before its copy is stored.
void takeSheet() {
  DbRelDef& d = relDef;
  for (int side = 0; side < 2; ++side) {
    // Clears the whole array first, so a shorter name leaves no tail of the previous one behind
    // it.
    std::memset(d.rd_file[side].rf_view, 0, REL_VIEW_NAME);
    strCopyBounded(d.rd_file[side].rf_view, REL_VIEW_TYPED + 1, optText(side ? 3 : 1));
    memFree(&d.rd_file[side].rf_linktext);
    d.rd_file[side].rf_linktext = dupText(optText(side ? 4 : 2));
  }
  const OptRec* kind = optFind(sheet, 5);
  // A missing option or a choice of 0 falls back to kind 0; choice 3 gives kind 2.
  d.rd_kind = static_cast<int16_t>(kind && kind->opt_value > 0 ? kind->opt_value - 1 : 0);
  memFree(&d.rd_outname);
  d.rd_outname = dupText(optText(6));
  const OptRec* st = optFind(sheet, 7);
  const int choice = st ? st->opt_value : 3;
  d.rd_storage = choice == 3 ? DB_STORE_OWN : DB_STORE_KIT;
  d.rd_onserver = choice == 2 ? 1 : 0;
  memFree(&d.rd_server);
  memFree(&d.rd_user);
  memFree(&d.rd_password);
  d.rd_server = dupText(optText(8));
  d.rd_user = dupText(optText(9));
  d.rd_password = dupText(optText(10));
  memFree(&d.rd_outtext);
  d.rd_outtext = dupText(optText(11));
}

// Checks the definition after the sheet was taken; on success the labels
// follow their columns (same view and item), on failure the old columns
// and labels come back.
int recheck() {
  DbRelDef& d = relDef;
  const int oldLinks = d.rd_file[1].rf_nlinks, oldOut = d.rd_noutput, oldCols = d.rd_ncolumns;
  const int oldN = oldLinks + oldOut;
  // The references are copied by value because the arrays behind them are taken out of relDef
  // below. The extra entry keeps the size above zero when there are no columns yet. If this
  // allocation fails, nothing has been moved and the caller sees a failed check.
  DbFieldRef* oldRefs = static_cast<DbFieldRef*>(memAllocZero(sizeof(DbFieldRef) * static_cast<size_t>(oldN + 1)));
  if (!oldRefs) return 0;
  for (int i = 0; i < oldN; ++i) oldRefs[i] = relColumnRef(i);
  char** oldLabels = d.rd_labels;
  DbFieldRef* keepLinks = d.rd_file[1].rf_linkrefs;
  DbFieldRef* keepOut = d.rd_outrefs;
  // The check allocates new arrays; the old ones are kept aside meanwhile.
  d.rd_file[1].rf_linkrefs = nullptr;
  d.rd_outrefs = nullptr;
  d.rd_labels = nullptr;
  d.rd_ncolumns = 0;
  const int ok = relCheck(0x1D);
  if (!ok) {
    // A failed check may have left partly built arrays, which are freed before the old pointers
    // return. The counts must go back with the arrays, since they are the bounds for indexing
    // them.
    memFree(&d.rd_file[1].rf_linkrefs);
    memFree(&d.rd_outrefs);
    memFree(&d.rd_labels);
    d.rd_file[1].rf_linkrefs = keepLinks;
    d.rd_outrefs = keepOut;
    d.rd_file[1].rf_nlinks = static_cast<int16_t>(oldLinks);
    d.rd_noutput = static_cast<int16_t>(oldOut);
    d.rd_labels = oldLabels;
    d.rd_ncolumns = static_cast<int16_t>(oldCols);
    memFree(&oldRefs);
    return 0;
  }
  memFree(&keepLinks);
  memFree(&keepOut);
  const int n = d.rd_file[1].rf_nlinks + d.rd_noutput;
  memFree(&d.rd_labels);
  d.rd_labels = n > 0 ? static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<size_t>(n))) : nullptr;
  // Without a label array the column count is 0, so loops over rd_ncolumns never index a null
  // pointer.
  d.rd_ncolumns = static_cast<int16_t>(d.rd_labels ? n : 0);
  for (int i = 0; i < d.rd_ncolumns; ++i) {
    const DbFieldRef r = relColumnRef(i);
    // Both bounds are needed: oldRefs has oldN entries, oldLabels has oldCols. Example: old
    // columns A, B, C with labels "x", "y" and none become C, B. C finds no label and stays null,
    // B takes "y" at its new index 1, and "x" is freed below.
    for (int j = 0; j < oldN && j < oldCols && oldLabels; ++j) {
      if (oldLabels[j] && oldRefs[j].view == r.view && oldRefs[j].item == r.item) {
        d.rd_labels[i] = oldLabels[j];
        // The string moves rather than being copied. Clearing the old slot keeps the loop below
        // from freeing it and stops a second column with the same view and item from claiming it
        // too.
        oldLabels[j] = nullptr;
        oldRefs[j].view = nullptr;
        break;
      }
    }
  }
  // Labels still in the old array found no column in the new definition.
  for (int j = 0; j < oldCols && oldLabels; ++j) memFree(&oldLabels[j]);
  memFree(&oldLabels);
  memFree(&oldRefs);
  return 1;
}

void showName(int number, const char* name) {
  // An empty name would leave a hole in the "not open" message, so it gets the message for a
  // missing name.
  if (number == RELM_NOT_OPEN && !name[0]) number = RELM_NO_NAME;
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  char text[600];
  std::snprintf(text, sizeof text, format, name);
  dbMsgBoxText(std::strstr(format, "%s") ? text : format);
}

// The check of one option as the cursor leaves it; 1 when it may.
int relCheckOption(OptRec* r) {
  const char* text = r->opt_text ? r->opt_text : "";
  switch (r->opt_key) {
    case 1:
    case 3: {
      DbView* v = text[0] ? vwFindByName(text) : nullptr;
      if (!v) {
        showName(RELM_NOT_OPEN, text);
        return 0;
      }
      // The views found are compared, not the typed texts. An other side that is empty or not open
      // raises no objection here, so the two options can be filled in either order.
      const char* other = optText(r->opt_key == 1 ? 3 : 1);
      if (other[0] && vwFindByName(other) == v) {
        dbMsgBoxNum(RELM_SAME_VIEW);
        return 0;
      }
      return 1;
    }
    case 2:
    case 4:
    case 11: {
      // Option 2 is looked up in the view of option 1, option 4 in that of option 3, and option 11
      // in both. count keeps the second entry out of play for options 2 and 4.
      DbView* views[2] = {vwFindByName(optText(r->opt_key == 4 ? 3 : 1)), vwFindByName(optText(3))};
      const int count = r->opt_key == 11 ? 2 : 1;
      // Fields cannot be resolved without their view, so the text passes for now; options 1 and 3
      // report a view that is not open themselves.
      if (!views[0] || (count == 2 && !views[1])) return 1;
      DbFieldRef* refs = nullptr;
      const char* after = dbScanFieldName(text);
      // dbParseFieldList is not given the text, so dbScanFieldName has to run just before it. The
      // scan also tells where the list ended; anything but blanks after that point refuses the
      // option.
      int n = after ? dbParseFieldList(views, &refs, count, 0, 1, 0) : 0;
      while (after && (*after == ' ' || *after == '\t')) ++after;
      if (!n || (after && *after)) {
        memFree(&refs);
        dbMsgBoxNum(RELM_NO_FIELD);
        return 0;
      }
      if (r->opt_key == 4) {
        DbHandle* h = nullptr;
        int field = -1;
        // The second view's link has to be a field of that view's first file with a key defined on
        // it. Only the first field of the list is tested.
        const bool keyField = dbItemFileField(refs[0].view, refs[0].item, &h, &field) &&
                              h == dbViewHandle(views[0], 0) && field >= 0 && dbFindKeyDef(field, h);
        if (!keyField) {
          memFree(&refs);
          dbMsgBoxNum(RELM_NO_LINK_KEY);
          return 0;
        }
      }
      memFree(&refs);
      return 1;
    }
    case 6: {
      FileRec probe{};
      probe.handle = -1;
      if (!text[0]) {
        dbMsgBoxNum(RELM_NO_OUTPUT);
        return 0;
      }
      if (!fileBuildName(text, 0, nullptr, &probe)) {
        dbMsgBoxNum(RELM_BAD_NAME);
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// F6 inside an option being typed. Options 1 and 3 pick an open view (its
// stem becomes the text), options 2, 4 and 11 pick fields of the views they
// name (the picker starts from the option's list, which the pick replaces),
// option 8 has no server to pick from. The edit ends with the picked text.
int relFieldHook(void* arg) {
  // The editor calls the hook with no option current when the sheet is left.
  if (!arg || optCurKey == 0 || keyCurrent != RKEY_F6) return FIELD_PASS;
  EdField* f = static_cast<EdField*>(arg);
  const int key = optCurKey;
  char picked[FILE_PATH_MAX] = "";
  if (key == 1 || key == 3) {
    char prompt[256];
    msgGetText(MSG_PICK_VIEW, prompt, sizeof prompt);
    const int ok = dbPickSpecial(PICK_OPEN_VIEW, prompt);
    optCurKey = 0;  // the picker drew over the sheet
    if (!ok) return FIELD_USED;
    dbNameStem(picked, superReplyText());
  } else if (key == 2 || key == 4 || key == 11) {
    const char* first = optText(key == 4 ? 3 : 1);
    // dbPickField gets no count, so the list ends at a null entry. For option 11 a second view
    // that is not open just shortens the list to the first.
    DbView* views[3] = {vwFindByName(first), key == 11 ? vwFindByName(optText(3)) : nullptr, nullptr};
    if (!views[0]) {
      showName(RELM_NOT_OPEN, first);
      return FIELD_USED;
    }
    std::snprintf(picked, 256, "%s", f->ef_buf ? f->ef_buf : "");
    const int n = dbPickField(views, picked, nullptr, 0, 0, 0, 0);
    optCurKey = 0;
    if (n <= 0) return FIELD_USED;
  } else if (key == 8) {
    dbServerPick();
    optCurKey = 0;  // the picker drew over the sheet
    // The picker's outcome is read from the key that ended it: after Escape the typed text stays
    // as it was.
    if (keyCurrent == RKEY_ESC) return FIELD_USED;
    std::snprintf(picked, sizeof picked, "%s", dbServerChoice);
  } else {
    return FIELD_PASS;
  }
  // Tested before the copy, so a pick that is too long leaves the typed text untouched; one of
  // exactly ef_maxlen characters still fits.
  if (static_cast<int>(std::strlen(picked)) > f->ef_maxlen) {
    msgError(MSG_TOO_LONG);
    return FIELD_USED;
  }
  strCopyBounded(f->ef_buf, 256, picked);
  // Makes the pick look like text typed and ended with Enter, so sheetKey treats it as leaving the
  // option and checks it.
  keyCurrent = RKEY_ENTER;
  return FIELD_END;
}

// Escape is deliberately absent, so a sheet can be abandoned while an option holds text that would
// be refused.
bool leavingKey(int key) { return key == RKEY_ENTER || key == RKEY_UP || key == RKEY_DOWN || key == RKEY_F10; }

int sheetKey(OptRec** current) {
  OptRec* r = current ? *current : nullptr;
  const int key = static_cast<int>(keyCurrent);
  // For the multiple choice the new value is worked out here, before the editor handles the key,
  // so options 8 to 10 change type together with the choice.
  if (r && r->opt_key == 7 && r->opt_type == 'm' && !leavingKey(key) && key != RKEY_ESC) {
    int v = 0, counted = 0;
    if (optChoiceStep(r, &v, &counted)) serverTypes(v);
    sheetChanged = true;
    return HOOK_PASS;
  }
  if (r && r->opt_changed) sheetChanged = true;
  if (r && leavingKey(key) && r->opt_key >= 1 && r->opt_key <= 11 && !relCheckOption(r)) return HOOK_DROP;
  if (key == RKEY_F10) {
    // The order matters: recheck works on relDef, not on the options. When it fails the sheet
    // stays open, with the cursor on the option in relCursorKey if that is set.
    takeSheet();
    if (!recheck()) {
      if (relCursorKey) optCurKey = static_cast<uint16_t>(relCursorKey);
      return HOOK_JUMP;
    }
  }
  return HOOK_PASS;
}

// The label options behind the template's last record.
int buildLabels() {
  const int n = relDef.rd_ncolumns;
  OptRec* last = optLast(labelSheet);
  if (!last) return 0;
  // Label keys continue the template's: with a last key of 20, three columns get 21, 22 and 23.
  // Column i is therefore always found under labelFirstKey + i.
  labelFirstKey = last->opt_key + 1;
  uint8_t marks[4096] = {};
  int first = -1;
  if (n > 0 && n <= static_cast<int>(sizeof marks)) {
    // Marks only; the message comes when the labels are accepted.
    const int saved = relCursorKey;
    relCheckNamesQuiet(marks, &first);
    relCursorKey = saved;
  }
  for (int i = 0; i < n; ++i) {
    OptRec* o = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
    if (!o) return 0;
    const DbFieldRef ref = relColumnRef(i);
    char stem[FILE_PATH_MAX] = "";
    if (ref.view) dbNameStem(stem, ref.view->vw_name);
    const char* item = ref.view ? vwItemName(ref.view, ref.item) : "";
    char head[600];
    std::snprintf(head, sizeof head, "%c [%s.%s] ", marks[i] ? '*' : ' ', stem, item ? item : "");
    // The mark must stay the first character of the caption, because labelKey later rewrites just
    // that one in place.
    char caption[640];
    // Pads to at least 35 characters so the label fields line up. For view ORDERS and item NO the
    // head has 14 characters and gets 21 blanks; a longer head is not cut to the width.
    std::snprintf(caption, sizeof caption, "%-*s", CAPTION_PAD + 2, head);
    o->opt_type = 'p';
    o->opt_sub = 'c';
    o->opt_max = REL_LABEL_WIDTH;
    o->opt_key = static_cast<uint16_t>(labelFirstKey + i);
    optSetLabel(&o->opt_label, caption);
    optSetLabel(&o->opt_text, relDef.rd_labels && relDef.rd_labels[i] ? relDef.rd_labels[i] : "");
    optInsertAfter(o, optLast(labelSheet));
  }
  return 1;
}

void removeLabels() {
  // The walk starts behind the head, which is never removed. The next pointer is read before a
  // record is freed, and optUnlink gets a copy of the pointer so that r still names the record to
  // free.
  OptRec* r = labelSheet ? labelSheet->opt_next : nullptr;
  while (r) {
    OptRec* next = r->opt_next;
    if (r->opt_key >= labelFirstKey) {
      OptRec* cur = r;
      optUnlink(&cur);
      memFree(&r->opt_label);
      memFree(&r->opt_text);
      memFree(&r);
    }
    r = next;
  }
}

void takeLabels() {
  for (int i = 0; i < relDef.rd_ncolumns && relDef.rd_labels; ++i) {
    OptRec* o = optFind(labelSheet, labelFirstKey + i);
    // Untouched options are skipped, so their stored labels stay. Leading blanks are dropped, "
    // Total" becoming "Total", and a label of blanks only removes the stored one.
    if (!o || !o->opt_changed) continue;
    const char* t = o->opt_text ? o->opt_text : "";
    while (*t == ' ') ++t;
    memFree(&relDef.rd_labels[i]);
    if (*t) relDef.rd_labels[i] = memStrDup(t);
  }
}

// The unsigned parameter matters: characters from 128 up pass, while as negative char values they
// would fail the first comparison.
bool nameChar(unsigned char c) { return c >= 32 && c != '[' && c != ']' && c != '.' && c != ';' && c != '|'; }

int labelKey(OptRec** current) {
  OptRec* r = current ? *current : nullptr;
  const int key = static_cast<int>(keyCurrent);
  if (r && r->opt_key >= labelFirstKey && leavingKey(key)) {
    for (const char* p = r->opt_text ? r->opt_text : ""; *p; ++p)
      if (!nameChar(static_cast<unsigned char>(*p))) {
        dbMsgBoxNum(RELM_NO_NAME);
        return HOOK_DROP;
      }
  }
  if (key == RKEY_F10 || key == RKEY_ESC) {
    // Escape stores the labels too, so going back to the first sheet does not lose them. On F10
    // this must come before the name check, which reads relDef and not the options.
    takeLabels();
    if (key == RKEY_F10) {
      int first = -1;
      if (!relCheckNames(nullptr, &first)) {
        // The marks show every column whose name repeats.
        uint8_t marks[4096] = {};
        relCheckNamesQuiet(marks, &first);
        for (int i = 0; i < relDef.rd_ncolumns && i < 4096; ++i)
          if (OptRec* o = optFind(labelSheet, labelFirstKey + i))
            if (o->opt_label && o->opt_label[0]) o->opt_label[0] = marks[i] ? '*' : ' ';
        // Turns a column index into its option key: index 2 with a first key of 21 puts the cursor
        // on 23. A negative index falls back to the first label.
        optCurKey = static_cast<uint16_t>(labelFirstKey + (first > 0 ? first : 0));
        return HOOK_JUMP;
      }
    }
  }
  return HOOK_PASS;
}

}  // namespace

// Returns 1 when all column names differ, ignoring case. marks, if given, needs room for one byte
// per column.
int relCheckNamesQuiet(uint8_t* marks, int* first) {
  const int n = relDef.rd_file[1].rf_nlinks + relDef.rd_noutput;
  if (first) *first = -1;
  int unique = 1;
  char a[REL_COLUMN_NAME + 1], b[REL_COLUMN_NAME + 1];
  for (int i = 0; i < n; ++i) {
    if (marks) marks[i] = 0;
    relColumnName(i, a);
    // Every column is compared with all others, not just later ones, so each member of a clash is
    // marked. Names No, Qty, NO give marks 1, 0, 1 and first 0.
    for (int j = 0; j < n; ++j) {
      if (j != i && strCompareNoCase(a, relColumnName(j, b)) == 0) {
        if (marks) marks[i] = 1;
        // unique is still 1 only at the first clash, so first keeps the lowest index.
        if (unique && first) *first = i;
        unique = 0;
        break;
      }
    }
  }
  return unique;
}

// Returns 1 only when both sheets were accepted. A 0 does not mean relDef is unchanged, since F10
// on the first sheet already writes to it.
int relEdit(const char* title) {
  char name[FILE_PATH_MAX];
  msgGetText(MSG_OPTION_FILE, name, sizeof name);
  FileRec f1{}, f2{};
  f1.handle = f2.handle = -1;
  sheet = optListLoad(name, &f1, SECTION_SHEET, FM_READ);
  labelSheet = sheet ? optListLoad(name, &f2, SECTION_LABELS, FM_READ) : nullptr;
  if (f1.flags & FILE_OPEN) fileClose(&f1);
  if (f2.flags & FILE_OPEN) fileClose(&f2);
  if (!sheet || !labelSheet) {
    if (sheet) optListFree(sheet, nullptr);
    sheet = labelSheet = nullptr;
    return 0;
  }
  if (sheet->opt_label && std::strstr(sheet->opt_label, "%s")) {
    char t[600];
    // Built in a separate buffer because the label being replaced is itself the format.
    std::snprintf(t, sizeof t, sheet->opt_label, title ? title : "");
    optSetLabel(&sheet->opt_label, t);
  }
  // Options already in the definition (a change) are checked before editing.
  fillSheet();
  sheetChanged = false;
  const int16_t rect1[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                            static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                            static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 13),
                            static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  // Starts at row offset 10 while the first sheet reaches offset 13, so it covers four of its
  // rows; the screen beneath is saved for that reason.
  const int16_t rect2[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 10),
                            static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 15),
                            static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                            static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  const char* savedPrompt = optPromptText;
  int accepted = 0;
  for (;;) {
    optPromptText = msgGetText(MSG_HEADING, nullptr);
    optListEdit(sheet, rect1, relFieldHook, sheetKey, 0);
    if (keyCurrent != RKEY_F10) {
      // Any answer but 1 reopens the sheet with the options as they stand.
      if (sheetChanged && askMsg(MSG_ASK_LEAVE) != 1) continue;
      break;
    }
    // A failure part way leaves some label options in the list; the removal after the loop frees
    // them.
    if (!buildLabels()) break;
    void* under = dbScreenSave(rect2[0], rect2[1], rect2[2], rect2[3]);
    optListEdit(labelSheet, rect2, nullptr, labelKey, 0);
    if (under) {
      CellRect r{rect2[0], rect2[1], rect2[2], rect2[3]};
      scrRestore(under, &r);
      memFree(&under);
    }
    if (keyCurrent == RKEY_F10) {
      accepted = 1;
      break;
    }
    // Back to the first sheet: its columns may change, so the label options are rebuilt from
    // relDef on the next pass.
    removeLabels();
  }
  // Every way out of the loop passes here, so the caller's prompt is restored whether or not the
  // sheets were accepted.
  optPromptText = savedPrompt;
  removeLabels();
  optListFree(labelSheet, nullptr);
  optListFree(sheet, nullptr);
  sheet = labelSheet = nullptr;
  return accepted;
}
