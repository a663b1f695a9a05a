// The on-screen ruler editor and the format-name picker: the answers of the
// ruler command's prompts (requests 15 to 22). The editor draws a ruler on a
// row of the document window, lets the user move margins, indent and stops
// with keys, and hands back what changed as a ruler text, so the command that
// applies it records and replays like a typed one. It changes nothing in the
// document itself (quick centring's added end line aside).
// Not to get wrong: the text never passes its limit; an item that would is
// left out whole and the answer refused with 2217, never cut.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/chartab.h"
#include "core/msg.h"
#include "lang/values/number.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/layout/reformat.h"
#include "wp/edit/ruler.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

namespace {

enum {
  RK_F3 = 317, RK_F4 = 318, RK_F5 = 319, RK_F6 = 320, RK_F7 = 321, RK_F8 = 322, RK_F9 = 323, RK_F10 = 324,
  RK_INS = 338, RK_DEL = 339, RK_LEFT = 331, RK_RIGHT = 333, RK_BACKTAB = 271, RK_TAB = 745, RK_HOME = 327,
  RK_END = 335, RK_CTRL_LEFT = 371, RK_CTRL_RIGHT = 372, RK_ENTER = 749, RK_ESC = 763, RK_BACKSPACE = 744,
  RK_CLICK = 0xF200, RK_STEP = 0xF20C,
};
enum {
  RM_LEAVE_Q = 1025, RM_BUTTONS1 = 1046, RM_BUTTONS2 = 1047, RM_SERIES_KIND = 1048, RM_PICK_TITLE = 1069,
  RM_INTERVAL = 1071, RM_BUTTONS_BLOCK = 1072, RM_TITLE = 1076, RM_NAME_LINES = 1077, RM_NAME_DEFAULT = 1078,
  RM_NAME_ASK = 1086, RM_PITCH_LABEL = 1089, RM_PITCH_ASK = 1090, RM_POS_LABEL = 1125,
};
// RE_COLS_MAX is the widest ruler, 30 inches at pitch 24 plus column 0, so 721 columns. The 91
// bytes of the bitmap give 728 bits, enough for each of them. A higher top pitch in rePitch needs
// both numbers raised.
enum { RE_LIMIT = 252, RE_BITMAP = 91, RE_COLS_MAX = 24 * 30 + 1 };

// Flags of what the user changed; each item of the text has one.
enum : unsigned {
  // CH_ANY only decides whether Escape asks before leaving. CH_STOPS has no step of its own in
  // reBuildText, because stop changes reach the text through the three lists and the items already
  // written.
  CH_ANY = 0x1, CH_ALIGN = 0x2, CH_SPACING = 0x4, CH_INDENT = 0x8, CH_STOPS = 0x10, CH_NAME = 0x20,
  CH_LEFT = 0x40, CH_RIGHT = 0x80, CH_PITCH = 0x100,
};
// The values index re.lists and the keyword table in reFlushLists, so the order must stay the same
// in all three. Stops of kind 1 go to list 0 and stops of kind 2 to list 1.
enum { LIST_KIND1, LIST_KIND2, LIST_REMOVED };

// Margins, indent, cursor and the kinds array are columns and depend on the pitch, while the three
// lists hold twips and survive a change of pitch. Until reBuildText runs, text holds nothing but
// stop items in the order the user made them; margins and other values are kept as state and
// written once at the end.
struct RulerEditor {
  int mode = 0;          // 0 lines, 1 default ruler, 2 named format, 3 block
  int table = 0;
  int pitch = 10, fontPitch = 10;
  int left = 0, right = 0;      // columns
  int indent = 0, parked = 0;   // columns, signed
  int align = 0, lines = 1, half = 0;
  // Derived from pitch by reGeometry, which must run after each change of pitch and before the
  // width is used as a bound.
  int perInch = 10, halfInch = 5, width = 301;
  uint8_t* kinds = nullptr;     // stop kind per column (0 none)
  uint8_t* marked = nullptr;    // 91 bytes, a bit per column, most significant first
  uint16_t* lists[3] = {};      // twips: kind 1 added, kind 2 added, removed
  int counts[3] = {};
  unsigned flags = 0;
  char name[WP_RULER_NAME_MAX + 1] = {};
  // The cursor runs from -3 to width-1. The columns -3, -2 and -1 are the cells for alignment,
  // line count and half line; 0 and up are places on the ruler.
  int cursor = 0, row = 0;
  std::string text;             // items already put in
  int limit = RE_LIMIT;
  int overflow = 0;
  int topMoved = 0;             // the window's first text row moved down for the ruler
};
// The one editor state, shared by the helpers below. reFree puts it back to its defaults at the
// end of a request, so no flag or text leaks into the next one.
RulerEditor re;

const char* reMsg(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}
int reUpper(int c) {
  c &= 0xFF;
  if (chrUpperMap) return chrUpperMap[c];
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}
bool reAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char reSep() { return mathDecimalSep ? mathDecimalSep : '.'; }

// Rounds to the nearest column: 720 twips at pitch 12 give 6. Division cuts toward zero, so the
// half that is added rounds correctly only for values from 0 up; callers convert the magnitude of
// a negative indent and put the sign back.
int reColOf(int twips, int pitch) { return static_cast<int>((static_cast<long>(twips) * pitch + kInch / 2) / kInch); }
// The inverse of reColOf, also for values from 0 up. Column 7 at pitch 12 gives 840 twips, and
// reColOf(840, 12) gives 7 again.
int reTwipsOf(int col, int pitch) { return static_cast<int>((static_cast<long>(col) * kInch + pitch / 2) / pitch); }
int reTwips(int col) { return reTwipsOf(col, re.pitch); }

void reMark(int col, int on) {
  if (col < 0 || col >= RE_BITMAP * 8) return;
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (col & 7));
  if (on) re.marked[col >> 3] |= bit;
  else re.marked[col >> 3] &= static_cast<uint8_t>(~bit);
}
bool reMarked(int col) { return col >= 0 && col < RE_BITMAP * 8 && (re.marked[col >> 3] & (0x80 >> (col & 7))); }

// The width is 30 inches plus column 0: 301 columns at pitch 10. An odd pitch rounds the half inch
// down, so pitch 11 puts it at column 5.
void reGeometry() {
  re.perInch = reColOf(kInch, re.pitch);
  re.halfInch = re.perInch / 2;
  re.width = re.pitch * 30 + 1;
}

// Inches of a twips value as the text writes them: "%-6.3f", trailing zeros,
// blanks and a trailing point cut, the locale's decimal point.
std::string reInches(int twips) {
  char b[32];
  // Three decimals are always printed, so the cutting below stops at the point: 720 twips go from
  // 0.500 to 0.5, and 0 twips from 0.000 to 0 and not to an empty string.
  std::snprintf(b, sizeof b, "%-6.3f", twips / static_cast<double>(kInch));
  std::string s = b;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  for (char& c : s)
    if (c == '.') c = reSep();
  return s;
}

// One item into the text; an item that would pass the limit is left out.
void reItem(const std::string& item) {
  // Counts the blank before the item too. With a limit of 252 and 248 characters present, an item
  // of 4 would need 253 and is left out. The comparison is made as int because the limit can fall
  // below zero when the command line is already long.
  const size_t need = re.text.size() + (re.text.empty() ? 0 : 1) + item.size();
  if (static_cast<int>(need) > re.limit) {
    // Stays set even if a later, shorter item fits, so wpRulerEditRequest still refuses the whole
    // answer.
    re.overflow = 1;
    return;
  }
  if (!re.text.empty()) re.text += ' ';
  re.text += item;
}

void reListAdd(int list, int pos) { wpRulerStopAdd(re.lists[list], &re.counts[list], pos); }
void reListRemove(int list, int pos) { wpRulerStopRemove(re.lists[list], &re.counts[list], pos); }

// The pending change lists as items, then emptied.
void reFlushLists() {
  static const int kw[3] = {WP_MSG_RULER_KW_CLEAR + 1, WP_MSG_RULER_KW_CLEAR + 2, WP_MSG_RULER_KW_CLEAR};
  // Where the decimal sign is a comma, a comma between positions would be ambiguous, so a blank
  // separates them.
  const char* sep = reSep() == ',' ? " " : ",";
  for (int l = 0; l < 3; ++l) {
    if (!re.counts[l]) continue;
    std::string item = reMsg(kw[l]);
    item += '(';
    for (int i = 0; i < re.counts[l]; ++i) {
      if (i) item += sep;
      item += reInches(re.lists[l][i]);
    }
    item += ')';
    reItem(item);
    // Emptied so that a second flush does not write the same changes again; reSeries flushes in
    // the middle of an edit and reBuildText once more at the end.
    re.counts[l] = 0;
  }
}

// The whole text: the lists, then every changed value.
void reBuildText() {
  // Pending stops go first, behind the stop items already in the text. Each value below is written
  // from its final state, so a margin moved five times gives one item.
  reFlushLists();
  const char* letters = reMsg(WP_MSG_RULER_LETTERS);
  auto letter = [letters](int i) { return std::strlen(letters) > static_cast<size_t>(i) ? letters[i] : '?'; };
  // Built by appending: GCC 12 misreads operator+ on fresh strings as an overlapping copy.
  auto joined = [](std::string head, const std::string& tail) {
    head += tail;
    return head;
  };
  char b[64];
  if (re.flags & CH_PITCH) reItem(joined(reMsg(WP_MSG_RULER_KW_CLEAR + 5), std::to_string(re.pitch)));
  if (re.flags & CH_LEFT) reItem(joined(std::string(1, letter(0)), reInches(reTwips(re.left))));
  if (re.flags & CH_RIGHT) reItem(joined(std::string(1, letter(1)), reInches(reTwips(re.right))));
  if (re.flags & CH_ALIGN) {
    const char* al = reMsg(WP_MSG_ALIGN_LETTERS);
    reItem(std::string(1, letter(2)) + (static_cast<int>(std::strlen(al)) > re.align ? al[re.align] : 'J'));
  }
  if (re.flags & CH_SPACING) {
    // One line with the half set prints as 1.5. The print uses a point, which the loop below turns
    // into the locale's sign.
    std::snprintf(b, sizeof b, "%c%.1f", letter(3), re.lines + (re.half ? 0.5 : 0.0));
    for (char* p = b; *p; ++p)
      if (*p == '.') *p = reSep();
    reItem(b);
  }
  if (re.flags & CH_INDENT) {
    // The magnitude is converted and the minus written separately, because reTwipsOf rounds
    // correctly only from 0 up. An indent of -5 columns at pitch 10 becomes -0.5.
    const int t = reTwips(re.indent < 0 ? -re.indent : re.indent);
    reItem(std::string(1, letter(4)) + (re.indent < 0 ? "-" : "") + reInches(t));
  }
  if (re.flags & CH_NAME) reItem(std::string(reMsg(WP_MSG_RULER_KW_CLEAR + 6)) + "(" + re.name + ")");
}

// ---- the ruler line ------------------------------------------------------------------------

int reIndentCol() { return re.indent ? re.left + re.indent : -100; }

// The character of ruler column x (-3 .. width-1) and whether it shows highlighted.
int reChar(int x, int* lit) {
  *lit = 0;
  if (x == -3) {
    const char* al = reMsg(WP_MSG_ALIGN_LETTERS);
    *lit = (re.flags & CH_ALIGN) != 0;
    return static_cast<int>(std::strlen(al)) > re.align ? al[re.align] : '?';
  }
  if (x == -2) {
    *lit = (re.flags & CH_SPACING) != 0;
    return '0' + re.lines % 10;
  }
  if (x == -1) {
    *lit = (re.flags & CH_SPACING) != 0;
    return re.half ? '+' : '.';
  }
  if (x < 0 || x >= re.width) return ' ';
  // Later tests overwrite earlier ones: inch digit or half-inch mark, then stop, then margins,
  // then indent. Inch digits wrap after 9, so at pitch 10 column 100 shows 0.
  int c = '.';
  if (x % re.perInch == 0) c = '0' + (x / re.perInch) % 10;
  else if (re.halfInch && x % re.perInch == re.halfInch) c = scrGraphChars ? scrGraphChars[26] : '|';
  if (re.kinds[x]) c = scrGraphChars ? scrGraphChars[re.kinds[x] == 1 ? 28 : 29] : (re.kinds[x] == 1 ? 'T' : 'D');
  *lit = reMarked(x);
  // A margin replaces both the character and the highlight of a stop under it, so the highlight
  // then tells whether the margin changed and not the stop.
  if (x == re.left) c = wpRulerMarks[0], *lit = (re.flags & CH_LEFT) != 0;
  if (x == re.right) c = wpRulerMarks[1], *lit = (re.flags & CH_RIGHT) != 0;
  if (x == reIndentCol()) {
    c = static_cast<uint8_t>(wpRulerMarks[2]);
    // The upper-case mark shows that a stop is hidden under the indent.
    if (re.kinds[x]) c = reUpper(c);
    *lit = (re.flags & CH_INDENT) != 0;
  }
  return c;
}

WpWinRec& reWin() { return wpCtx.cx_winCopy; }

void reDraw() {
  WpWinRec& w = reWin();
  // A reference into the document's cursor, so scrolling the ruler scrolls the text along with it
  // and columns stay aligned. wpRulerEditRequest saves the old value and puts it back.
  int16_t& lc = wpCtx.cx_cur.cu_leftCol;
  const int cols = w.wr_right - w.wr_left + 1;
  const int step = cols / 4 > 0 ? cols / 4 : 1;
  const int floor = wpCtx.cx_rulerInText ? -3 : 0;
  const int old = lc;
  while (re.cursor < lc) lc = static_cast<int16_t>(lc - step < floor ? floor : lc - step);
  while (re.cursor > lc + cols - 1) lc = static_cast<int16_t>(lc + step);
  // The text is redrawn before the ruler cells, as they are meant to lie on top of it.
  if (lc != old) wpCoreUp.redisplay(0, 0);
  const int b = (w.wr_attrText >> 4) & 0xF;
  int f = scrColorRoles[ROLE_BACKGROUND] & 0xF;
  if (f == b) f = 0;
  const int plain = (b << 4) | f;
  const int lit = w.wr_attrMark ? w.wr_attrMark : scrColorRoles[ROLE_STANDARD];
  for (int i = 0; i < cols; ++i) {
    int on;
    const char cell[2] = {static_cast<char>(reChar(lc + i, &on)), 0};
    scrPutString(cell, on ? lit : plain, re.row, w.wr_left + i);
  }
  scrCursorSet(re.row, w.wr_left + re.cursor - lc);
}

// The ruler's own line on the message row (the two button rows take the
// rows under it): title, name, the cursor's place in inches, the pitch.
void reStatus() {
  char pos[24];
  // In the three cells left of column 0 the position reads 0.00, since they are not places on the
  // ruler.
  std::snprintf(pos, sizeof pos, "%5.2f", re.cursor < 0 ? 0.0 : reTwips(re.cursor) / static_cast<double>(kInch));
  mathLocalDecimal(pos);
  char line[200];
  std::snprintf(line, sizeof line, "%s %-8.8s  %s %s  %s %d", reMsg(RM_TITLE), wpCtx.cx_rulerName,
                reMsg(RM_POS_LABEL), pos, reMsg(RM_PITCH_LABEL), re.pitch);
  const int row = uiMessageRow();
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  scrPutString(line, scrColorRoles[ROLE_STANDARD], row, 1);
}

// ---- small prompts on the message row ------------------------------------------------------

// A field of at most max characters that take `ok`; starts with proposal,
// which the first typed key replaces. 1 with the text, 0 on Escape.
int reAskField(int message, const char* proposal, int max, bool (*ok)(int), std::string* out) {
  std::string typed = proposal ? proposal : "";
  int fresh = !typed.empty();
  for (;;) {
    msgPromptLine((std::string(reMsg(message)) + " " + typed).c_str());
    const int key = keyGet();
    if (key == RK_ESC) return 0;
    if (key == RK_ENTER || key == RK_F10) {
      *out = typed;
      return 1;
    }
    if (key == RK_BACKSPACE) {
      if (fresh) typed.clear(), fresh = 0;
      else if (!typed.empty()) typed.pop_back();
      else noiseError();
      continue;
    }
    if (key > 0 && key < 256 && ok(key)) {
      if (fresh) typed.clear(), fresh = 0;
      if (static_cast<int>(typed.size()) < max) typed += static_cast<char>(key);
      else noiseError();
      continue;
    }
    noiseError();
  }
}
// The field over the first button row, which comes back afterwards.
int reAsk(int message, const char* proposal, int max, bool (*ok)(int), std::string* out) {
  const int r = reAskField(message, proposal, max, ok, out);
  msgPromptLine("");
  mbtnBarRedraw();
  return r;
}
bool reDigitKey(int k) { return k >= '0' && k <= '9'; }
bool reNumberKey(int k) { return reDigitKey(k) || k == reSep(); }
// Takes more than a format name may hold, so a wrong character is kept in the field and reName
// answers with its message.
bool reNameKey(int k) { return k != ' ' && k > 32 && k < 256; }

// ---- changes ------------------------------------------------------------------------------

void reStopSet(int col, int kind) {
  re.kinds[col] = static_cast<uint8_t>(kind);
  reMark(col, 1);
  const int t = reTwips(col);
  reListAdd(kind == 1 ? LIST_KIND1 : LIST_KIND2, t);
  reListRemove(kind == 1 ? LIST_KIND2 : LIST_KIND1, t);
  reListRemove(LIST_REMOVED, t);
  re.flags |= CH_STOPS;
}

// The removal is listed even for a stop that was added during this edit. The column is marked
// although it is now empty, so the ruler shows highlighted where a stop went.
void reStopClear(int col) {
  re.kinds[col] = 0;
  reMark(col, 1);
  const int t = reTwips(col);
  reListRemove(LIST_KIND1, t);
  reListRemove(LIST_KIND2, t);
  reListAdd(LIST_REMOVED, t);
  re.flags |= CH_STOPS;
}

// After a margin moved: the indent goes when it no longer fits.
void reIndentCheck() {
  if (!re.indent) return;
  // The indent is relative to the left margin and moves with it. It must stay left of the right
  // margin and not pass column 0: with an indent of -5, a left margin of 4 would put it at -1, so
  // it goes.
  if (re.right <= re.left + re.indent || re.left + re.indent < 0) {
    if (wpRulerIndentNote) msgError(WP_MSG_INDENT_DROPPED);
    // The message comes once; the flag is set again when a request ends without a result.
    wpRulerIndentNote = 0;
    re.indent = 0;
    // Flagged as changed so that the text carries an indent of zero.
    re.flags |= CH_INDENT;
  }
}

// Alignments 2 and 3 allow no indent, so it is parked. Going back to 0 or 1 restores a positive
// one that still ends left of the right margin; the parked value is then spent either way.
void reAlign(int a) {
  re.align = a;
  if (a >= 2) {
    if (re.indent) re.parked = re.indent, re.indent = 0;
  } else if (re.parked) {
    if (re.parked > 0 && re.left + re.parked < re.right) re.indent = re.parked;
    re.parked = 0;
  }
  re.flags |= CH_ALIGN;
}

// F5: a series of stops of the chosen kind.
void reSeries() {
  const int kind = askMsgParen(RM_SERIES_KIND);
  mbtnBarRedraw();
  if (kind != 1 && kind != 2) return;
  for (;;) {
    std::string typed;
    if (!reAsk(RM_INTERVAL, "", 3, reNumberKey, &typed) || typed.empty()) return;
    const char* p = typed.c_str();
    // atof gives 0 for text that is no number, so the start is tested first: a digit, or the
    // decimal sign with a digit after it, as in .5.
    const bool starts = reDigitKey(p[0]) || (p[0] == reSep() && reDigitKey(p[1]));
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s", p);
    for (char* q = buf; *q; ++q)
      if (*q == reSep()) *q = '.';
    const double inches = starts ? std::atof(buf) : -1;
    // Rounded to whole twips: 0.5 inch gives 720. An interval of 0 gives step 0 and must be
    // refused, or the loop below would never end.
    const int step = static_cast<int>(inches * kInch + 0.5);
    if (!starts || inches > 30 || step <= 0) {
      msgError(WP_MSG_RULER_INTERVAL);
      continue;
    }
    // With the left margin at 0 the series starts one step in, because column 0 takes no stop;
    // otherwise the first stop is on the margin itself.
    const int from = re.left ? reTwips(re.left) : step;
    // 43200 twips are the 30 inches of the ruler. With margins 0 and 60 at pitch 10, an interval
    // of 0.5 sets columns 5, 10 and so on up to 60.
    for (long t = from; t <= reTwips(re.right) && t <= 43200; t += step) {
      const int col = reColOf(static_cast<int>(t), re.pitch);
      if (col > 0 && col < re.width) re.kinds[col] = static_cast<uint8_t>(kind), reMark(col, 1);
    }
    // Earlier stop changes are written before the series and later ones land after it, so the text
    // keeps the order of the user's steps.
    reFlushLists();
    // The whole series is one item, its keyword at offset 3 or 4 by kind, so it costs little of
    // the text's limit. The stops set above are for the display only and do not enter the lists.
    reItem(reMsg(WP_MSG_RULER_KW_CLEAR + 2 + kind) + reInches(step));
    re.flags |= CH_STOPS;
    return;
  }
}

// F6: every stop goes.
void reClearAll() {
  std::memset(re.kinds, 0, RE_COLS_MAX);
  std::memset(re.marked, 0, RE_BITMAP);
  re.counts[0] = re.counts[1] = re.counts[2] = 0;
  // Only stop items can be in the text here, so clearing it loses no margin or other value. What
  // had overflowed goes too, hence the reset of the overflow below.
  re.text.clear();
  re.overflow = 0;
  reItem(std::string(reMsg(WP_MSG_RULER_KW_CLEAR)) + "(*)");
  re.flags |= CH_STOPS;
}

// F7: a new pitch; columns follow.
void rePitch() {
  if (re.table) return (void)msgError(WP_MSG_RULER_PITCH_TABLE);
  for (;;) {
    std::string typed;
    if (!reAsk(RM_PITCH_ASK, std::to_string(re.fontPitch).c_str(), 2, reDigitKey, &typed)) return;
    const int p = typed.empty() ? 0 : std::atoi(typed.c_str());
    if (p < 4 || p > 24) {
      msgError(WP_MSG_RULER_PITCH);
      continue;
    }
    if (p == re.pitch) {
      // For a block, confirming the same number still counts, so the pitch is written to the text
      // although the ruler does not change.
      if (re.mode == 3) re.flags |= CH_PITCH;
      return;
    }
    const int old = re.pitch;
    // Goes through twips so that places keep their distance in inches: column 5 at pitch 10 is 720
    // twips and becomes column 6 at pitch 12. It holds the old and new pitch itself, so it does
    // not depend on when re.pitch changes.
    auto conv = [old, p](int col) { return reColOf(reTwipsOf(col, old), p); };
    // Copies are needed because the arrays are cleared and refilled in place, and a new column may
    // be one that has not been read yet.
    std::vector<uint8_t> kinds(re.kinds, re.kinds + RE_COLS_MAX);
    std::vector<uint8_t> marked(re.marked, re.marked + RE_BITMAP);
    const int oldWidth = re.width;
    re.left = conv(re.left);
    re.right = conv(re.right);
    re.indent = re.indent < 0 ? -conv(-re.indent) : conv(re.indent);
    re.parked = re.parked < 0 ? -conv(-re.parked) : conv(re.parked);
    // Positions -3 to 0 are cells or the edge and mean the same at any pitch.
    re.cursor = re.cursor > 0 ? conv(re.cursor) : re.cursor;
    re.pitch = p;
    // Needs the new pitch and must come before the loop below, which compares with the new width.
    reGeometry();
    std::memset(re.kinds, 0, RE_COLS_MAX);
    std::memset(re.marked, 0, RE_BITMAP);
    for (int x = 0; x < oldWidth; ++x) {
      const int n = reColOf(reTwipsOf(x, old), p);
      if (n >= re.width) continue;
      // Going to a smaller pitch can put two columns on one: from 12 to 10, columns 3 and 4 both
      // become 3. The later stop then wins, and an empty column never wipes a stop.
      if (kinds[static_cast<size_t>(x)]) re.kinds[n] = kinds[static_cast<size_t>(x)];
      if (marked[static_cast<size_t>(x >> 3)] & (0x80 >> (x & 7))) reMark(n, 1);
    }
    if (re.cursor >= re.width) re.cursor = re.width - 1;
    re.flags |= CH_PITCH;
    return;
  }
}

// F8: a new name for the format.
void reName() {
  if (re.mode == 3) return noiseError();
  if (re.table) return (void)msgError(WP_MSG_RULER_NAME_TABLE);
  for (;;) {
    std::string typed;
    if (!reAsk(RM_NAME_ASK, "", 9, reNameKey, &typed)) return;
    // The field takes up to 9 characters of many kinds, so length and characters are checked here.
    // Empty input is refused with the same message; only Escape leaves.
    bool good = !typed.empty() && typed.size() <= WP_RULER_NAME_MAX;
    for (char c : typed) good = good && reAlnum(static_cast<uint8_t>(c));
    if (!good) {
      msgError(WP_MSG_RULER_NAME_BAD);
      continue;
    }
    char up[WP_RULER_NAME_MAX + 1];
    const size_t n = std::min(typed.size(), static_cast<size_t>(WP_RULER_NAME_MAX));
    for (size_t i = 0; i < n; ++i) up[i] = static_cast<char>(reUpper(static_cast<uint8_t>(typed[i])));
    up[n] = 0;
    // The search is made with the upper-case form, the one that is stored, so a name differing
    // only in case counts as taken.
    if (wpRulerNameFind(up, wpCtx.cx_doc)) {
      msgError(WP_MSG_RULER_NAME_EXISTS);
      continue;
    }
    std::memcpy(re.name, up, sizeof re.name);
    std::snprintf(wpCtx.cx_rulerName, sizeof wpCtx.cx_rulerName, "%s", up);
    re.flags |= CH_NAME;
    return;
  }
}

// F9 (block): everything counts as changed.
void reAllChanged() {
  std::memset(re.marked, 0, RE_BITMAP);
  re.counts[0] = re.counts[1] = re.counts[2] = 0;
  re.text.clear();
  re.overflow = 0;
  reItem(std::string(reMsg(WP_MSG_RULER_KW_CLEAR)) + "(*)");
  for (int x = 1; x < re.width; ++x)
    if (re.kinds[x]) {
      reMark(x, 1);
      reListAdd(re.kinds[x] == 1 ? LIST_KIND1 : LIST_KIND2, reTwips(x));
    }
  re.flags |= CH_ALIGN | CH_SPACING | CH_INDENT | CH_STOPS;
  // In a table the pitch and the margins cannot be changed by key either, so they are left out.
  if (!re.table) re.flags |= CH_PITCH | CH_LEFT | CH_RIGHT;
}

// The next stop after (dir 1) or before (dir -1) the cursor; the ends else.
int reNextStop(int dir) {
  for (int x = re.cursor + dir; x >= 0 && x < re.width; x += dir)
    if (re.kinds[x]) return x;
  return dir > 0 ? re.width - 1 : -3;
}

// One key: 0 goes on, 1 accepts, 2 leaves without a result.
int reKey(int key) {
  const int x = re.cursor;
  const bool onRuler = x >= 0 && x < re.width;
  if (key == RK_CLICK || key == RK_STEP) {
    // A click on the ruler row puts the cursor on the clicked column.
    const WpWinRec& w = reWin();
    // A click elsewhere leaves the cursor alone. The left column is added because the ruler
    // scrolls with the window.
    if (keyEvent.row == re.row && keyEvent.col >= w.wr_left && keyEvent.col <= w.wr_right) {
      const int to = wpCtx.cx_cur.cu_leftCol + keyEvent.col - w.wr_left;
      if (to >= -3 && to < re.width) re.cursor = to;
    }
    if (key == RK_CLICK) return 0;
  }
  // Steps the value in a cell by pushing back the key the user would have typed, so the checks for
  // typed keys apply. The line count goes 1, 2, 3 and then to 1, or to 0 when the half is on, as 0
  // lines alone are refused.
  if (key == RK_STEP) {
    const int at = re.cursor;
    const char* al = reMsg(WP_MSG_ALIGN_LETTERS);
    const int letters = static_cast<int>(std::strlen(al) < 4 ? std::strlen(al) : 4);
    if (at == -3 && letters) keyUnget(static_cast<uint8_t>(al[(re.align + 1) % letters]));
    else if (at == -2) keyUnget(re.lines >= 3 ? (re.half ? '0' : '1') : '0' + re.lines + 1);
    else if (at == -1) keyUnget(re.half ? '-' : '+');
    return 0;
  }
  // Remaining codes in the range of the two mouse codes are dropped without a beep.
  if (key >= 0xF200 && key <= 0xF2FF) return 0;
  switch (key) {
    case RK_LEFT:
      if (x > -3) --re.cursor;
      return 0;
    case RK_RIGHT:
      if (x < re.width - 1) ++re.cursor;
      return 0;
    case RK_BACKTAB: re.cursor = reNextStop(-1); return 0;
    case RK_TAB: re.cursor = reNextStop(1); return 0;
    case RK_HOME: re.cursor = -3; return 0;
    case RK_END: re.cursor = re.width - 1; return 0;
    case RK_CTRL_LEFT: re.cursor = re.left; return 0;
    case RK_CTRL_RIGHT: re.cursor = re.right; return 0;
    case RK_F10: case RK_ENTER: return 1;
    case RK_ESC:
      // With nothing changed Escape leaves at once; otherwise the user has to confirm.
      if (!(re.flags & CH_ANY)) return 2;
      if (askMsg(RM_LEAVE_Q) == 1) return 2;
      mbtnBarRedraw();
      return 0;
    case RK_F5: reSeries(); break;
    case RK_F6: reClearAll(); break;
    case RK_F7: rePitch(); break;
    case RK_F8: reName(); break;
    case RK_F9:
      if (re.mode != 3) return noiseError(), 0;
      reAllChanged();
      break;
    case RK_F3: case RK_INS: case RK_F4:
      // Column 0 is the edge of the ruler and takes no stop.
      if (!onRuler || x == 0) return noiseError(), 0;
      reStopSet(x, key == RK_F4 ? 2 : 1);
      break;
    case RK_DEL:
      // On the cells, Delete acts as the typed 0 or minus, with the same checks and flags.
      if (x == -2) return reKey('0');
      if (x == -1) return reKey('-');
      if (!onRuler) return noiseError(), 0;
      // The indent is tested first, so where it covers a stop, the first Delete takes the indent
      // and a second one the stop.
      if (x == reIndentCol()) {
        re.indent = 0;
        re.flags |= CH_INDENT;
      } else if (re.kinds[x]) {
        reStopClear(x);
      } else {
        return noiseError(), 0;
      }
      break;
    default: {
      const int c = key > 0 && key < 256 ? key : -1;
      if (c < 0) return noiseError(), 0;
      // The marks are compared before the cells get the key, so a mark character typed on a cell
      // is refused and not read as a value.
      if (c == wpRulerMarks[0] || c == wpRulerMarks[1] || c == wpRulerMarks[2]) {
        if (!onRuler) return noiseError(), 0;
        if (c == wpRulerMarks[2]) {
          // An indent must lie left of the right margin, needs alignment 0 or 1, and in a table
          // may not hang out to the left. Set on the left margin it becomes 0, which means none.
          if (x >= re.right || re.align >= 2 || (re.table && x < re.left)) return noiseError(), 0;
          re.indent = x - re.left;
          re.flags |= CH_INDENT;
        } else if (re.table) {
          msgError(WP_MSG_RULER_MARGIN_TABLE);
          return 0;
        } else if (c == wpRulerMarks[0]) {
          // The margins keep at least one inch between them, which also stops them from crossing:
          // with the right margin at 60 and pitch 10, the left one may go to 50.
          if (re.right - x < re.perInch) return noiseError(), 0;
          re.left = x;
          re.flags |= CH_LEFT;
          reIndentCheck();
        } else {
          if (x - re.left < re.perInch) return noiseError(), 0;
          re.right = x;
          re.flags |= CH_RIGHT;
          reIndentCheck();
        }
        break;
      }
      if (x == -3) {
        const char* al = reMsg(WP_MSG_ALIGN_LETTERS);
        int a = -1;
        for (int i = 0; i < 4 && al[i]; ++i)
          if (reUpper(al[i]) == reUpper(c)) a = i;
        if (a < 0) return noiseError(), 0;
        reAlign(a);
        break;
      }
      if (x == -2 && reDigitKey(c)) {
        // Zero lines are allowed only together with the half, giving 0.5; the minus key below has
        // the matching check, so neither key can bring the spacing to nothing.
        if (c == '0' && !re.half) return noiseError(), 0;
        re.lines = c - '0';
        re.flags |= CH_SPACING;
        break;
      }
      if (x == -1 && (c == '+' || c == '-')) {
        if (c == '-' && re.lines < 1) return noiseError(), 0;
        re.half = c == '+';
        re.flags |= CH_SPACING;
        break;
      }
      return noiseError(), 0;
    }
  }
  // Cursor moves have returned before this point; what breaks out of the switch counts as a
  // change, and Escape will then ask.
  re.flags |= CH_ANY;
  return 0;
}

// ---- start and end -------------------------------------------------------------------------

int reAllocate() {
  re.kinds = static_cast<uint8_t*>(wpAlloc(RE_COLS_MAX));
  re.marked = static_cast<uint8_t*>(wpAlloc(RE_BITMAP));
  for (auto*& l : re.lists) l = static_cast<uint16_t*>(wpAlloc(WP_RULER_LIST_MAX * sizeof(uint16_t)));
  return re.kinds && re.marked && re.lists[0] && re.lists[1] && re.lists[2];
}

// Also right after a partial allocation, since free ignores a null pointer. Copy what is still
// needed out of re before calling it.
void reFree() {
  std::free(re.kinds);
  std::free(re.marked);
  for (auto*& l : re.lists) std::free(l);
  re = RulerEditor{};
}

// The state from the format being edited (wpRulerLoad's values in columns).
void reLoad(int fmt) {
  const int table = re.table;
  wpRulerEd.table = table;
  wpRulerLoad(wpCtx.cx_doc, fmt);
  const WpRulerEdit& e = wpRulerEd;
  re.pitch = e.pitch;
  reGeometry();
  re.left = reColOf(e.left, re.pitch);
  re.right = reColOf(e.right, re.pitch);
  re.indent = e.indent < 0 ? -reColOf(-e.indent, re.pitch) : reColOf(e.indent, re.pitch);
  re.align = e.align;
  // The spacing is counted in half lines: 3 becomes one line and a half.
  re.lines = e.spacing / 2;
  re.half = e.spacing & 1;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < e.count[k]; ++i) {
      const int col = reColOf(e.stops[k][i], re.pitch);
      // No mark is set here, so loaded stops show plain and only those changed in this edit are
      // highlighted.
      if (col > 0 && col < re.width) re.kinds[col] = static_cast<uint8_t>(k + 1);
    }
}

// Clears the block: selection words and kind 1.
void reSelClear() {
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = 0;
  wpSelKind = WP_SEL_CHAR;
}

// Returns 0 like a success; what tells the caller of the cancel is superReplyCancel with the empty
// reply. The selection is dropped as well.
int reCancel() {
  superReplyText()[0] = '\0';
  superReplyCancel = 1;
  keyCurrent = RK_ESC;
  reSelClear();
  return 0;
}

// The first line of the run around line with its format in the same table row.
WpLineNode* reRunFirst(WpLineNode* line) {
  const int fmt = line->ln_fmt, tbl = wpTblNumber(line), row = (line->ln_kind & LK_TABLE) ? wpTblRow(line) : 0;
  for (;;) {
    WpLineNode* p = line;
    if (!wpLineStep(&p, 1) || p == line || (p->ln_kind & LK_HEAD)) return line;
    if (p->ln_fmt != fmt || wpTblNumber(p) != tbl) return line;
    if ((p->ln_kind & LK_TABLE) && wpTblRow(p) != row) return line;
    line = p;
  }
}

bool reHoldsEnd(const WpLineNode* line) {
  for (const WpTextChunk* k = line->ln_text; k; k = k->ck_next)
    for (int i = 0; i < k->ck_len; i += wpCodeLen(k->ck_text + i))
      if (k->ck_text[i] == TK_EOD) return true;
  return false;
}

// The row of the ruler; the text opens a row for it where needed.
void rePlace(int req) {
  WpCursor& cu = wpCtx.cx_cur;
  WpWinRec& w = reWin();
  const bool inText = req == 15 || req == 18 || req == 21;
  if (inText) {
    if (!wpCtx.cx_rulerInText) {
      wpCtx.cx_rulerInText = 1;
      // Makes room for the three cells left of column 0. If the ruler was already in the text,
      // that shift is not made again.
      cu.cu_leftCol = static_cast<int16_t>(cu.cu_leftCol - 3);
      wpWinHScroll();
    }
    WpLineNode* first = cu.cu_line;
    // A selection is edited from the first line of its opening paragraph, so the cursor goes there
    // before the ruler is placed.
    if (req == 21 && wpSel.sl_start) {
      cu.cu_line = wpSel.sl_start;
      wpPosRecount();
      wpCursorLineStart();
      first = wpRulerParaFirst(cu.cu_line);
    } else if (req == 15) {
      first = wpRulerParaFirst(cu.cu_line);
    } else {
      first = reRunFirst(cu.cu_line);
    }
    wpRulerCursorUpTo(first);
    wpWinSync();
    // Drawn before cu_row is read below, since moving up may have scrolled the window.
    wpCoreUp.redisplay(0, 0);
    WpLineNode* prev = cu.cu_line;
    // True when the line above is body text of the same format. A row is then opened by scrolling,
    // as it is when the line is at the top of the window; otherwise the ruler takes the row above
    // the line.
    const bool sameAbove = req == 15 && !(cu.cu_line->ln_kind & LK_TABLE) && wpLineStep(&prev, 1) &&
                           prev != cu.cu_line && !(prev->ln_kind & (LK_HEAD | LK_TABLE)) &&
                           prev->ln_fmt == cu.cu_line->ln_fmt;
    const CellRect area{cu.cu_row, w.wr_left, w.wr_bottom, w.wr_right};
    if (sameAbove) {
      if (cu.cu_row < w.wr_bottom) scrScrollDown(1, &area, w.wr_attrText);
      re.row = cu.cu_row;
    } else if (cu.cu_row == w.wr_top) {
      if (w.wr_bottom > w.wr_top) scrScrollDown(1, &area, w.wr_attrText);
      re.row = cu.cu_row;
    } else {
      re.row = cu.cu_row - 1;
    }
    return;
  }
  if (!wpCtx.cx_rulerInText) cu.cu_leftCol = static_cast<int16_t>(cu.cu_leftCol - 3);
  if (w.wr_rulerRows) {
    re.row = w.wr_top - 1;
  } else if (w.wr_bottom > w.wr_top) {
    // The ruler takes the top text row; the text keeps the rows under it
    // while the editor runs.
    re.row = w.wr_top;
    const CellRect area{w.wr_top, w.wr_left, w.wr_bottom, w.wr_right};
    if (cu.cu_row == w.wr_top) {
      scrScrollDown(1, &area, w.wr_attrText);
      // The cursor's line was on the row that the scroll moved down, so its row follows.
      ++cu.cu_row;
    }
    // Keeps redraws during the edit off the ruler's row. topMoved makes the request take this back
    // before it redraws the window for good.
    ++w.wr_top;
    re.topMoved = 1;
  } else {
    // A window of one row has nowhere to move the text, so the ruler covers it until the final
    // redraw.
    re.row = w.wr_top;
  }
}

}  // namespace

// The character pitch of a document font from its widths: 1440 over the
// width of a digit (the fixed width of a fixed font), 4 to 24; 10 when the
// slot or its widths are unknown.
int wpFontPitch(int code) {
  const WpFontSlot* s = wpCtx.cx_doc ? wpFontSlotGet(code & 0x7F, wpCtx.cx_doc) : nullptr;
  if (!s) return 10;
  const int w = s->fs_widths ? s->fs_widths[static_cast<uint8_t>('0')] : s->fs_fixed;
  if (w <= 0) return 10;
  // Rounded to the nearest whole pitch: a digit 144 twips wide gives 10, one of 120 gives 12. The
  // result always lies in the range that rePitch accepts, so it can serve as its proposal.
  const int p = (kInch + w / 2) / w;
  return p < 4 ? 4 : p > 24 ? 24 : p;
}


// Runs in a fixed order: checks, saving the place, loading the format, the key loop, building the
// reply, then undoing every change to window and cursor. It returns 0 in each case; the reply text
// and superReplyCancel carry the outcome.
int wpRulerEditRequest(int type, char* text) {
  (void)text;
  WpCursor& cu = wpCtx.cx_cur;
  WpDocRec* doc = wpCtx.cx_doc;
  superReplyText()[0] = '\0';
  superReplyCancel = 0;
  if (!doc || !cu.cu_line) return reCancel();
  const bool table = (cu.cu_line->ln_kind & LK_TABLE) != 0;
  // These two types open no editor; they only refuse when the cursor is in a table and otherwise
  // leave an empty reply.
  if (type == 16 || type == 17) {
    if (!table) return 0;
    msgError(type == 16 ? WP_MSG_RULER_DEFAULT_TABLE : WP_MSG_RULER_NAMED_TABLE);
    return reCancel();
  }
  const int mode = type == 19 ? 1 : type == 20 ? 2 : type == 21 ? 3 : 0;
  int fmt = 0;
  if (mode == 2) {
    // The name comes from cx_rulerName, where wpFormatNameRequest leaves the picked one. Index 0
    // means not found, so the entries start at 1.
    const int e = wpRulerNameFind(wpCtx.cx_rulerName, doc);
    if (!e) {
      msgError(WP_MSG_RULER_NAME_BAD);
      wpCtx.cx_rulerName[0] = '\0';
      wpRulerIndentNote = 1;
      return reCancel();
    }
    fmt = doc->dc_rulerNames[e]->rn_fmt;
  }
  const int slot = wpCtx.cx_abort ? 0 : wpMarkSave();
  if (!slot || !reAllocate()) {
    // The saved place is given back only if there was one; reFree handles an allocation that got
    // part of the way.
    if (slot) wpMarkRestore(slot);
    reFree();
    wpRulerIndentNote = 1;
    wpCtx.cx_ctlWord = 0;
    return reCancel();
  }
  // rePlace moves the cursor and the left column and may switch the ruler-in-text state, so these
  // are kept for the end.
  const int keepRow = cu.cu_row;
  const int16_t keepLeft = cu.cu_leftCol, keepInText = wpCtx.cx_rulerInText;
  scrCursorPush(2);
  re.mode = mode;
  if (mode == 0 || mode == 3) {
    std::snprintf(wpCtx.cx_rulerName, sizeof wpCtx.cx_rulerName, "%s", reMsg(RM_NAME_LINES));
    // For a block, the format and the table test come from the first selected line and not from
    // the cursor, which may be at the other end.
    WpLineNode* from = mode == 3 && wpSel.sl_start ? wpSel.sl_start : cu.cu_line;
    re.table = (from->ln_kind & LK_TABLE) != 0;
    fmt = from->ln_fmt;
  } else if (mode == 1) {
    std::snprintf(wpCtx.cx_rulerName, sizeof wpCtx.cx_rulerName, "%s", reMsg(RM_NAME_DEFAULT));
  }
  reLoad(fmt);
  re.fontPitch = wpFontPitch(cu.cu_font);
  // The answer joins what is already on the command line: with 20 characters there, 232 remain.
  re.limit = RE_LIMIT - static_cast<int>(std::strlen(cmdLineBuffer));
  BtnRow* bar = mbtnBarNewMsg(RM_BUTTONS1, mode == 3 ? RM_BUTTONS_BLOCK : RM_BUTTONS2, ScreenLayout[LAY_PROMPT_ROW],
                              scrColorRoles[ROLE_STANDARD], nullptr);
  // Set to null when the push fails, so that the end does not pop a row that was never shown.
  if (bar && !mbtnBarPush(bar)) mbtnBarFree(bar), bar = nullptr;
  int result = 0;  // 1 accepted
  if (wpCtx.cx_ctlWord && type == 15) {
    // Quick centring: no editing; a document ending in this paragraph gets an
    // empty last line so the centring stays with the paragraph.
    re.align = 3;
    re.flags |= CH_ALIGN | CH_ANY;
    WpLineNode* last = cu.cu_line;
    // Goes forward to the paragraph's last line, which is the one that can hold the end mark.
    while (!(last->ln_flags & LN_PARA_END)) {
      WpLineNode* n = last;
      if (!wpLineStepRaw(&n, 0) || n == last || (n->ln_kind & LK_HEAD)) break;
      last = n;
    }
    if (!re.table && reHoldsEnd(last)) wpLineNewEmpty(last, 0);
    result = 1;
  } else {
    rePlace(type);
    // The editor opens under the text cursor, held inside the ruler when the line is longer than
    // 30 inches.
    re.cursor = cu.cu_col;
    if (re.cursor >= re.width) re.cursor = re.width - 1;
    for (;;) {
      reStatus();
      reDraw();
      const int r = reKey(keyGet());
      if (r == 1) {
        result = 1;
        break;
      }
      if (r == 2) break;
    }
  }
  if (result) {
    reBuildText();
    // A text with an item left out would apply only part of the edit, so it is refused as a whole.
    if (re.overflow) {
      msgError(WP_MSG_RULER_TOO_LONG);
      result = 0;
    } else if (!superReplySet(re.text.c_str())) {
      result = 0;
    }
  }
  if (bar) {
    mbtnBarPop();
    mbtnBarFree(bar);
  }
  // Window top, left column and ruler state go back before the redraw below, which would otherwise
  // draw the text in the editor's layout.
  if (re.topMoved) --reWin().wr_top;
  cu.cu_leftCol = keepLeft;
  wpCtx.cx_rulerInText = keepInText;
  scrCursorPop();
  wpMarkRestore(slot);
  wpCursorSetRow(keepRow);
  wpWinSync();
  wpCoreUp.redisplay(0, 0);
  wpStatusLine();
  msgPromptLine("");
  wpCtx.cx_scrollReq = 0;
  wpCtx.cx_rulerName[0] = '\0';
  wpCtx.cx_ctlWord = 0;
  // Comes after the last use of re.text and re.topMoved; result is a local and outlives it.
  reFree();
  if (!result) {
    wpRulerIndentNote = 1;
    return reCancel();
  }
  return 0;
}

// ---- the format-name picker (request 22) ---------------------------------------------------------

namespace {
char fnTyped[WP_RULER_NAME_MAX + 1];
int fnEnded;    // 1 Escape, 2 a typed name taken
int fnHasList;
int fnRow, fnCol;

void fnDraw() {
  char field[WP_RULER_NAME_MAX + 2];
  // Padded to one more than the longest name, so a deleted character is wiped and the cursor has a
  // cell after a full name.
  std::snprintf(field, sizeof field, "%-*s", WP_RULER_NAME_MAX + 1, fnTyped);
  scrPutString(field, scrColorRoles[ROLE_STANDARD], fnRow, fnCol);
  scrCursorSet(fnRow, fnCol + static_cast<int>(std::strlen(fnTyped)));
}

// The typed field, also the list's key source: 1 hands the key to the list,
// 0 ends the picker.
int fnKeys() {
  for (;;) {
    fnDraw();
    const int key = keyGet();
    keyCurrent = key;
    const size_t n = std::strlen(fnTyped);
    if (key == RK_ESC) {
      fnTyped[0] = '\0';
      fnEnded = 1;
      return 0;
    }
    if (key == RK_ENTER || key == RK_F10) {
      if (n) {
        for (size_t i = 0; i < n; ++i) fnTyped[i] = static_cast<char>(reUpper(static_cast<uint8_t>(fnTyped[i])));
        if (wpRulerNameFind(fnTyped, wpCtx.cx_doc)) {
          fnEnded = 2;
          return 0;
        }
        // An unknown name empties the field and the picker goes on.
        msgError(WP_MSG_RULER_NAME_UNKNOWN);
        fnTyped[0] = '\0';
        continue;
      }
      if (!fnHasList) continue;
      // F10 is passed on as Enter, so both choose the marked entry.
      keyCurrent = RK_ENTER;
      return 1;
    }
    if (key == RK_BACKSPACE && n) {
      fnTyped[n - 1] = '\0';
      continue;
    }
    if (key > 0 && key < 256 && reAlnum(key)) {
      if (n < WP_RULER_NAME_MAX) fnTyped[n] = static_cast<char>(key), fnTyped[n + 1] = '\0';
      else noiseError();
      continue;
    }
    if (fnHasList && !n) return 1;
    noiseError();
  }
}
}  // namespace

int wpFormatNameRequest(int type, char* text) {
  (void)type;
  (void)text;
  WpDocRec* doc = wpCtx.cx_doc;
  superReplyText()[0] = '\0';
  superReplyCancel = 0;
  wpCtx.cx_rulerName[0] = '\0';
  // Names start at entry 1, so a count of 1 means there are none.
  if (!doc || doc->dc_rulerNameCount <= 1) {
    msgError(WP_MSG_RULER_NO_NAMES);
    return reCancel();
  }
  std::vector<std::string> names;
  for (int i = 1; i < doc->dc_rulerNameCount; ++i)
    if (doc->dc_rulerNames[i] && doc->dc_rulerNames[i]->rn_name[0]) names.emplace_back(doc->dc_rulerNames[i]->rn_name);
  fnTyped[0] = '\0';
  fnEnded = 0;
  fnHasList = names.empty() ? 0 : 1;
  fnRow = uiMessageRow();
  fnCol = msgInfof("%s", reMsg(RM_NAME_ASK)) + 1;
  scrCursorPush(1);
  std::string answer;
  if (fnHasList) {
    std::vector<char*> entries;
    // The entries point into the strings of names, so names must be complete before this loop and
    // stay unchanged while the list is up.
    for (std::string& s : names) entries.push_back(s.data());
    const int n = static_cast<int>(entries.size());
    const int last = ScreenLayout[LAY_LAST_ROW];
    for (;;) {
      const int pick = promptList(entries.data(), 0, scrColorRoles[ROLE_STANDARD], last - 7 > 1 ? last - 7 : 1, 2,
                                  last, 2 + WP_RULER_NAME_MAX + 8, fnKeys, n, reMsg(RM_PICK_TITLE), 0);
      // A typed name goes before the list's choice, and after Escape neither test holds, which
      // leaves the answer empty and so cancels.
      if (fnEnded == 2) answer = fnTyped;
      else if (!fnEnded && pick >= 0 && pick < n) answer = entries[static_cast<size_t>(pick)];
      break;
    }
    superRepaint = 1;
  } else {
    while (!fnEnded) fnKeys();
    if (fnEnded == 2) answer = fnTyped;
  }
  scrCursorPop();
  scrFillRow(fnRow, scrColorRoles[ROLE_STANDARD]);
  if (answer.empty() || !superReplySet(answer.c_str())) return reCancel();
  // Stored only once the reply is accepted; on a cancel the name stays empty, as set at the start.
  std::snprintf(wpCtx.cx_rulerName, sizeof wpCtx.cx_rulerName, "%s", answer.c_str());
  return 0;
}
