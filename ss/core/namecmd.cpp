// The range-name command: define a name, delete one (names defined by it
// take its definition), list the names for editing, and print the list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/expr/parse.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "print/base/job.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/module.h"
#include "ss/core/names.h"
#include "ss/core/rangecmds.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/unparse.h"
#include "ss/core/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/optlist.h"
#include "widgets/opted.h"

namespace {

// Default calls behind ssTextJob. namePrint reaches the printer through that table alone, so
// whoever fills it must keep these signatures and results: negative from open for a failure, zero
// from out for a failed write.
int jobOpen() { return prJobOpenText(""); }
int jobOut(const char* text) { return prTextOut(text); }
void jobClose() { prJobClose(); }
int jobLines() { return prTextLinesPerPage; }

// The length checks in nameDefine see only the cut copies, so each limit must stay below its copy
// length for an overlong text to be refused and not silently shortened.
enum : int { NAME_COPY = 16, DEF_COPY = 36, STUFF_MAX = 40 };

// Needed after each change to the name table: formulas may now give other values, and
// ssAfterCommand starts the automatic recalculation only when recalcNeeded is set.
void markNamesChanged(SheetRec* s) {
  s->changed = 1;
  s->orderStale = 1;
  s->recalcNeeded = 1;
  ssStatusValid &= static_cast<uint16_t>(~SS_ST_RECALC);
  // A recalculation under way goes back to phase 1, where ssAfterCommand also begins; 0 stays 0,
  // because ssAfterCommand starts one only from there.
  if (s->calcPhase) s->calcPhase = 1;
}

bool isLetter(unsigned char c) {
  // Without the loaded class table only the ASCII letters count.
  if (chrClassTable) return (chrClassTable[c] & (CHR_UPPER | CHR_LOWER)) != 0;
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool nameCharsOk(const char* name) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  // Digits are allowed from the second character on: "a1" passes, "1a" fails.
  if (!(isLetter(*p) || *p == '_' || *p == '#')) return false;
  for (++p; *p; ++p)
    if (!(isLetter(*p) || (*p >= '0' && *p <= '9') || *p == '_' || *p == '#')) return false;
  return true;
}

// The first token of the name: a new word, or a range name of the worksheet.
bool nameTokenOk(const char* name) {
  // tokNext reads at the shared tokPos, so the position is borrowed and put back; tokType keeps
  // the name's token.
  const char* savedPos = tokPos;
  tokPos = name;
  tokNext();
  int type = tokType;
  tokPos = savedPos;
  return type == 0 || type == SS_OP_NAME;
}

// Frees entry i; the table goes when no entry is left.
void entryDrop(SheetRec* s, int i) {
  memFree(&s->names[i]);
  for (int k = 1; k <= s->nameCount; ++k)
    if (s->names[k]) return;
  // Until then the freed slot stays empty and the others keep their numbers, because compiled code
  // refers to names by index. Loops that may drop entries must therefore test s->names again.
  ssNameTableFree(s);
}

int nameDefine(SheetRec* s) {
  // Raised only while the two prompts are read and the name is checked; it must be down again
  // before the first return.
  ssNameDefining = 1;
  char name[NAME_COPY + 1], def[DEF_COPY + 1];
  const char* t = prmText();
  strCopyN(name, t ? t : "", NAME_COPY);
  bool ok = name[0] && nameTokenOk(name);
  t = ok ? prmText() : nullptr;
  strCopyN(def, t ? t : "", DEF_COPY);
  ssNameDefining = 0;
  // An empty definition stands for the current cell, written as a reference with ssCellFormat.
  if (ok && !def[0]) {
    std::snprintf(def, sizeof def, ssCellFormat, ssCurRow, ssCurCol);
  }
  if (!ok || std::strlen(name) > SS_RANGE_NAME_MAX || std::strlen(def) > SS_NAME_DEF_MAX || std::strcmp(name, def) == 0 ||
      !nameCharsOk(name))
    return ssFail(SS_MSG_BAD_NAME);
  // Any answer but 1 keeps the old definition and ends the command without an error message.
  if (ssNameFind(name, s) && ssCoreCalls.ask(SS_MSG_NAME_REPLACE, name) != 1) return 0;
  if (!ssNameDefine(name, def)) return 0;
  markNamesChanged(s);
  return 1;
}

// The walk's callback takes no arguments, so nameDelete leaves the index here before it starts the
// walk.
int usedIndex;
void usesStep() {
  CellRec* c = *ssWalkCellRef;
  if ((c->kind & SK_CONTENT) != SK_FORMULA) return;
  SsFormulaCell* f = ssFormula(c);
  // A negative length is taken as 0; cast directly to size_t it would become a huge one.
  if (!ssNameUses(f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0), usedIndex)) return;
  ssCoreCalls.errorNumbers(SS_MSG_NAME_USED, ssWalkRowNo, ssWalkColNo, 0);
  ssWalkStop = 1;
}

// Entries count from 1, so index 0 means no such name. A name that a formula still uses is not
// deleted: usesStep reports the first such cell and stops the walk before the table is touched.
int nameDelete(SheetRec* s) {
  const char* t = prmText();
  std::string name = t ? t : "";
  int index = name.empty() ? 0 : ssNameFind(name.c_str(), s);
  if (!index) return ssFail(SS_MSG_BAD_NAME);
  usedIndex = index;
  ssRangeAll(s);
  ssWalkCellFn = usesStep;
  if (!ssRangeWalk(1)) return 0;
  // Must come before entryDrop, since the definition is copied out of the entry that entryDrop
  // frees.
  ssNameInline(s, index);  // out of memory was shown; the delete goes on
  entryDrop(s, index);
  markNamesChanged(s);
  return 1;
}

// ---- The list ------------------------------------------------------------------------

struct Item {
  int index;
  // The name filled with blanks to 30 columns: sort key, print column and list label in one, so it
  // has to be trimmed before it is used as a name again.
  std::string padded;
  std::string def;
};

// The names' items in order, entries pointing to deleted cells dropped.
std::vector<Item> listItems(SheetRec* s) {
  std::vector<Item> items;
  SheetRec* saved = ssCurSheet;
  ssCurSheet = s;
  // The table is tested on each turn because entryDrop frees it with the last entry.
  for (int i = s->nameCount; i >= 1 && s->names; --i) {
    const uint8_t* e = ssNameEntry(s, i);
    if (!e) continue;
    int len = ssNameCodeLength(e);
    if (len > 0 && ssNameCode(e)[0] == SS_OP_DELETED) {
      entryDrop(s, i);
      continue;
    }
    ssUnparse(ssNameCode(e), static_cast<size_t>(len > 0 ? len : 0));
    char padded[64];
    std::snprintf(padded, sizeof padded, "%-30s", ssNameText(e));
    items.push_back(Item{i, padded, ssExprText});
  }
  ssCurSheet = saved;
  // Names that compare equal keep the order of the loop above, the higher index first.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return dictcomp(a.padded.c_str(), b.padded.c_str()) < 0; });
  return items;
}

bool namesEmpty(const SheetRec* s) {
  for (int i = 1; i <= s->nameCount && s->names; ++i)
    if (s->names[i]) return false;
  return true;
}

int namePrint(SheetRec* s, const std::vector<Item>& items) {
  if (ssTextJob.open() < 0) return 0;
  char heading[400];
  const char* title = msgGetText(SS_MSG_NAMES_PRINT, nullptr);
  std::snprintf(heading, sizeof heading, "%s %s\n", title ? title : "", s->name);
  bool go = ssTextJob.out(heading) && ssTextJob.out("\n");
  int count = 3;
  for (const Item& it : items) {
    if (!go) break;
    // With 66 lines to a page the limit is 56: counting from 3, 54 names fit and the 55th comes
    // after a repeated heading.
    if (count > ssTextJob.pageLines() - 10) {
      go = ssTextJob.out("\n") && ssTextJob.out(heading) && ssTextJob.out("\n");
      count = 3;
    }
    std::string line = it.padded + " " + it.def + "\n";
    go = go && ssTextJob.out(line.c_str());
    ++count;
  }
  if (go) ssTextJob.out("\n");
  // Reached after a failed write too, so an opened job is closed in either case.
  ssTextJob.close();
  return go ? 1 : 0;
}

OptRec* newItem(const char* label, const char* text, int key, char type) {
  return optItemNew(label, text, key, type, SS_NAME_DEF_MAX);
}

std::string trimmed(const char* text) {
  std::string t = text ? text : "";
  size_t a = t.find_first_not_of(' ');
  size_t b = t.find_last_not_of(' ');
  return a == std::string::npos ? "" : t.substr(a, b - a + 1);
}

// Answers 1 when the key was dealt with here and 3 when it is left to the list editor.
int nameListKey(OptRec** current) {
  if (!current || !*current || optPromptText) return 3;
  OptRec* r = *current;
  if (r->opt_type != 'p') return 3;
  int k = keyCurrent;
  if (k == K_F6) {
    ssRepaintAll();
    char answer[256];
    std::string old = r->opt_text ? r->opt_text : "";
    ssAskRange(SS_MSG_POINT_NAMES, answer, 0);
    std::string range = trimmed(answer);
    if (range.empty()) {
      keyUnget(KEY_ESCAPE);
      return 1;
    }
    if (range.size() > STUFF_MAX) range.resize(STUFF_MAX);
    // The range is not put into the item directly but framed in control bytes and stuffed as key
    // input.
    std::string stuffed;
    stuffed += static_cast<char>(0xFC);
    stuffed += static_cast<char>(66);
    stuffed += static_cast<char>(0xFB);
    stuffed += range;
    stuffed += static_cast<char>(0xFD);
    stuffed += static_cast<char>(237);
    keyStuffText(stuffed.c_str());
    return 1;
  }
  // Before the item is left or the list accepted, its text must parse as a range and not be a name
  // itself. Escape is not checked, as only F10 stores anything.
  if (k == KEY_F10 || k == K_UP || k == K_DOWN || k == KEY_ENTER) {
    std::string def = trimmed(r->opt_text);
    int savedMatch = ssNameMatch;
    bool isName = ssNameFind(def.c_str(), ssCurSheet) != 0;
    // The lookup may move ssNameMatch, so it is put back.
    ssNameMatch = static_cast<int16_t>(savedMatch);
    if (isName || !ssRangeParse(def.c_str())) {
      ssCoreCalls.error(SS_MSG_NAME_NOT_REF);
      return 1;
    }
  }
  return 3;
}

int namecmdEdit(SheetRec* s, const std::vector<Item>& items) {
  OptRec* head = newItem(msgGetText(SS_MSG_NAMES_HEADS, nullptr), nullptr, 0, 'h');
  if (!head) return 0;
  OptRec* last = head;
  for (const Item& it : items) {
    OptRec* r = newItem(it.padded.c_str(), it.def.c_str(), it.index, 'p');
    if (!r) break;  // out of memory ends the list here
    optInsertAfter(r, last);
    last = r;
  }
  int count = static_cast<int>(items.size());
  int16_t rect[4];
  // The list grows upward from the screen's foot but starts no higher than row 10: on 25 rows, 5
  // names start at row 19, while 20 names would give 4 and so start at 10.
  int top = scrScreenRows - count - 1;
  rect[0] = static_cast<int16_t>(top < 10 ? 10 : top);
  rect[1] = 2;
  rect[2] = static_cast<int16_t>(scrScreenRows - 2);
  rect[3] = static_cast<int16_t>(scrScreenCols - 1);
  int16_t savedNames = ssPointNamesAllowed;
  ssPointNamesAllowed = 0;
  optPromptText = msgGetText(SS_MSG_NAMES_TITLE, nullptr);
  optListEdit(head, rect, nullptr, nameListKey, 0);
  ssPointNamesAllowed = savedNames;
  int result = 0;
  // keyCurrent still holds the key that ended the editor; after any other key the edits are
  // discarded with the items.
  if (keyCurrent == KEY_F10) {
    bool changed = false;
    for (OptRec* r = head->opt_next; r; r = r->opt_next) {
      if (!r->opt_changed) continue;
      std::string name = trimmed(r->opt_label);
      if (ssNameDefine(name.c_str(), trimmed(r->opt_text).c_str())) changed = true;
    }
    if (changed) markNamesChanged(s);
    result = 1;
  }
  optItemsFree(head);
  ssRepaintAll();
  return result;
}

}  // namespace

SsTextJob ssTextJob = {jobOpen, jobOut, jobClose, jobLines};
void ssTextJobReset() { ssTextJob = SsTextJob{jobOpen, jobOut, jobClose, jobLines}; }

// Gives each name whose code uses this one a copy of its whole definition. Returns 0 if memory ran
// out for any of them; the rest are still done.
int ssNameInline(SheetRec* sheet, int index) {
  const uint8_t* e = ssNameEntry(sheet, index);
  if (!e) return 1;
  int len = ssNameCodeLength(e);
  int ok = 1;
  for (int i = 1; i <= sheet->nameCount; ++i) {
    const uint8_t* other = ssNameEntry(sheet, i);
    if (i == index || !other) continue;
    int olen = ssNameCodeLength(other);
    if (!ssNameUses(ssNameCode(other), static_cast<size_t>(olen > 0 ? olen : 0), index)) continue;
    const char* name = ssNameText(other);
    size_t nameLen = std::strlen(name);
    // Two leading bytes, the code, then the name with its terminator: a code of 6 bytes and the
    // name "TAX" take 6 + 2 + 3 + 1 = 12.
    uint8_t* block = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len) + 2 + nameLen + 1));
    if (!block) {
      ok = 0;
      continue;
    }
    std::memcpy(block, e, static_cast<size_t>(len) + 2);
    // The name still points into the old entry, so it is copied before that entry is freed.
    std::memcpy(block + len + 2, name, nameLen + 1);
    memFree(&sheet->names[i]);
    sheet->names[i] = block;
  }
  return ok;
}

int ssNameCommand() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  int option = ssParamByte();
  // Define and delete come before the check for an empty table, so that a worksheet without names
  // can get its first.
  if (option == 0) return nameDefine(s);
  if (option == 3) return nameDelete(s);
  if (namesEmpty(s)) return ssFail(SS_MSG_NO_NAMES);
  std::vector<Item> items = listItems(s);
  // Listing may have dropped the last entries, which leaves nothing to show but is no error.
  if (items.empty()) return 1;
  if (option == 2) return namePrint(s, items);
  return namecmdEdit(s, items);
}
