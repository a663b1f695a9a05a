// The text editor's commands behind the function and Alt keys: the prompts,
// go to line, new text, reading a file in, evaluating the text, find and
// replace (plainly or by pattern) with their repetition, the line blocks and
// their store, and writing or printing the text. Every buffer here is bounded:
// a line keeps at most 255 characters, a match at most 255.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/chartab.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/regex.h"
#include "core/str.h"
#include "platform/dirs.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"
#include "widgets/edint.h"
#include "widgets/editfield.h"
#include "widgets/gcalc.h"

namespace {
// A match buffer holds 255 characters and their NUL. The macro cap is the limit given to
// macKeyAppend, and the room behind it is 16 bytes larger.
enum : int { ED_MATCH_MAX = 256, ED_MACRO_CAP = 2048 };

char* edMatchBuf;   // the text the last pattern search matched; kept once made
// 0 until the open prompt has seen its first key; edPrompt clears it before each field.
int edPromptTouched;
// Nonzero while a drag in edMarkBlock holds the mouse grab. The same token must go back to
// gioMouseRelease, so it is cleared only together with the release there.
int edBlockMouseToken;

// The first key decides what happens to the offered answer. A character is put back in the queue
// and F8 takes its place, so the field empties itself and then reads the character: "x" typed over
// "old" leaves "x". After any other first key, typing edits the old text. Returning 1 makes the
// field drop the key, 3 lets it handle keyCurrent as usual.
int edPromptKeyHook(EdField*) {
  int k = keyCurrent, first = !edPromptTouched;
  edPromptTouched = 1;
  switch (k) {
    case EK_F2: return 1;
    case EK_RIGHT: case EK_CTRL_RIGHT: case EK_LEFT: case EK_CTRL_LEFT: case EK_CTRL_HOME: case EK_CTRL_END:
    case EK_END:
      return 3;
    default: break;
  }
  if (first && k >= 32 && k < 256) {
    keyUnget(k);
    keyCurrent = EK_F8;
  }
  return 3;
}

// Without a loaded case table only A to Z are folded.
int edLower(int c) { return chrLowerMap ? chrLowerMap[c & 0xFF] : (c >= 'A' && c <= 'Z' ? c + 32 : c); }

// The text of line n without its trailing pad characters, in out (256 bytes).
int edLineCopy(const EdWork* w, int32_t n, char* out) {
  const char* t = edLineText(w, n);
  int len = static_cast<int>(strlen(t));
  // The cut comes before the trimming, so the copy and its NUL always fit the caller's buffer.
  if (len > ED_LINE_MAX) len = ED_LINE_MAX;
  char pad = edPadChar(w);
  while (len > 0 && t[len - 1] == pad) --len;
  memcpy(out, t, static_cast<size_t>(len));
  out[len] = 0;
  return len;
}
}  // namespace

// The text becomes the keystroke macro of key 769, so that key types it.
void edResultMacro(const char* text) {
  // Static, so the macro text does not take 2 KB of stack. A text too long for it is cut at the
  // first key that cannot be appended, and the keys before it still become the macro.
  static uint8_t room[ED_MACRO_CAP + 16];
  MacBuf buf{};
  buf.text = room;
  room[0] = 0;
  for (const char* p = text; *p; ++p)
    if (!macKeyAppend(&buf, static_cast<unsigned char>(*p), ED_MACRO_CAP)) break;
  macDefine(EK_MACRO_RESULT, room);
}

// The error colour serves as long as its background differs from the text's. If the two are equal
// a marked line would not stand out, so the standard colour is used with foreground and background
// exchanged: 0x17 gives 0x71.
int edBlockAttrOf(const EdWork* w) {
  int err = uiColour(ROLE_ERROR);
  if (((err >> 4) & 0xF) != ((w->p.ed_attr >> 4) & 0xF)) return err;
  int std = uiColour(ROLE_STANDARD);
  return ((std & 0xF) << 4) | ((std >> 4) & 0xF);
}

// Asks on the message row with *answer as the text offered. Only Enter or F10 count as an answer;
// then *answer is replaced by a new copy that the caller owns. In every other case 0 comes back
// and *answer stays as it was, to be offered again next time.
int edPrompt(EdWork* w, int msg, char** answer) {
  if (!w->lines) return 0;
  edClearPromptRow();
  voiceVocabPush(0);
  int col = msgInfo(msg);
  // Must be cleared before the field opens, or the first character typed would be added to the old
  // answer instead of replacing it.
  edPromptTouched = 0;
  int ok = edLineInput(*answer ? *answer : "", uiMessageRow(), col + 1, ED_LINE_MAX, uiColour(ROLE_PLEASING),
                       edPromptKeyHook);
  voiceVocabPop();
  if (!ok || (keyCurrent != EK_ENTER && keyCurrent != EK_F10)) return 0;
  // edSharedText is overwritten by the next field, so the reply is copied. The old answer is freed
  // only after the copy has succeeded; a failed allocation therefore loses nothing.
  char* copy = memStrDup(edSharedText);
  if (!copy) return 0;
  memFree(answer);
  *answer = copy;
  return 1;
}

// ---------------------------------------------------------------------------
// Find and replace

int edFind(EdWork* w, int report, int pattern) {
  // Searches from the cursor to the end of the text, without going round to the top. The result is
  // the 1-based position of the match, or 0. An empty text to find never matches in the plain
  // search.
  const char* want = w->ansFind ? w->ansFind : "";
  char* prog = nullptr;
  if (pattern) {
    // Made at the first pattern search and used again by later ones until edCmdReset frees it.
    if (!edMatchBuf) edMatchBuf = static_cast<char*>(memAllocZero(ED_MATCH_MAX));
    if (!edMatchBuf) {
      edShowErrorMsg(w, EDM_NO_MEMORY);
      return 0;
    }
    // The compiled pattern belongs to this call. The loop below is left only by its condition or
    // by break, so the one memFree after it is reached on each path.
    prog = regcmp(want, static_cast<char*>(nullptr));
    if (!prog) {
      edShowErrorArg(w, EDM_BAD_PATTERN, want);
      return 0;
    }
  }
  // Tells F9 what to repeat: 1 plain find, 2 go to line, 3 plain replace, 4 pattern find, 5
  // pattern replace. A pattern that does not compile has returned before this and leaves the
  // former value.
  w->lastsearch = pattern ? 4 : 1;
  int found = 0, foundLen = 0;
  int32_t foundLine = 0;
  char buf[ED_LINE_MAX * 2 + 2];
  for (int32_t l = w->line; l <= w->nlines && !found; ++l) {
    // The current line from the cursor on (what lies before it masked); the
    // stored lines whole, as they are.
    const char* t = edLineText(w, l);
    if (l == w->line) {
      strCopyN(buf, t, sizeof buf - 1);
      // Masking instead of skipping keeps the offsets, so a position found in buf is also the
      // position in the line. With the cursor at 5 the first four characters are masked.
      for (int i = 0; i < w->cur - 1 && buf[i]; ++i) buf[i] = 1;
      t = buf;
    }
    if (!pattern) {
      int at = *want ? strFind(t, want) : 0;
      if (at) {
        found = at;
        foundLen = static_cast<int>(strlen(want));
        foundLine = l;
      }
      continue;
    }
    if (t != buf) strCopyN(buf, t, sizeof buf - 1);
    // Only measured, not cut: the pattern still sees the trailing blanks. For "ab" and two blanks
    // this is 2, so a match is accepted at position 1 or 2.
    int trimmed = static_cast<int>(strlen(buf));
    while (trimmed > 0 && (buf[trimmed - 1] == ' ' || buf[trimmed - 1] == '\t')) --trimmed;
    char* end = regex(prog, buf, static_cast<char*>(nullptr));
    if (!end) continue;
    int start = static_cast<int>(regexLoc1 - buf) + 1;
    if (start > trimmed) break;  // a match in the trailing blanks ends the search
    foundLen = static_cast<int>(end - regexLoc1);
    int n = foundLen < ED_MATCH_MAX - 1 ? foundLen : ED_MATCH_MAX - 1;
    // edReplace draws the match and takes its length from this copy, since a pattern's own length
    // says nothing about what it matched.
    memcpy(edMatchBuf, regexLoc1, static_cast<size_t>(n));
    edMatchBuf[n] = 0;
    found = start;
    foundLine = l;
  }
  memFree(&prog);
  if (!found) {
    edSetCursor(w, -1, -1, 0, 0);
    if (report) edShowErrorArg(w, EDM_NOT_FOUND, want);
    return 0;
  }
  // First to the start of the match, then just past its end, where the next search begins. A match
  // of 3 characters at position 5 leaves the cursor at 8, so repeating the search goes on to the
  // next one.
  edSetCursor(w, foundLine, found, 0, 0);
  edSetCursor(w, foundLine, found + foundLen, 0, 0);
  return found;
}

// Each round lets edFind move the cursor to a match, shows it, and rewrites linebuf, which then
// holds the line of the match. It ends when nothing more is found, after one round without the
// "all" option, or when the user stops it.
void edReplace(EdWork* w, int pattern) {
  int len = static_cast<int>(strlen(w->linebuf));
  while (len > 0 && w->linebuf[len - 1] == ' ') --len;
  w->linebuf[len] = 0;
  // The option letters come from the message, the first for "all" and the second for "ask", and
  // are compared without regard to case. If the message gives fewer than two, neither option can
  // be chosen.
  const char* letters = msgGetText(EDM_OPT_LETTERS, nullptr);
  int all = 0, ask = 0;
  if (letters && letters[0] && letters[1]) {
    for (const char* o = w->ansOpts ? w->ansOpts : ""; *o; ++o) {
      if (edLower(*o) == edLower(letters[0])) all = 1;
      if (edLower(*o) == edLower(letters[1])) ask = 1;
    }
  }
  // Keeps the lines loaded during the loop free of padding, so that strlen of linebuf measures the
  // text and not the fill.
  w->nofill = 1;
  // Every occurrence without asking: nothing is drawn until the end, when the
  // window shows the result once (drawing each step would cost far more than
  // the replacing itself).
  int quiet = all && !ask;
  int16_t outputWas = scrOutputOff;
  if (quiet) scrOutputOff = 1;
  // With "all" the whole text is covered, not just what follows the cursor.
  if (all) edSetCursor(w, 1, 1, 0, 0);
  // The loop stops on keyCurrent being Escape, so a key left from before must not be seen there.
  keyCurrent = 0;
  const char* repl = w->ansRepl ? w->ansRepl : "";
  int rlen = static_cast<int>(strlen(repl));
  int first = 1, checks = 0;
  for (;;) {
    // Only the first search may report that nothing was found; running out of matches after that
    // is the normal end.
    int at = edFind(w, first, pattern);
    first = 0;
    if (!at) break;
    const char* shown = pattern ? edMatchBuf : (w->ansFind ? w->ansFind : "");
    int mlen = static_cast<int>(strlen(shown));
    int col = w->p.ed_col + edDisplayCol(w, at) - w->firstcol;
    if (col >= w->p.ed_col && col <= w->p.ed_col2) {
      char piece[ED_LINE_MAX + 1];
      // The highlight is cut at the window's right edge: with ed_col2 at 80 and the match at
      // column 78 there is room for 3 characters.
      int room = w->p.ed_col2 - col + 1;
      strCopyN(piece, shown, static_cast<size_t>(room < ED_LINE_MAX ? room : ED_LINE_MAX));
      scrPutString(piece, uiColour(ROLE_ERROR), w->p.ed_row + w->currow, col);
    }
    edStatusLine(w);
    if (!ask || askMsg(EDM_REPL_ASK) == 1) {
      // What is kept of the old line and the replacement are each at most one line long, so twice
      // the line length holds the result before it is cut.
      char line[ED_LINE_MAX * 2 + 2];
      int llen = static_cast<int>(strlen(w->linebuf));
      int s = at - 1;
      int n = 0;
      memcpy(line, w->linebuf, static_cast<size_t>(s));
      n = s;
      memcpy(line + n, repl, static_cast<size_t>(rlen));
      n += rlen;
      int tail = llen - s - mlen;
      if (tail > 0) {
        memcpy(line + n, w->linebuf + s + mlen, static_cast<size_t>(tail));
        n += tail;
      }
      if (n > ED_LINE_MAX) n = ED_LINE_MAX;
      line[n] = 0;
      memcpy(w->linebuf, line, static_cast<size_t>(n) + 1);
      w->changed = 1;
      w->nchars += rlen - mlen;
      // The cursor goes behind the inserted text, so the replacement is not searched again and
      // turning "a" into "aa" comes to an end. With a match at 3 and a replacement of 2 characters
      // it goes to 5.
      int to = s + rlen + 1;
      // If the line was cut, the end of the replacement may lie beyond it; the cursor then stops
      // one past the last character.
      if (to > n + 1) to = n + 1;
      edDrawLines(w, w->line, 1);
      edSetCursor(w, w->line, to, 0, 0);
    }
    // Also needed when the user declined: it takes the highlight off the match.
    edDrawLines(w, w->line, 1);
    if (!all || keyCurrent == EK_ESC) break;
    // A waiting Ctrl-Z or Escape stops it; looked for at every occurrence that
    // is shown, every 32nd while nothing is drawn (a look at the key queue
    // costs more than a replacement).
    if ((!quiet || (++checks & 31) == 0) && (keyTake(26) || keyTake(EK_ESC))) break;
  }
  keyTake(EK_CTRL_Z);
  // Replaces the value edFind has set, so that F9 repeats the replacing and not just the search.
  w->lastsearch = pattern ? 5 : 3;
  w->nofill = 0;
  // Must follow the clearing of nofill, since padding is held off while it is set.
  edPadLine(w);
  if (quiet) {
    // Output has to be back on before the redraw, or the result would not appear. The earlier
    // value is restored, in case it was already off.
    scrOutputOff = outputWas;
    edRedraw(w);
    edStatusLine(w);
  }
  edDrawLines(w, w->line, 1);
}

// ---------------------------------------------------------------------------
// Line blocks

void edBlockFree(EdWork* w) {
  if (!w->blockstore) return;
  // The store has no count: it ends at its first null pointer. That also covers a store filled
  // only in part, because the array starts zeroed.
  for (char** p = w->blockstore; *p; ++p) memFree(p);
  memFree(&w->blockstore);
}

static int32_t edStoreCount(const EdWork* w) {
  int32_t n = 0;
  if (w->blockstore)
    while (w->blockstore[n]) ++n;
  return n;
}

void edWriteOut(EdWork* w, int print);

// Lets the user mark whole lines. On 1, blockfirst and blocklast are in order and blockstore is a
// new, empty store of the right size for edBlockTake to fill. On 0 blockfirst is 0 again. A
// nonzero blockfirst means that marking is going on; otherwise blocklast holds the number of
// stored lines.
int edMarkBlock(EdWork* w) {
  // The line being edited goes back into the text first, so that the block contains the latest
  // typing.
  edStoreLine(w);
  int32_t line = w->line;
  w->line = 0;
  edLoadLine(w, line);
  int32_t stored = edStoreCount(w);
  w->blockfirst = w->blocklast = w->line;
  edClearPromptRow();
  BtnRow* row = mbtnBarNewMsg(EDM_BLOCK_KEYS, 0, uiMessageRow(), uiColour(ROLE_STANDARD), nullptr);
  if (row) mbtnBarPush(row);
  int voice = voiceStateCall(14, 1, 1);
  edDrawLines(w, w->line, 1);
  int ended = 0;
  for (;;) {
    edStatusLine(w);
    if (w->sbV) sbSetPos(w->sbV, w->firstline - 1, w->nlines);
    int k = keyGet();
    if (k == EK_ESC) break;
    if (k == EK_ENTER || k == EK_F10) {
      ended = 1;
      break;
    }
    if (k == '.' || k == EK_F2 || k == 0xF200 || k == 0xF208) {
      if ((k == 0xF200 || k == 0xF208) && !edBlockMouseToken) edBlockMouseToken = gioMouseGrab();
      int32_t a = w->blockfirst, b = w->blocklast;
      w->blockfirst = w->blocklast = w->line;
      edDrawLines(w, a < b ? a : b, (a < b ? b - a : a - b) + 1);
      edDrawLines(w, w->line, 1);
      continue;
    }
    if (k == EK_ALT_W || k == EK_ALT_P) {
      // blockfirst is set here, so just the marked lines go out, and marking continues afterwards.
      edWriteOut(w, k == EK_ALT_P);
      continue;
    }
    if (k == 0xF204 || k == 0xF20C) {
      if (edBlockMouseToken) gioMouseRelease(edBlockMouseToken);
      edBlockMouseToken = 0;
      continue;
    }
    if (k == 0xF210 && edBlockMouseToken) {
      // Dragging at or beyond an edge row scrolls by a quarter of the window and one line, 6 lines
      // for a height of 20. The cursor then moves to the edge line and takes the end of the block
      // with it.
      int step = w->height / 4 + 1;
      if (keyEvent.row >= w->p.ed_row2) {
        edScrollBy(w, step, 0);
        edSetCursor(w, w->firstline + w->height - 1, w->cur, 0, 0);
      } else if (keyEvent.row <= w->p.ed_row) {
        edScrollBy(w, -step, 0);
        edSetCursor(w, w->firstline, w->cur, 0, 0);
      }
      w->blocklast = w->line;
      edRedraw(w);
      continue;
    }
    if (k == 0xF21F && edBlockMouseToken && keyEvent.row >= w->p.ed_row && keyEvent.row <= w->p.ed_row2 &&
        keyEvent.col >= w->p.ed_col && keyEvent.col <= w->p.ed_col2) {
      int32_t l = w->firstline + keyEvent.row - w->p.ed_row;
      edSetCursor(w, l, w->firstcol + keyEvent.col - w->p.ed_col, 0, 0);
      w->blocklast = w->line;
      edRedraw(w);
      continue;
    }
    // While marking, only these keys move; a key that no test in the loop knows does nothing.
    static const int moves[] = {EK_UP, EK_DOWN, EK_LEFT, EK_RIGHT, EK_HOME, EK_END, EK_PGUP, EK_PGDN,
                                EK_CTRL_LEFT, EK_CTRL_RIGHT, EK_CTRL_HOME, EK_CTRL_END};
    for (int m : moves)
      if (k == m) {
        int32_t before = w->line;
        edMoveKey(w, k);
        w->blocklast = w->line;
        // The block consists of whole lines, so a move within the line changes nothing in the
        // marking.
        if (before != w->line) edRedraw(w);
        break;
      }
  }
  // The loop can be left with the button still down, and the grab must not outlive it.
  if (edBlockMouseToken) gioMouseRelease(edBlockMouseToken);
  edBlockMouseToken = 0;
  // The block may have been marked upwards; edBlockTake runs from the first line to the last.
  if (w->blockfirst > w->blocklast) {
    int32_t t = w->blockfirst;
    w->blockfirst = w->blocklast;
    w->blocklast = t;
  }
  if (ended) {
    int32_t n = w->blocklast - w->blockfirst + 1;
    edBlockFree(w);
    w->blockstore = static_cast<char**>(memAllocZero((static_cast<size_t>(n) + 1) * sizeof(char*)));
    if (!w->blockstore) {
      edReportNoMemory(w);
      ended = 0;
      // The old store is already gone, so the count put into blocklast below must be 0.
      stored = 0;
    }
  }
  if (voice) voiceStateReturn();
  if (row) {
    mbtnBarPop();
    mbtnBarFree(row);
  }
  if (!ended) {
    w->blockfirst = 0;
    w->blocklast = stored;
    edRedraw(w);
  }
  edRepaint(w);
  return ended;
}

// Copies (cut 0) or moves (cut 1) the marked block into the new store.
static void edBlockTake(EdWork* w, int cut) {
  int32_t a = w->blockfirst, b = w->blocklast, n = b - a + 1;
  // The bounds are kept in a and b; with blockfirst cleared, the redraws below no longer show a
  // block.
  w->blockfirst = 0;
  char line[ED_LINE_MAX + 1];
  int32_t got = 0;
  for (int32_t l = a; l <= b; ++l) {
    int len = edLineCopy(w, l, line);
    char* copy = memDupN(line, static_cast<size_t>(len));
    if (!copy) {
      edReportNoMemory(w);
      // Stops at the first line that cannot be copied. A cut then removes only the lines already
      // in the store, so no text disappears without a copy.
      break;
    }
    w->blockstore[got++] = copy;
  }
  w->blocklast = got;
  w->changed = 1;
  if (!cut || got == 0) {
    edRedraw(w);
    return;
  }
  edStoreLine(w);
  for (int32_t i = 0; i < got; ++i) {
    w->nchars -= static_cast<int32_t>(strlen(w->blockstore[i]));
    edRawDrop(w, a);  // the lines go on as the store's text
    edRemoveLine(w, a);
  }
  (void)n;
  // The text must keep at least one line for the cursor to stand on.
  if (w->nlines == 0) edInsertLine(w, "", 1);
  // The line after the block takes its place; if the block was at the end, the last line does.
  int32_t cur = a <= w->nlines ? a : w->nlines;
  if (w->firstline > cur) w->firstline = cur;
  if (w->firstline > w->nlines) w->firstline = w->nlines;
  w->line = 0;
  edLoadLine(w, cur);
  edRedraw(w);
  edSetCursor(w, cur, w->cur, 0, 0);
}

static void edBlockInsert(EdWork* w) {
  int32_t n = edStoreCount(w);
  if (!n) return;
  edStoreLine(w);
  int32_t at = w->line;
  for (int32_t i = 0; i < n; ++i) {
    if (!edInsertLine(w, w->blockstore[i], at + i)) break;
    w->nchars += static_cast<int32_t>(strlen(w->blockstore[i]));
  }
  w->changed = 1;
  w->line = 0;
  edLoadLine(w, at);
  edRedraw(w);
  edSetCursor(w, at, 0, 0, 1);
}

// ---------------------------------------------------------------------------
// Writing and printing

void edWriteOut(EdWork* w, int print) {
  mbtnBarHide();
  int32_t a = 1, b = w->nlines;
  // Without a marked block the whole text goes out. During marking the bounds may still be
  // reversed, as edMarkBlock puts them in order only on leaving.
  if (w->blockfirst) {
    a = w->blockfirst < w->blocklast ? w->blockfirst : w->blocklast;
    b = w->blockfirst < w->blocklast ? w->blocklast : w->blockfirst;
  }
  FileRec* f = nullptr;
  void* job = nullptr;
  if (!print) {
    char* name = nullptr;
    int asked = edPrompt(w, EDM_WRITE_NAME, &name);
    if (!asked) {
      memFree(&name);
      mbtnBarShow();
      edRepaint(w);
      return;
    }
    f = fileNew();
    // The order matters: the record must exist and the name be built before the file is looked
    // for, and an existing file is refused rather than overwritten. Each failure gives the same
    // message.
    int ok = f && fileBuildName(name, 0, nullptr, f) && !fileExistsPlain(f) && fileCreate(f);
    memFree(&name);
    if (!ok) {
      memFree(&f);
      edShowErrorMsg(w, EDM_CANNOT_CREATE);
      mbtnBarShow();
      edRepaint(w);
      return;
    }
  } else {
    job = edUp.printOpen();
    if (!job) {
      mbtnBarShow();
      edRepaint(w);
      return;
    }
  }
  msgInfo(print ? EDM_PRINTING : EDM_WRITING);
  edClearPromptRow();
  // The lines go out as a save writes them (a new file: LF after each).
  std::string line;
  for (int32_t l = a; l <= b; ++l) {
    line.clear();
    if (print) {
      edLinePrintable(w, l, line);
      line += '\n';
      if (!edUp.printText(job, line.c_str())) break;
    } else {
      edLineBytes(w, l, line);
      line += '\n';
      // A failed write ends the loop, but the file is still closed and its record freed below.
      if (!fileWrite(static_cast<long>(line.size()), line.data(), f)) break;
    }
  }
  if (print) {
    edUp.printClose(job);
  } else {
    fileClose(f);
    memFree(&f);
  }
  edPadLine(w);
  mbtnBarShow();
  edRepaint(w);
}

// ---------------------------------------------------------------------------
// The commands

namespace {
void edGotoLine(EdWork* w) {
  long n = w->ansLine ? strtol(w->ansLine, nullptr, 10) : 0;
  if (w->p.ed_viewcb) n -= w->p.ed_vline0;
  if (n > w->nlines) n = w->nlines;
  if (n < 1) n = 1;
  edSetCursor(w, static_cast<int32_t>(n), 0, 0, 1);
  w->lastsearch = 2;
}

void edEvaluate(EdWork* w) {
  // The joined text is built from the stored lines, so the line being edited has to be stored
  // first.
  edStoreLine(w);
  char* text = edJoinCaller(w);
  if (!text) return;
  int error = 0, errAt = 0;
  int r = edUp.evalText(text, w->insbuf, w->bufsize, &error, &errAt);
  memFree(&w->evalresult);
  w->evalresult = memStrDup(w->insbuf);
  if (error) {
    if (r == 0) {
      int32_t line = 1;
      int col = 1;
      for (int i = 0; i < errAt && text[i]; ++i) {
        if (text[i] == '~') {
          ++line;
          col = 1;
        } else {
          ++col;
        }
      }
      if (line > w->nlines) line = w->nlines;
      edSetCursor(w, line, col, 0, 0);
    }
    edShowErrorMsg(w, 0x8000 | (2000 + error));
  } else {
    edResultMacro(w->insbuf);
  }
  memFree(&text);
  if (w->p.ed_statusrow) scrClearRows(w->p.ed_statusrow, w->p.ed_statusrow);
  edRepaint(w);
}

void edNewText(EdWork* w) {
  if (askMsg(EDM_NEW_TEXT) != 1) {
    edRepaint(w);
    return;
  }
  w->changed = 1;
  // The array has cap + 1 pointers, so index cap is included.
  for (int32_t n = 0; n <= w->cap; ++n) memFree(&w->lines[n]);
  memFree(&w->lines);
  edRawsFree(w);
  w->lostChanged = 0;  // the whole text was given up
  w->nlines = 0;
  w->nchars = 0;
  w->line = 0;
  w->cur = 1;
  w->firstline = 1;
  w->firstcol = 1;
  w->cap = w->height;
  w->lines = static_cast<char**>(memAllocZero((static_cast<size_t>(w->cap) + 1) * sizeof(char*)));
  if (!w->lines) {
    edReportNoMemory(w);
    // Without its line array the editor cannot go on; an Escape is put in the key queue as the
    // next key.
    keyUnget(EK_ESC);
    return;
  }
  edInsertLine(w, "", 1);
  edLoadLine(w, 1);
  edRedraw(w);
  edSetCursor(w, 1, 1, 0, 0);
  edRepaint(w);
}

void edReadFile(EdWork* w) {
  if (!edPrompt(w, EDM_READ_FILE, &w->ansFile)) {
    edRepaint(w);
    return;
  }
  edStoreLine(w);
  // The record is made once and kept in the work area for later reads.
  if (!w->tmpfile) w->tmpfile = fileNew();
  FileRec* f = w->tmpfile;
  if (!f) {
    edReportNoMemory(w);
    return;
  }
  int32_t at = w->line;
  if (!fileBuildName(w->ansFile, 0, nullptr, f)) {
    edShowErrorMsg(w, EDM_BAD_NAME);
  } else if (!fileOpen(f, FM_READ)) {
    edShowErrorMsg(w, EDM_READ_FAILED);
  } else {
    fileClose(f);  // the reading opens it again
    edLoadFile(w, f, 0);
    w->changed = 1;
  }
  if (f->flags & FILE_OPEN) fileClose(f);
  w->line = 0;
  // The file's lines went in at this line, so the cursor ends at the first of them.
  edLoadLine(w, at);
  edRedraw(w);
  edSetCursor(w, at, 1, 0, 0);
  edRepaint(w);
}

void edRestoreLine(EdWork* w) {
  // A limit of 0 or less means there is none.
  if (w->p.ed_maxlines > 0 && w->nlines >= w->p.ed_maxlines) {
    noiseError();
    return;
  }
  edStoreLine(w);
  int32_t at = w->line;
  // deleted is not cleared, so the same line can be put back several times.
  if (!edInsertLine(w, w->deleted, at)) return;
  w->nchars += w->deleted ? static_cast<int32_t>(strlen(w->deleted)) : 0;
  w->changed = 1;
  w->line = 0;
  edLoadLine(w, at);
  edRedraw(w);
  edSetCursor(w, at, 1, 0, 0);
}

void edRedrawAll(EdWork* w) { edFrameRepaint(); (void)w; }
}  // namespace

// A command whose prompt was cancelled still counts as handled and returns 1; the repaint after it
// removes the prompt.
int edCommand(EdWork* w, int k) {
  switch (k) {
    case EK_F3:
    case EK_SHIFT_F3:
      if (edPrompt(w, EDM_FIND, &w->ansFind)) edFind(w, 1, k == EK_SHIFT_F3);
      edRepaint(w);
      return 1;
    case EK_F4:
    case EK_SHIFT_F4:
      // The prompts follow one another and the first one cancelled ends the command. The options
      // are different: if Enter or F10 ended that prompt but no new answer could be kept, the
      // earlier options apply.
      if (edPrompt(w, EDM_REPL_FIND, &w->ansFind) && edPrompt(w, EDM_REPL_WITH, &w->ansRepl) &&
          (edPrompt(w, EDM_REPL_OPTS, &w->ansOpts) || keyCurrent == EK_ENTER || keyCurrent == EK_F10)) {
        edClearPromptRow();
        edReplace(w, k == EK_SHIFT_F4);
      }
      edRepaint(w);
      return 1;
    case EK_F9:
      // Repeats without asking, with the answers kept in the work area.
      switch (w->lastsearch) {
        case 1: edFind(w, 1, 0); break;
        case 4: edFind(w, 1, 1); break;
        case 2: edGotoLine(w); break;
        case 3:
        case 5:
          scrClearRows(uiMessageRow(), uiPromptRow());
          edReplace(w, w->lastsearch == 5);
          break;
        default: break;
      }
      edRepaint(w);
      return 1;
    case EK_F5: edEvaluate(w); return 1;
    case EK_F7: edRestoreLine(w); return 1;
    case EK_ALT_F2: edNewText(w); return 1;
    case EK_ALT_F3: edReadFile(w); return 1;
    case EK_CTRL_O:
      sysShellEscape();
      edRedrawAll(w);
      return 1;
    case EK_ALT_K:
      gcalcRun(288);
      edRedrawAll(w);
      return 1;
    case EK_ALT_G:
      if (edPrompt(w, EDM_GOTO, &w->ansLine)) edGotoLine(w);
      edRepaint(w);
      return 1;
    case EK_ALT_C:
    case EK_ALT_D:
      if (edMarkBlock(w)) edBlockTake(w, k == EK_ALT_D);
      return 1;
    case EK_ALT_I: edBlockInsert(w); return 1;
    case EK_ALT_W:
    case EK_ALT_P: edWriteOut(w, k == EK_ALT_P); return 1;
    default: return 0;
  }
}

void edCmdReset() {
  memFree(&edMatchBuf);
  edPromptTouched = 0;
  edBlockMouseToken = 0;
}
