// The help viewer: a topic's text, the contents list or the keyword index in
// the rows above the four text rows, with links, a history of visited topics
// and keyword and full-text search. Positions are signed record offsets of
// the open area; the codes -4..-2 and 2..4 are the lines before and after a
// list, so a position is never mistaken for a record.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/chartab.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"

HelpViewState helpView = {0, 1, {}, -1, 0, 0, 0, {}, 0};

namespace {

enum : int {
  MODE_TOPIC = 0,
  MODE_CONTENTS = 1,
  MODE_INDEX = 2,
  KIND_HEADING = 2,
  KIND_LINK = 3,
  TEXT_WIDTH = 78,
  KEYWORD_MAX = 74,
  LINE_MAX = 256,
  // keys
  K_ENTER = 749, K_ESC = 763, K_DOWN = 336, K_UP = 328, K_PGDN = 337, K_PGUP = 329,
  K_PLUS = 43, K_MINUS = 45, K_BACK = 327, K_FIRST = 375, K_F3 = 317, K_F4 = 318,
  K_F7 = 321, K_F8 = 322, K_F9 = 323,
};

// What the loop works on besides helpView.
struct Viewer {
  int info;          // the area: 1 information file
  uint32_t topic;    // area offset of the shown topic (topic mode)
  int rows;          // rows of the window: 1 .. rows
  int col;           // 1-based column where texts begin
  std::vector<int32_t> rowPos;
  std::vector<uint8_t> rowSel;
  std::vector<int32_t> painted;     // what each row shows now
  std::vector<uint8_t> paintedMark; // whether it carries the selection marker
  int fullPaint;                    // every row again (first paint, after a box)
  int leave;
};
Viewer vw;

int32_t signedOf(uint32_t at) { return vw.info ? -static_cast<int32_t>(at) : static_cast<int32_t>(at); }
uint32_t absOf(int32_t pos) { return static_cast<uint32_t>(pos < 0 ? -pos : pos); }
int32_t startCode() { return -(helpView.mode + 2); }
int32_t endCode() { return helpView.mode + 2; }
bool isCode(int32_t pos) { return pos >= -9 && pos <= 9; }

uint32_t listStart() {
  if (helpView.mode == MODE_CONTENTS) return helpArea.contentsAt;
  if (helpView.mode == MODE_INDEX) return helpArea.keywordsAt;
  return vw.topic;
}
uint32_t listEnd() {
  if (helpView.mode == MODE_CONTENTS) return helpArea.keywordsAt;
  if (helpView.mode == MODE_INDEX) return helpArea.end;
  return helpArea.contentsAt;
}

void readFailed() { helpUp.error(HELP_MSG_READ); }

// The keyword of a keyword record into out; false when the record is damaged.
bool keywordOf(const uint8_t* r, int len, char* out, int cap, const char** sub) {
  int n = r[1];
  int p = 2 + 3 * n;
  if (p >= len - 1) return false;
  const uint8_t* w = r + p;
  const void* z = std::memchr(w, 0, static_cast<size_t>(len - 1 - p));
  if (!z) return false;
  int wl = static_cast<int>(static_cast<const uint8_t*>(z) - w);
  std::snprintf(out, static_cast<size_t>(cap), "%.*s", wl, reinterpret_cast<const char*>(w));
  if (sub) {
    int sp = p + wl + 1;
    const void* z2 = sp < len - 1 ? std::memchr(r + sp, 0, static_cast<size_t>(len - 1 - sp)) : nullptr;
    *sub = z2 ? reinterpret_cast<const char*>(r + sp) : "";
  }
  return true;
}

// Whether the record at `at` shows in the current list, given the keyword
// of the entry before it (index at level 1 shows each keyword once).
bool visible(const uint8_t* r, int len, const char* prevWord) {
  if (helpView.mode == MODE_CONTENTS) return r[1] <= helpView.level;
  if (helpView.mode == MODE_INDEX && helpView.level == 1 && prevWord) {
    char w[LINE_MAX];
    return !keywordOf(r, len, w, sizeof w, nullptr) || std::strcmp(w, prevWord) != 0;
  }
  return true;
}

// The position after pos, or 0 when there is none; -1 after a read failure.
int32_t stepNext(int32_t pos) {
  if (pos == endCode()) return 0;
  uint32_t at;
  char word[LINE_MAX] = "";
  bool haveWord = false;
  if (pos == startCode()) {
    at = listStart();
  } else {
    int len;
    const uint8_t* r = helpRecord(pos, &len);
    if (!r) return -1;
    if (helpView.mode == MODE_INDEX) haveWord = keywordOf(r, len, word, sizeof word, nullptr);
    at = absOf(pos) + static_cast<uint32_t>(len);
  }
  while (at < listEnd()) {
    int len;
    const uint8_t* r = helpRecord(signedOf(at), &len);
    if (!r) return -1;
    if (helpView.mode == MODE_TOPIC && r[1] == KIND_HEADING && at != vw.topic) break;
    if (visible(r, len, haveWord ? word : nullptr)) return signedOf(at);
    at += static_cast<uint32_t>(len);
  }
  return endCode();
}

// The position before pos, or 0 when there is none; -1 after a read failure.
int32_t stepPrev(int32_t pos) {
  if (pos == startCode()) return 0;
  uint32_t at = pos == endCode() ? listEnd() : absOf(pos);
  if (helpView.mode == MODE_TOPIC && pos == endCode()) {
    // a topic ends at the next heading: walk forwards to its last record
    int32_t last = startCode();
    for (int32_t p = stepNext(startCode()); p != endCode(); p = stepNext(p)) {
      if (p == -1 || p == 0) return -1;
      last = p;
    }
    return last;
  }
  for (;;) {
    if (at <= listStart()) return startCode();
    int l = helpLengthBefore(signedOf(at));
    if (l < 3 || static_cast<uint32_t>(l) > at - listStart()) return -1;
    at -= static_cast<uint32_t>(l);
    int len;
    const uint8_t* r = helpRecord(signedOf(at), &len);
    if (!r) return -1;
    if (helpView.mode == MODE_CONTENTS && r[1] > helpView.level) continue;
    if (helpView.mode == MODE_INDEX && helpView.level == 1) {
      // land on the first entry of its keyword
      char w[LINE_MAX];
      if (!keywordOf(r, len, w, sizeof w, nullptr)) return -1;
      while (at > listStart()) {
        int pl = helpLengthBefore(signedOf(at));
        if (pl < 3 || static_cast<uint32_t>(pl) > at - listStart()) return -1;
        int plen;
        const uint8_t* pr = helpRecord(signedOf(at - static_cast<uint32_t>(pl)), &plen);
        char pw[LINE_MAX];
        if (!pr || !keywordOf(pr, plen, pw, sizeof pw, nullptr)) return -1;
        if (std::strcmp(pw, w) != 0) break;
        at -= static_cast<uint32_t>(pl);
      }
    }
    return signedOf(at);
  }
}

// Whether pos is a selectable row.
bool selectable(int32_t pos) {
  if (isCode(pos)) return false;
  if (helpView.mode != MODE_TOPIC) return true;
  int len;
  const uint8_t* r = helpRecord(pos, &len);
  return r && r[1] == KIND_LINK && len >= 5;
}

// Fills the row table from helpView.top; false after a read failure.
bool layoutRows() {
  int32_t p = helpView.top;
  for (int i = 0; i < vw.rows; ++i) {
    vw.rowPos[i] = p;
    vw.rowSel[i] = p ? selectable(p) : 0;
    if (p) {
      p = stepNext(p);
      if (p == -1) return false;
    }
  }
  return true;
}

int rowOf(int32_t pos) {
  if (!pos) return -1;
  for (int i = 0; i < vw.rows; ++i)
    if (vw.rowPos[i] == pos) return i;
  return -1;
}

// The attribute (low byte) and style (high byte) of a run by its colour flags.
uint16_t runAttr(int flags, bool heading) {
  if (flags & 1) return scrHelpAttrs[1];
  if (flags & 2) return scrHelpAttrs[2];
  if (flags & 4) return scrHelpAttrs[3];
  return heading ? scrHelpAttrs[4] : scrHelpAttrs[0];
}

// Writes an expanded text at row, col: bytes below 32 end a run and pick
// the colour of the next from their low three bits.
void putRuns(const char* text, int row, int col, bool heading) {
  char run[LINE_MAX];
  int n = 0, flags = 0;
  auto flush = [&]() {
    if (!n) return;
    run[n] = '\0';
    uint16_t a = runAttr(flags, heading);
    col = scrPutStyled(run, a & 0xFF, row, col, a >> 8);
    n = 0;
  };
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
    if (*s < 32) {
      flush();
      flags = *s & 7;
      continue;
    }
    if (n < LINE_MAX - 1) run[n++] = static_cast<char>(*s);
  }
  flush();
}

// Paints screen row i+1 from the row table.
void paintRow(int i) {
  int row = i + 1;
  uint16_t plain = scrHelpAttrs[0];
  scrPutStringEol("", plain & 0xFF, row, 1);
  int32_t pos = vw.rowPos[i];
  if (!pos) return;
  int textCol = vw.col + 2;
  if (isCode(pos)) {
    scrPutStyled(msgGetText(HELP_MSG_MARK + pos, nullptr), plain & 0xFF, row, textCol, plain >> 8);
    return;
  }
  int len;
  const uint8_t* r = helpRecord(pos, &len);
  if (!r) return;
  char text[LINE_MAX];
  if (helpView.mode == MODE_TOPIC) {
    int from = r[1] == KIND_LINK ? 4 : 2;
    if (r[1] == KIND_LINK) textCol += 2;
    if (from > len - 1) from = len - 1;
    txtExpand(text, sizeof text, reinterpret_cast<const char*>(r + from), len - 1 - from);
    putRuns(text, row, textCol, r[1] == KIND_HEADING);
  } else if (helpView.mode == MODE_CONTENTS) {
    textCol = vw.col + r[1] + 3;
    int from = len - 1 < 5 ? len - 1 : 5;
    txtExpand(text, sizeof text, reinterpret_cast<const char*>(r + from), len - 1 - from);
    putRuns(text, row, textCol, false);
  } else {
    textCol = vw.col + 4;
    const char* sub = "";
    char word[LINE_MAX];
    if (!keywordOf(r, len, word, sizeof word, &sub)) return;
    if (helpView.level >= 2 && *sub) std::snprintf(text, sizeof text, "%.*s, %s", KEYWORD_MAX, word, sub);
    else std::snprintf(text, sizeof text, "%.*s", KEYWORD_MAX, word);
    scrPutStyled(text, plain & 0xFF, row, textCol, plain >> 8);
  }
  int markCol = textCol - 3;
  // the list prompter's pointer mark, once the screen layer has set it up
  const char* mark = promptListMark[0] ? promptListMark : "=> ";
  if (pos == helpView.selected && markCol >= 1)
    scrPutStyled(mark, scrHelpAttrs[1] & 0xFF, row, markCol, scrHelpAttrs[1] >> 8);
}

// Paints the rows whose record or marker changed since the last paint.
void paintAll() {
  if (!layoutRows()) readFailed();
  for (int i = 0; i < vw.rows; ++i) {
    uint8_t mark = vw.rowPos[i] != 0 && vw.rowPos[i] == helpView.selected;
    if (!vw.fullPaint && vw.painted[i] == vw.rowPos[i] && vw.paintedMark[i] == mark) continue;
    paintRow(i);
    vw.painted[i] = vw.rowPos[i];
    vw.paintedMark[i] = mark;
  }
  vw.fullPaint = 0;
}

void title() {
  scrClearRow(uiMenuRow());
  if (helpView.mode == MODE_TOPIC) return;
  int lv = helpView.level;
  if (lv > 5) return;
  int msg = helpView.mode == MODE_INDEX && lv == 1 ? HELP_MSG_INDEX_TITLE
            : helpUp.speechOn()                    ? HELP_MSG_LIST_TITLE_SPEECH
                                                   : HELP_MSG_LIST_TITLE;
  char line[LINE_MAX];
  std::snprintf(line, sizeof line, msgGetText(msg, nullptr), lv + 1, lv);
  scrPutStringEol(line, uiColour(ROLE_STANDARD), uiMenuRow(), 1);
}

// ---- moving

bool canScrollDown() {
  int32_t last = vw.rowPos[vw.rows - 1];
  return last != 0 && last != endCode();
}

void scrollDown(int n) {
  for (; n > 0 && canScrollDown(); --n) {
    int32_t p = stepNext(helpView.top);
    if (p <= 0 && p != endCode()) return readFailed();
    helpView.top = p;
    if (!layoutRows()) return readFailed();
  }
}

void scrollUp(int n) {
  for (; n > 0 && helpView.top != startCode(); --n) {
    int32_t p = stepPrev(helpView.top);
    if (p == -1 || p == 0) return;
    helpView.top = p;
  }
  if (!layoutRows()) readFailed();
}

// After scrolling: a selection that left the page moves to the first
// selectable row on it (none in a topic without one there).
void keepSelection() {
  if (rowOf(helpView.selected) >= 0) return;
  helpView.selected = 0;
  for (int i = 0; i < vw.rows; ++i)
    if (vw.rowSel[i]) {
      helpView.selected = vw.rowPos[i];
      return;
    }
}

// Makes pos the selection and scrolls until it shows.
void selectShown(int32_t pos) {
  helpView.selected = pos;
  if (!layoutRows()) return readFailed();
  while (rowOf(pos) < 0 && canScrollDown()) {
    int32_t before = helpView.top;
    scrollDown(1);
    if (helpView.top == before) return;  // a read failure stops the walk
  }
  while (rowOf(pos) < 0 && helpView.top != startCode()) {
    int32_t before = helpView.top;
    scrollUp(1);
    if (helpView.top == before) break;
  }
}

// The next (dir 1) or previous (-1) selectable position from the selection
// (or the page's first row); 0 when there is none.
int32_t nextSelectable(int dir) {
  int32_t p = helpView.selected ? helpView.selected : helpView.top;
  if (!helpView.selected && dir > 0 && selectable(p)) return p;
  for (;;) {
    p = dir > 0 ? stepNext(p) : stepPrev(p);
    if (p == -1 || p == 0 || isCode(p)) return 0;
    if (selectable(p)) return p;
  }
}

void moveSelection(int dir, int scrollKey) {
  int32_t p = nextSelectable(dir);
  if (p) return selectShown(p);
  if (helpView.mode == MODE_TOPIC || scrollKey) {
    if (dir > 0) scrollDown(1);
    else scrollUp(1);
  }
}

// ---- lists and topics

void historyPush(int32_t pos) {
  if (helpView.histIndex >= HELP_HISTORY - 1) {
    std::memmove(&helpView.history[1], &helpView.history[2], (HELP_HISTORY - 2) * sizeof(int32_t));
    helpView.history[HELP_HISTORY - 1] = pos;
    helpView.histIndex = HELP_HISTORY - 1;
  } else {
    helpView.history[++helpView.histIndex] = pos;
  }
}

// Shows the topic at pos from its start; with push, it joins the history.
bool showTopic(int32_t pos, bool push) {
  int len;
  const uint8_t* r = helpRecord(pos, &len);
  uint32_t at = absOf(pos);
  vw.info = pos < 0 ? 1 : 0;
  if (!r || r[1] != KIND_HEADING || at < helpArea.textsAt || at >= helpArea.contentsAt) {
    helpUp.error(r ? HELP_MSG_NO_TOPIC : HELP_MSG_READ);
    return false;
  }
  helpView.mode = MODE_TOPIC;
  vw.topic = at;
  helpView.top = pos;
  helpView.selected = 0;
  if (push) historyPush(pos);
  if (!layoutRows()) return readFailed(), false;
  keepSelection();
  return true;
}

void showList(int mode, int level) {
  helpView.mode = mode;
  helpView.level = level;
  helpView.top = startCode();
  helpView.selected = 0;
  if (!layoutRows()) return readFailed();
  keepSelection();
}

// A topic by context of the open area (links hold contexts without the area bit).
void followContext(unsigned ctx) {
  int32_t pos = helpTopicFind((ctx & 0x7FFF) | (vw.info ? HELP_CTX_INFO : 0));
  if (!pos) return helpUp.error(HELP_MSG_NO_TOPIC);
  showTopic(pos, true);
}

// The list prompter acts on the current key its source leaves.
int listSource() {
  keyCurrent = helpUp.key();
  return 1;
}

int32_t offset24(const uint8_t* b) { return signedOf(b[0] | b[1] << 8 | b[2] << 16); }

void keyEnter() {
  int len;
  const uint8_t* r = helpView.selected ? helpRecord(helpView.selected, &len) : nullptr;
  if (!r) return helpUp.beep();
  if (helpView.mode == MODE_TOPIC) {
    if (r[1] != KIND_LINK || len < 5) return helpUp.beep();
    return followContext(static_cast<unsigned>(r[2] | r[3] << 8));
  }
  if (helpView.mode == MODE_CONTENTS) {
    if (len < 6) return readFailed();
    showTopic(offset24(r + 2), true);
    return;
  }
  int n = r[1];
  if (n < 1 || 2 + 3 * n > len - 1) return readFailed();
  if (helpView.level == 1 || n == 1) {
    showTopic(offset24(r + 2), true);
    return;
  }
  // several topics: the user picks one by its title
  std::vector<int32_t> targets;
  std::vector<std::vector<char>> titles;
  for (int i = 0; i < n; ++i) {
    int32_t t = offset24(r + 2 + 3 * i);
    targets.push_back(t);
  }
  std::vector<char*> entries;
  for (int32_t t : targets) {
    int tl;
    const uint8_t* tr = helpRecord(t, &tl);
    std::vector<char> title(LINE_MAX, '\0');
    if (tr && tl > 3) txtExpand(title.data(), LINE_MAX, reinterpret_cast<const char*>(tr + 2), tl - 3);
    for (char& c : title)
      if (c > 0 && c < 32) c = ' ';
    titles.push_back(title);
  }
  for (auto& t : titles) entries.push_back(t.data());
  int rows = n < vw.rows - 4 ? n : vw.rows - 4;
  int top = (vw.rows - rows) / 2;
  int pick = promptList(entries.data(), 0, scrHelpAttrs[0] & 0xFF, top, vw.col + 4, top + rows + 1,
                        vw.col + TEXT_WIDTH - 4, listSource, n, "", 0);
  vw.fullPaint = 1;  // the list's box covered the rows
  if (pick >= 0 && pick < n) showTopic(targets[static_cast<size_t>(pick)], true);
}

void keyEscape() {
  if (helpView.mode == MODE_TOPIC) {
    vw.leave = 1;
    return;
  }
  if (helpView.level >= 2) {
    --helpView.level;
    int32_t keep = helpView.selected;
    showList(helpView.mode, helpView.level);
    if (keep && !isCode(keep)) selectShown(keep);
    return;
  }
  if (helpView.histIndex >= 0) showTopic(helpView.history[helpView.histIndex], false);
  else vw.leave = 1;
}

void keyBack(bool first) {
  if (helpView.histIndex < 0) return helpUp.beep();
  if (first) helpView.histIndex = 0;
  else if (helpView.mode == MODE_TOPIC) {
    if (helpView.histIndex == 0) return helpUp.beep();
    --helpView.histIndex;
  }
  showTopic(helpView.history[helpView.histIndex], false);
}

// ---- search

uint8_t upper(uint8_t c) {
  if (chrUpperMap) return chrUpperMap[c];
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

// Does the keyword contain (or, with prefix, begin with) the text, case ignored?
bool matchWord(const char* word, const char* text, bool prefix) {
  size_t n = std::strlen(text), w = std::strlen(word);
  for (size_t at = 0; at + n <= w; ++at) {
    size_t i = 0;
    while (i < n && upper(static_cast<uint8_t>(word[at + i])) == upper(static_cast<uint8_t>(text[i]))) ++i;
    if (i == n) return true;
    if (prefix) return false;
  }
  return false;
}

// The search text as the full-text match sees it: upper case, no control
// bytes, blank runs as one blank, no blanks at the ends.
int normalise(const char* text, char* out, int cap) {
  int n = 0;
  bool blank = true;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s && n < cap - 1; ++s) {
    if (*s < 32) continue;
    if (*s == ' ') {
      if (!blank) out[n++] = ' ';
      blank = true;
      continue;
    }
    out[n++] = static_cast<char>(upper(*s));
    blank = false;
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
  return n;
}

// Keyword search from the record after `from` (0: the start of the index).
int32_t searchKeywords(uint32_t from, bool prefix) {
  uint32_t at = from ? from : helpArea.keywordsAt;
  if (from) {
    int len;
    if (!helpRecord(signedOf(at), &len)) return -1;
    at += static_cast<uint32_t>(len);
  }
  while (at < helpArea.end) {
    int len;
    const uint8_t* r = helpRecord(signedOf(at), &len);
    char word[LINE_MAX];
    if (!r || !keywordOf(r, len, word, sizeof word, nullptr)) return -1;
    if (matchWord(word, helpView.searchText, prefix)) return signedOf(at);
    at += static_cast<uint32_t>(len);
  }
  return 0;
}

// Full-text search through the topic texts from the record after `from`:
// the stream of expanded texts, records joined by a blank, blank runs taken
// as one. Sets *topicAt to the topic that holds the hit's first character.
int32_t searchText(uint32_t from, uint32_t* topicAt) {
  char pat[HELP_SEARCH_MAX + 1];
  int n = normalise(helpView.searchText, pat, sizeof pat);
  if (!n) return 0;
  // the last n characters of the stream, with the record and topic each came from
  char ring[HELP_SEARCH_MAX];
  uint32_t ringRec[HELP_SEARCH_MAX], ringTopic[HELP_SEARCH_MAX];
  int filled = 0, head = 0;
  bool blank = true;
  uint32_t at = from ? from : helpArea.textsAt, topic = 0;
  if (from) {
    int len;
    const uint8_t* r = helpRecord(signedOf(at), &len);
    if (!r) return -1;
    at += static_cast<uint32_t>(len);
  }
  auto push = [&](char c, uint32_t rec) -> bool {
    ring[head] = c, ringRec[head] = rec, ringTopic[head] = topic;
    head = (head + 1) % n;
    if (filled < n) ++filled;
    if (filled < n) return false;
    for (int i = 0; i < n; ++i)
      if (ring[(head + i) % n] != pat[i]) return false;
    return true;
  };
  bool found = false;
  while (!found && at < helpArea.contentsAt) {
    int len;
    const uint8_t* r = helpRecord(signedOf(at), &len);
    if (!r) return -1;
    if (r[1] == KIND_HEADING) topic = at;
    int start = r[1] == KIND_LINK ? 4 : 2;
    if (start > len - 1) start = len - 1;
    char text[LINE_MAX];
    txtExpand(text, sizeof text, reinterpret_cast<const char*>(r + start), len - 1 - start);
    if (!blank) found = push(' ', at);  // the end of a record counts as a blank
    blank = true;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s && !found; ++s) {
      if (*s < 32) continue;
      if (*s == ' ') {
        if (!blank) found = push(' ', at);
        blank = true;
        continue;
      }
      blank = false;
      found = push(static_cast<char>(upper(*s)), at);
    }
    if (!found) at += static_cast<uint32_t>(len);
  }
  if (!found) return 0;
  *topicAt = ringTopic[head];
  return signedOf(ringRec[head]);
}

// Runs the search of helpView's state from its position.
void runSearch() {
  if (helpView.searchState == 0) return helpUp.beep();
  if (helpArea.info != vw.info && !helpAreaOpen(vw.info ? HELP_CTX_INFO : 0)) return readFailed();
  uint32_t from = helpView.searchPos ? absOf(helpView.searchPos) : 0;
  if (helpView.searchState == 3) {
    uint32_t topic = 0;
    int32_t hit = searchText(from, &topic);
    if (hit == -1) return readFailed();
    if (!hit || !topic) return helpUp.error(HELP_MSG_NOT_FOUND);
    helpView.searchPos = hit;
    if (showTopic(signedOf(topic), true)) selectShown(hit);
    return;
  }
  int32_t hit = searchKeywords(from, helpView.searchState == 1);
  if (hit == -1) return readFailed();
  if (!hit) return helpUp.error(HELP_MSG_NOT_FOUND);
  helpView.searchPos = hit;
  showList(MODE_INDEX, 2);
  selectShown(hit);
}

// F7 and F8: ask for the text, then search from the start.
void newSearch(int state, const char* given) {
  char buf[HELP_SEARCH_MAX + 1] = "";
  if (given) std::snprintf(buf, sizeof buf, "%s", given);
  else if (!helpUp.askLine(HELP_MSG_ASK, buf, sizeof buf)) return;
  if (!buf[0]) return;
  // a search while a module runs looks in the module's help
  if (vw.info && superModule != 0 && !helpMainMenuFlag) {
    if (!helpAreaOpen(0)) return readFailed();
    vw.info = 0;
  }
  std::snprintf(helpView.searchText, sizeof helpView.searchText, "%s", buf);
  helpView.searchState = state;
  helpView.searchPos = 0;
  runSearch();
}

}  // namespace

void helpViewer(unsigned context, const char* search) {
  // the text rows at the bottom four screen rows for the duration
  int32_t savedRows[4];
  std::memcpy(savedRows, &ScreenLayout[LAY_MSG_ROW], sizeof savedRows);
  for (int i = 0; i < 4; ++i) ScreenLayout[LAY_MSG_ROW + i] = scrScreenRows - 3 + i;
  vw = Viewer{};
  vw.info = (context & HELP_CTX_INFO) ? 1 : 0;
  vw.rows = scrScreenRows - 4 > 1 ? scrScreenRows - 4 : 1;
  vw.col = (scrScreenCols - TEXT_WIDTH) / 2 + 1;
  if (vw.col < 1) vw.col = 1;
  vw.rowPos.assign(static_cast<size_t>(vw.rows), 0);
  vw.rowSel.assign(static_cast<size_t>(vw.rows), 0);
  vw.painted.assign(static_cast<size_t>(vw.rows), 0);
  vw.paintedMark.assign(static_cast<size_t>(vw.rows), 0);
  vw.fullPaint = 1;
  helpView.mode = MODE_TOPIC;
  helpView.level = 1;
  helpView.histIndex = -1;
  helpView.top = helpView.selected = 0;
  helpView.searchState = 0;
  helpView.searchText[0] = '\0';
  helpView.searchPos = 0;
  scrCursorPush(0);
  BtnRow* buttons = mbtnBarNewMsg(HELP_MSG_BUTTONS1, HELP_MSG_BUTTONS2, uiMessageRow(), uiColour(ROLE_INV_STANDARD), nullptr);
  if (buttons) mbtnBarPush(buttons);

  bool ok = helpAreaOpen(context);
  unsigned low = context & 0x7FFF;
  if (!ok) {
    helpUp.error(HELP_MSG_NO_TOPIC);
  } else if (low == (HELP_CTX_INDEX & 0x7FFF)) {
    showList(MODE_INDEX, 1);
  } else if (low == (HELP_CTX_CONTENTS & 0x7FFF)) {
    showList(MODE_CONTENTS, 1);
  } else {
    // A context that leads to no topic still opens the help: the contents
    // of its area (the module's, or the information file's).
    int32_t pos = helpTopicFind(context);
    if (pos) ok = showTopic(pos, true);
    else showList(MODE_CONTENTS, 1);
  }
  if (ok && search) newSearch(1, search);
  while (ok && !vw.leave) {
    paintAll();
    title();
    int k = helpUp.key();
    switch (k) {
      case 0xFFFF:  // no key
        break;
      case K_ENTER: keyEnter(); break;
      case K_ESC: keyEscape(); break;
      case K_DOWN:
      case K_UP:
        if (helpView.mode == MODE_TOPIC) k == K_DOWN ? scrollDown(1) : scrollUp(1);
        else moveSelection(k == K_DOWN ? 1 : -1, 1);
        keepSelection();
        break;
      case K_PGDN:
      case K_PGUP: {
        int n = uiMessageRow() - 4;
        k == K_PGDN ? scrollDown(n < 1 ? 1 : n) : scrollUp(n < 1 ? 1 : n);
        keepSelection();
        break;
      }
      case K_PLUS:
      case K_MINUS:
        moveSelection(k == K_PLUS ? 1 : -1, 0);
        keepSelection();
        break;
      case K_BACK: keyBack(false); break;
      case K_FIRST: keyBack(true); break;
      case K_F3:
        if (helpView.mode == MODE_INDEX && helpView.level == 1) showList(MODE_INDEX, 2);
        else showList(MODE_INDEX, 1);
        break;
      case K_F4:
        if (helpView.mode == MODE_CONTENTS) showList(MODE_CONTENTS, helpView.level < 6 ? helpView.level + 1 : 6);
        else showList(MODE_CONTENTS, 1);
        break;
      case K_F7: newSearch(2, nullptr); break;
      case K_F8: newSearch(3, nullptr); break;
      case K_F9: runSearch(); break;
      default: helpUp.beep(); break;
    }
  }

  if (buttons) {
    mbtnBarPop();
    mbtnBarFree(buttons);
  }
  scrCursorPop();
  vw.rowPos.clear();
  vw.rowSel.clear();
  vw.painted.clear();
  vw.paintedMark.clear();
  std::memcpy(&ScreenLayout[LAY_MSG_ROW], savedRows, sizeof savedRows);
}
