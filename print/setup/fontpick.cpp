// The font picker. The list prompter moves the cursor; this file's key source
// keeps the entry line on the prompt row (digits and blanks), selects entries
// in the marking types and ends the list on F6, F10, Enter and Escape.
#include "print/setup/fontpick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/msg.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "print/setup/fontmap.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"

namespace {

enum : int {
  FP_F6 = 320, FP_F8 = 322, FP_F10 = 324, FP_LEFT = 331, FP_RIGHT = 333,
  FP_VOICE = 25,
  FP_MSG_PROMPT = 33924,  // types 0 and 4; 33925 type 1; 33926 types 2 and 3
  FP_MSG_BUTTONS = 33927, // + type, types 0 to 3; type 4 takes type 1's
  FP_MSG_TITLE = 33921,   // types 0 and 4; 33922 type 1; 33923 types 2 and 3
  // The entry line holds three characters where one number is wanted, as in "127" or "3 7", and
  // 255 in the two marking types, where several numbers separated by blanks may be typed.
  FP_LINE_SHORT = 3, FP_LINE_LONG = 255,
};

// Set to running by fpRun before each showing. fpKeys sets one of the other values just before it
// ends the list, and fpPick reads it afterwards to tell F6 from Enter, which both leave Enter in
// keyCurrent.
enum FpEnd { FP_RUNNING, FP_ENDED_ESCAPE, FP_ENDED_ACCEPT, FP_ENDED_NEW };

// The vectors numbers, texts, selected and colours run in parallel and are indexed by list
// position, while marks is the caller's array indexed by font number. With fonts 0, 1 and 4,
// position 2 goes with marks[4].
struct FpState {
  int type, count;
  PrFontSupplier supplier;
  uint8_t* marks;
  std::vector<int> numbers;         // the listed fonts' numbers
  std::vector<std::string> texts;   // their entries
  std::vector<uint8_t> selected;
  std::vector<uint16_t> colours;
  std::string line;                 // the entry line
  FpEnd end;
  BtnRow* bar;
};
// fpKeys is called by the list prompter without arguments, so the state is reached through this
// pointer. prFontPick keeps the outer value and puts it back, which lets one picker run inside
// another.
FpState* P;

int fpPromptNumber(int type) { return type == 1 ? 33925 : type >= 2 && type <= 3 ? 33926 : FP_MSG_PROMPT; }
int fpTitleNumber(int type) { return type == 1 ? 33922 : type >= 2 && type <= 3 ? 33923 : FP_MSG_TITLE; }
int fpBarNumber(int type) { return type == 4 ? FP_MSG_BUTTONS + 1 : FP_MSG_BUTTONS + type; }
bool fpMarking() { return P->type == PR_PICK_MARK_SOME || P->type == PR_PICK_MARK_ANY; }
bool fpAnySelected() { return std::find(P->selected.begin(), P->selected.end(), 1) != P->selected.end(); }
// Type 2 marks only the fonts the marks array allows.
bool fpMarkable(int number) { return P->type != PR_PICK_MARK_SOME || (P->marks && P->marks[number]); }

void fpError(int number, int value) {
  char format[256];
  msgGetText(number, format, sizeof format);
  msgErrorf(format, value);
}

// The prompt and the entry line on the prompt row; the button row below it.
void fpPromptShow() {
  const int row = uiPromptRow(), attr = uiColour(ROLE_STANDARD);
  scrFillRow(row, attr);
  char prompt[256];
  msgGetText(fpPromptNumber(P->type), prompt, sizeof prompt);
  std::string text = std::string(prompt) + " " + P->line;
  scrPutString(text.c_str(), attr, row, 1);
}

void fpBarShow() {
  const int row = uiMenuRow(), attr = uiColour(ROLE_STANDARD);
  scrFillRow(row, attr);
  P->bar = mbtnBarNewMsg(fpBarNumber(P->type), 0, row, attr, nullptr);
  // A row that cannot be pushed is freed at once, so a non-null P->bar means a pushed row.
  // fpBarDrop relies on this to pop exactly what was pushed.
  if (P->bar && !mbtnBarPush(P->bar)) {
    mbtnBarFree(P->bar);
    P->bar = nullptr;
  }
}

void fpBarDrop() {
  if (!P->bar) return;
  mbtnBarPop();
  mbtnBarFree(P->bar);
  P->bar = nullptr;
}

void fpRedraw(size_t i) {
  // The list prompter was given this colour array itself, so the new colour is stored in place
  // before the entry is drawn again. The vector must not be resized while the list is up.
  P->colours[i] = static_cast<uint16_t>(uiColour(P->selected[i] ? ROLE_INV_PLEASING : ROLE_PLEASING));
  if (P->texts.empty()) return;
  promptListDraw(static_cast<int>(i), static_cast<int>(i));
}

// The typed numbers: 1 when every one is a number the type accepts (and
// stored in marks when store is set), 0 after its message.
int fpValidate(bool store, std::vector<int>* out) {
  // Numbers are checked from left to right and the first bad one ends the scan. Those before it
  // are already in out, and in marks when store is set.
  size_t at = 0;
  const std::string& s = P->line;
  while (at < s.size()) {
    while (at < s.size() && s[at] == ' ') ++at;
    if (at >= s.size()) break;
    size_t end = at;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    // A character that is neither blank nor digit gives an empty run and is refused. The limit of
    // six digits keeps std::stoi within the range of int.
    if (end == at || end - at > 6) {
      noiseError();
      return 0;
    }
    const int n = std::stoi(s.substr(at, end - at));
    at = end;
    if (n < 0 || n >= P->count) {
      fpError(PR_MSG_PICK_RANGE, P->count - 1);
      return 0;
    }
    // The supplier moves on to the next font when there is a gap: with fonts 0, 1 and 4, asking
    // for 2 gives 4, so 2 is refused. Type 1 skips this test because fpPick can start from the
    // font under the cursor instead.
    if (P->type != PR_PICK_EDIT) {
      int k = n;
      if (!P->supplier(&k) || k != n) {
        fpError(PR_MSG_PICK_NO_FONT, n);
        return 0;
      }
    }
    if (P->type == PR_PICK_MARK_SOME && !(P->marks && P->marks[n])) {
      fpError(PR_MSG_PICK_UNMARKABLE, n);
      return 0;
    }
    if (out) out->push_back(n);
    if (store && P->marks) P->marks[n] = 1;
  }
  return 1;
}

// The key source of the list: keys the list prompter does not handle are
// taken here; a key that ends the list leaves Enter or Escape for it.
int fpKeys() {
  // A continue in this loop swallows the key, shows the prompt row again and reads the next one. A
  // return hands keyCurrent to the list prompter.
  for (;;) {
    fpPromptShow();
    const int key = keyGet();
    const size_t cur = promptListCurrent >= 0 ? static_cast<size_t>(promptListCurrent) : 0;
    const bool haveCur = !P->texts.empty() && promptListCurrent >= 0;
    const size_t room = P->type == PR_PICK_MARK_SOME || P->type == PR_PICK_MARK_ANY ? FP_LINE_LONG : FP_LINE_SHORT;
    switch (key) {
      case KEY_ESCAPE:
        P->end = FP_ENDED_ESCAPE;
        keyCurrent = KEY_ESCAPE;
        return 1;
      case FP_F6:
        // In type 0 F6 asks for a new font. Enter is left for the prompter so that the list ends
        // with its cursor position, which fpPick uses as the starting font.
        if (P->type == PR_PICK_CHOOSE) {
          if (!fpValidate(false, nullptr)) continue;
          P->end = FP_ENDED_NEW;
          keyCurrent = KEY_ENTER;
          return 1;
        }
        // Entries can be toggled only while nothing is typed. In type 2 an entry that marks does
        // not allow is passed over without a sound.
        if (fpMarking() && P->line.empty()) {
          if (haveCur && fpMarkable(P->numbers[cur])) {
            P->selected[cur] ^= 1;
            fpRedraw(cur);
          }
        } else {
          noiseError();
        }
        continue;
      case FP_F8:
        if (fpMarking() && P->line.empty()) {
          // This only adds to the selection; entries already selected stay so, and a second F8
          // changes nothing.
          for (size_t i = 0; i < P->numbers.size(); ++i)
            if (fpMarkable(P->numbers[i]) && !P->selected[i]) {
              P->selected[i] = 1;
              fpRedraw(i);
            }
        } else {
          noiseError();
        }
        continue;
      case FP_F10:
      case KEY_ENTER:
        if (!fpValidate(false, nullptr)) {
          // The old row has to go first: fpBarShow overwrites P->bar, and the earlier row would
          // stay pushed with nothing left to free it by.
          fpBarDrop();
          fpBarShow();
          continue;
        }
        P->end = FP_ENDED_ACCEPT;
        keyCurrent = KEY_ENTER;
        return 1;
      case KEY_BACKSPACE:
        // Backspace edits the line only when it has text and no entry is selected; otherwise it
        // acts as the left arrow in the list.
        if (!P->line.empty() && !fpAnySelected()) {
          P->line.pop_back();
          continue;
        }
        if (!haveCur) continue;
        keyCurrent = FP_LEFT;
        return 1;
      case ' ':
        // A blank separates typed numbers, so it joins the line only after something was typed and
        // with no entry selected. Otherwise it acts as the right arrow.
        if (!P->line.empty() && !fpAnySelected()) {
          if (P->line.size() < room) P->line += ' ';
          else noiseError();
          continue;
        }
        if (!haveCur) continue;
        keyCurrent = FP_RIGHT;
        return 1;
      default:
        break;
    }
    if (key >= '0' && key <= '9') {
      if (P->line.size() < room) P->line += static_cast<char>(key);
      else noiseError();
      continue;
    }
    if (key > ' ' && key < 256) {  // other printable characters are refused
      noiseError();
      continue;
    }
    if (!haveCur) {  // no list: nothing moves
      noiseError();
      continue;
    }
    keyCurrent = key;
    return 1;
  }
}

// One showing of the list: the entry under the cursor at the end (-1 none).
int fpRun(int initial) {
  P->end = FP_RUNNING;
  fpBarShow();
  int at = -1;
  // Without entries there is no list prompter to call fpKeys, so it is called here until a key
  // sets P->end. The result is then -1.
  if (P->texts.empty()) {
    while (P->end == FP_RUNNING) fpKeys();
  } else {
    // These pointers lead into the strings of P->texts, which must stay unchanged until
    // promptListEx returns.
    std::vector<char*> entries;
    for (std::string& t : P->texts) entries.push_back(t.data());
    char title[128];
    msgGetText(fpTitleNumber(P->type), title, sizeof title);
    int widest = static_cast<int>(std::strlen(title));
    for (const std::string& t : P->texts) widest = std::max(widest, static_cast<int>(t.size()));
    const int n = static_cast<int>(entries.size());
    // The inner max keeps the upper bound at 1 or more, as std::clamp requires. On a 25 by 80
    // screen, 40 fonts with a widest entry of 40 give 16 rows and width 45, with top 2 and left
    // 16.
    const int rows = std::clamp(n, 1, std::max(1, scrScreenRows - 9));
    const int width = std::min(widest + 5, std::max(10, scrScreenCols - 6));
    const int top = std::max(1, (scrScreenRows - rows - 5) / 2);
    const int left = std::max(1, (scrScreenCols - width - 3) / 2);
    int picked = promptListEx(entries.data(), initial, uiColour(ROLE_PLEASING), top, left, top + rows + 1,
                              left + width + 2, fpKeys, n, title, 0, 0, P->colours.data(), 0);
    at = picked >= 0 ? picked : -1;
    // The prompter can end without fpKeys having set an end; the picked position then decides
    // between accept and Escape.
    if (P->end == FP_RUNNING) P->end = at >= 0 ? FP_ENDED_ACCEPT : FP_ENDED_ESCAPE;
  }
  fpBarDrop();
  return at;
}

// The font numbered n exactly, or null.
const FontId* fpFont(int n) {
  int k = n;
  const FontId* f = P->supplier(&k);
  return f && k == n ? f : nullptr;
}

int fpPick(FontId* buffer, int initial) {
  // Each continue shows the list again with the cursor where it was. The typed line and the
  // selection are kept, since they live in P and not in fpRun.
  for (;;) {
    const int at = fpRun(initial);
    if (P->end == FP_ENDED_ESCAPE) return PR_PICK_ESCAPE;
    if (at >= 0) initial = at;
    std::vector<int> typed;
    fpValidate(false, &typed);
    const bool selection = fpAnySelected();
    int number;
    // A typed number goes before the entry under the cursor unless entries are selected. Of
    // several typed numbers the first counts, so "3 7" gives 3.
    if (!typed.empty() && !selection) number = typed[0];
    else if (P->end == FP_ENDED_NEW) number = -1;  // the first free number, below
    else number = at >= 0 ? P->numbers[static_cast<size_t>(at)] : -1;

    if (fpMarking()) {
      if (selection || !typed.empty()) {
        for (size_t i = 0; i < P->numbers.size(); ++i) P->marks[P->numbers[i]] = P->selected[i];
        fpValidate(true, nullptr);
        return PR_PICK_MARKED;
      }
      if (number < 0) continue;
      if (!fpMarkable(number)) {
        fpError(PR_MSG_PICK_UNMARKABLE, number);
        continue;
      }
      // With nothing selected or typed, the entry under the cursor becomes the only mark among the
      // listed fonts. The test above comes first because clearing the marks would lose what type 2
      // allows.
      for (int n : P->numbers) P->marks[n] = 0;
      P->marks[number] = 1;
      return PR_PICK_MARKED;
    }

    if (P->type == PR_PICK_EDIT) {
      if (number < 0) continue;
      const FontId* f = fpFont(number);
      // A typed number without a font takes the font under the cursor as its starting point, but
      // the typed number is still the one returned.
      if (!f && at >= 0) f = fpFont(P->numbers[static_cast<size_t>(at)]);
      if (!f) continue;
      *buffer = *f;
      if (!prFontSelectUp(buffer)) continue;
      return number;
    }

    if (P->end == FP_ENDED_NEW) {
      // The listed numbers are distinct and below count, so as many entries as count means there
      // is no gap left.
      if (static_cast<int>(P->numbers.size()) >= P->count) {
        fpError(PR_MSG_PICK_NO_FREE, 0);
        continue;
      }
      FontId start{};
      if (at >= 0) {
        if (const FontId* f = fpFont(P->numbers[static_cast<size_t>(at)])) start = *f;
      } else {
        fidParse("", &start);
      }
      *buffer = start;
      if (!prFontSelectUp(buffer)) continue;
      if (!typed.empty()) return typed[0];
      // An existing font of the same description is reused.
      const std::string text = fidFormat(buffer);
      // The description starts at offset 5 of an entry, after the mark, three columns of number
      // and a blank. This must follow the format used in prFontPick.
      for (size_t i = 0; i < P->texts.size(); ++i)
        if (P->texts[i].size() >= 5 && P->texts[i].compare(5, std::string::npos, text) == 0) return P->numbers[i];
      // The numbers ascend, so the first one that differs from its position shows a gap: 0, 1, 3
      // gives 2. Without a gap the next number after the last is taken, as 3 after 0, 1, 2.
      int free = static_cast<int>(P->numbers.size());
      for (size_t i = 0; i < P->numbers.size(); ++i)
        if (P->numbers[i] != static_cast<int>(i)) {
          free = static_cast<int>(i);
          break;
        }
      return free;
    }
    if (number < 0) return PR_PICK_ESCAPE;
    if (const FontId* f = fpFont(number)) *buffer = *f;
    return number;
  }
}

}  // namespace

int prFontPick(int type, int count, int current, PrFontSupplier supplier, FontId* buffer, uint8_t* marks) {
  if (!supplier || type < 0 || type > 4 || count < 0) return PR_PICK_ESCAPE;
  FpState state{};
  state.type = type;
  state.count = count;
  state.supplier = supplier;
  state.marks = marks;
  FpState* outer = P;
  P = &state;
  if ((type == PR_PICK_MARK_SOME || type == PR_PICK_MARK_ANY) && !marks) {
    P = outer;
    return PR_PICK_ESCAPE;
  }
  int initial = 0;
  for (int n = 0; n < count;) {
    int k = n;
    const FontId* f = supplier(&k);
    // Stopping at a number below n keeps the loop moving forward and the list ascending, which the
    // search for a free number in fpPick needs.
    if (!f || k < n || k >= count) break;
    const bool mark = marks && marks[k];
    char text[200];
    std::snprintf(text, sizeof text, "%c%3d %s", mark ? '*' : ' ', k, fidFormat(f));
    // When current is not among the listed fonts the cursor starts on the first entry.
    if (k == current) initial = static_cast<int>(state.numbers.size());
    state.numbers.push_back(k);
    state.texts.push_back(text);
    n = k + 1;
  }
  // Fonts already marked show an asterisk in their entry, yet no entry starts out selected.
  state.selected.assign(state.numbers.size(), 0);
  state.colours.assign(state.numbers.size(), static_cast<uint16_t>(uiColour(ROLE_PLEASING)));
  const int voice = voiceStateCall(FP_VOICE, 0, 1);
  int result = PR_PICK_ESCAPE;
  if (state.numbers.empty()) msgError(PR_MSG_PICK_NONE);
  // The marking types have nothing to do without fonts and end as Escape. The others go on, so
  // that type 0 can still make a first font with F6.
  if (!(state.numbers.empty() && (type == PR_PICK_MARK_SOME || type == PR_PICK_MARK_ANY))) {
    result = fpPick(buffer, initial);
  }
  if (voice) voiceStateReturn();
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  // The state is a local of this function, so P must not keep pointing to it after the return.
  P = outer;
  return result;
}
