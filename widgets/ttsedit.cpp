// The speech-definition sheet and the option reader of the speech output.
// Sections of the sheet follow the choices of options 1, 40 and 80 (shown
// while the choice is 1, the other section otherwise); the sheet is saved only
// with every section shown again, so no hidden option loses its type letter.
#include "widgets/ttsedit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "supervisor/keys/key.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "widgets/opted.h"

namespace {
enum : int {
  KEY_F7_CODE = 321,
  KEY_F8_CODE = 322,
  PRON_TEXT_MAX = 40,  // longest word or replacement when the list gives none
};

const int kSwitchKeys[] = {TTSED_OPT_KIND, TTSED_OPT_CUES, TTSED_OPT_FLAG80};

int isPron(const OptRec* r) { return r && r->opt_key >= TTSED_OPT_COUNT && r->opt_key <= TTSED_OPT_SAY; }

// Shows the section of key + 1000 when the option is 1, else that of key + 2000.
void ttsShowSections(OptRec* list, const OptRec* opt) {
  int on = opt->opt_value == 1;
  optSectionMask(list, opt->opt_key + (on ? 2000 : 1000), 1);
  optSectionMask(list, opt->opt_key + (on ? 1000 : 2000), 0);
}

void ttsShowAll(OptRec* list) {
  for (int k : kSwitchKeys) {
    optSectionMask(list, k + 1000, 0);
    optSectionMask(list, k + 2000, 0);
  }
}

int ttsCounted(int letter) {
  int kind = optKind(letter);
  return kind == 'h' || kind == 'm' || kind == 'p' || kind == 'x';
}

// Line numbers again after records were added or moved.
void ttsRenumber(OptRec* list) {
  int counted = 0;
  for (OptRec* r = list; r; r = r->opt_next) {
    if (r != list) r->opt_line = counted;
    if (ttsCounted(r->opt_type)) ++counted;
  }
  if (list) list->opt_line = counted;
}

std::string ttsLower(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(chrLowerMap ? chrLowerMap[u] : std::tolower(u));
  }
  return s;
}

// A new pronunciation option like model (its bounds), labelled with text.
OptRec* ttsNewPron(const OptRec* model, int key, int label) {
  OptRec* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
  if (!r) return nullptr;
  r->opt_type = 'p';
  r->opt_sub = 'c';
  r->opt_max = model && model->opt_sub == 'c' && model->opt_max > 0 ? model->opt_max : static_cast<int16_t>(PRON_TEXT_MAX);
  r->opt_key = static_cast<uint16_t>(key);
  r->opt_flags = TTSED_PRON_FLAG;
  r->opt_text = memStrDup("");
  if (!r->opt_text || !optSetLabel(&r->opt_label, msgGetText(label, nullptr))) {
    memFree(&r->opt_text);
    memFree(&r->opt_label);
    memFree(&r);
    return nullptr;
  }
  return r;
}

// F7: a new empty pair after the current one (after the replacement of the
// current word, or straight after the current replacement or count).
int ttsAddPair(OptRec* cur) {
  OptRec* at = cur;
  if (cur->opt_key == TTSED_OPT_WORD && cur->opt_next && cur->opt_next->opt_key == TTSED_OPT_SAY) at = cur->opt_next;
  OptRec* word = ttsNewPron(cur, TTSED_OPT_WORD, TTSED_TEXT_WORD);
  OptRec* say = word ? ttsNewPron(cur, TTSED_OPT_SAY, TTSED_TEXT_SAY) : nullptr;
  if (!say) {
    if (word) {
      memFree(&word->opt_text);
      memFree(&word->opt_label);
      memFree(&word);
    }
    return 0;
  }
  optInsertAfter(word, at);
  optInsertAfter(say, word);
  OptRec* first = cur;
  while (first->opt_prev) first = first->opt_prev;
  ttsRenumber(first);
  return 1;
}

OptRec* ttsEditList;  // the list being edited (for the key routine)
}  // namespace

int ttsEditSortPairs(OptRec* list) {
  struct Pair {
    OptRec* word;
    OptRec* say;  // may be null
    std::string key;
  };
  std::vector<Pair> pairs;
  OptRec* anchor = nullptr;
  for (OptRec* r = list ? list->opt_next : nullptr; r; r = r->opt_next) {
    if (r->opt_key != TTSED_OPT_WORD) continue;
    if (pairs.empty()) anchor = r->opt_prev;
    OptRec* say = r->opt_next && r->opt_next->opt_key == TTSED_OPT_SAY ? r->opt_next : nullptr;
    pairs.push_back({r, say, ttsLower(r->opt_text)});
    if (say) r = say;
  }
  OptRec* count = optFind(list, TTSED_OPT_COUNT);
  if (count) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(pairs.size()));
    if (count->opt_sub == 'n') {
      count->opt_value = static_cast<int16_t>(pairs.size());
    } else {
      char* t = memStrDup(text);
      if (!t) return 0;
      memFree(&count->opt_text);
      count->opt_text = t;
    }
  }
  if (pairs.empty()) return 1;
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
  auto unlink = [](OptRec* r) {
    if (r->opt_prev) r->opt_prev->opt_next = r->opt_next;
    if (r->opt_next) r->opt_next->opt_prev = r->opt_prev;
    r->opt_prev = r->opt_next = nullptr;
  };
  for (Pair& p : pairs) {
    unlink(p.word);
    if (p.say) unlink(p.say);
  }
  OptRec* at = anchor;
  for (Pair& p : pairs) {
    at = optInsertAfter(p.word, at);
    if (p.say) at = optInsertAfter(p.say, at);
  }
  ttsRenumber(list);
  return 1;
}

int ttsEditKey(OptRec** current) {
  OptRec* cur = current ? *current : nullptr;
  if (!cur) return 3;
  int k = keyCurrent;
  for (int key : kSwitchKeys) {
    if (cur->opt_key != key || cur->opt_type != 'm') continue;
    int value = cur->opt_value, counted = 0;
    if (!optChoiceStep(cur, &value, &counted)) return 3;
    cur->opt_value = static_cast<int16_t>(value);
    cur->opt_changed = 1;
    if (ttsEditList) ttsShowSections(ttsEditList, cur);
    optCurKey = 0;  // drop the key and draw the whole sheet again
    return 2;
  }
  if (!isPron(cur)) return 3;
  if (k == KEY_F7_CODE) {
    if (!ttsAddPair(cur)) return 1;
    optCurKey = 0;
    return 2;
  }
  if (k == KEY_F8_CODE) {
    cur->opt_flags ^= 1;
    return 6;
  }
  return 3;
}

int ttsDefEdit(FileRec* f, int create, const char* name) {
  if (!f) return 0;
  FileRec tmpl{};
  tmpl.handle = -1;
  OptRec* list = nullptr;
  int made = 0;
  if (create) {
    list = optListLoad("tts.def", &tmpl, 1, FM_READ);
    fileClose(&tmpl);
    if (!list) return 0;
    f->handle = -1;
    f->flags = 0;
    if (!fileCreate(f)) {
      ttsUp.error(TTS_MSG_CANNOT_CREATE, name);
      optListFree(list, nullptr);
      return 0;
    }
    made = 1;
  } else {
    list = optListLoad(f->path, f, 1, FM_RW_READERS);
    if (!list) return 0;
  }
  auto drop = [&](int saved) {
    optListFree(list, f);
    if (made && !saved) sysRemove(f->path);
    ttsEditList = nullptr;
    return saved;
  };
  // The section marks keep the saved letters in their labels while the
  // sheet runs; their own labels are put back before the list is written.
  std::vector<std::pair<OptRec*, std::string>> marks;
  for (int key : kSwitchKeys) {
    if (!optFind(list, key)) {
      ttsUp.error(TTS_MSG_TEMPLATE, name);
      return drop(0);
    }
    for (int section : {key + 1000, key + 2000}) {
      OptRec* mark = optFind(list, section);
      if (mark) marks.push_back({mark, mark->opt_label ? mark->opt_label : ""});
      optSectionMask(list, section, 2);
    }
  }
  for (int key : kSwitchKeys) ttsShowSections(list, optFind(list, key));
  for (OptRec* r = list; r; r = r->opt_next)
    if (isPron(r)) r->opt_flags |= TTSED_PRON_FLAG;
  int16_t keepMsgs[8];
  std::memcpy(keepMsgs, optPromptMsgs, sizeof keepMsgs);
  optPromptMsgs[0] = static_cast<int16_t>(TTSED_MSG_BUTTONS);  // shared numbers: bit 15 set
  optPromptMsgs[1] = static_cast<int16_t>(TTSED_MSG_BUTTONS + 1);
  optPromptMsgs[2] = static_cast<int16_t>(TTSED_MSG_BUTTONS + 1);
  int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                     static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  ttsEditList = list;
  optListEdit(list, rect, nullptr, ttsEditKey, 0);
  std::memcpy(optPromptMsgs, keepMsgs, sizeof keepMsgs);
  int saved = 0;
  if (keyCurrent == KEY_F10) {
    ttsShowAll(list);
    int ok = 1;
    for (auto& [mark, label] : marks) ok = ok && optSetLabel(&mark->opt_label, label.c_str());
    if (ok && ttsEditSortPairs(list)) saved = optListWrite(list, f);
  }
  return drop(saved);
}

int ttsOptLoad(const char* path, void (*each)(void* ctx, int key, const char* value), void* ctx) {
  FileRec f{};
  f.handle = -1;
  OptRec* list = optListLoad(path, &f, 1, FM_READ);
  fileClose(&f);
  if (!list) return 0;
  for (OptRec* r = list; r; r = r->opt_next) {
    int kind = optKind(r->opt_type);
    if (kind == 'h' || kind == 'k' || r->opt_key == 0) continue;
    char number[16];
    std::snprintf(number, sizeof number, "%d", r->opt_value);
    const char* value = number;
    if ((kind == 'p' || kind == 'x') && r->opt_sub == 'c') value = r->opt_text ? r->opt_text : "";
    each(ctx, r->opt_key, value);
  }
  optListFree(list, nullptr);
  return 1;
}

void ttsEditInstall() {
  ttsUp.defEdit = ttsDefEdit;
  ttsUp.optLoad = ttsOptLoad;
}
