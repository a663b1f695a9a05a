// Reading a range aloud (the word processor's speech hook) and the word-list
// conversion (command 86): a text file of words becomes a sorted list of
// distinct words, one a line.
// What a reader must not get wrong: the word list is rewritten through the
// safe update, so a failed write leaves the old file whole; speech pieces
// never exceed the 250-byte buffer.
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/sort.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/values/lchars.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/update.h"
#include "wp/model/cursor.h"
#include "wp/ui/ling.h"
#include "wp/edit/range.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

// ---- speech -----------------------------------------------------------------------------------
namespace {
// Speech goes through one buffer: a walk over the selected range hands over characters one by one,
// and the buffer is spoken at a space once it is long enough, at a font change and at the end. The
// selection is cleared afterwards, whatever happened. The word-list half works on one block of
// memory: the file is read whole, cut into words in place, its word pointers sorted, and
// duplicates skipped while writing. The pointers lead into that block, so it must live until the
// write is done.
enum { SPEAK_SIZE = 250, SPEAK_FLUSH_AFTER = 200, UDC_WORD_MAX = 50, UDC_SIZE_LIMIT = 65534 };
char* speakBuf;
int32_t speakFill = -1;
}  // namespace

int wpSpeakFlush(int kind) {
  if (!speakBuf) return 0;
  speakBuf[speakFill < SPEAK_SIZE ? speakFill : SPEAK_SIZE - 1] = '\0';
  const int r = speakFill > 0 ? ttsSpeak(kind, speakBuf) : 0;
  speakFill = 0;
  return r;
}

void wpSpeakPutChar(int ch) {
  if (!speakBuf) {
    speakBuf = static_cast<char*>(memAlloc(SPEAK_SIZE + 1));
    if (!speakBuf) return;
    speakFill = 0;
  }
  if (speakFill < SPEAK_SIZE) speakBuf[speakFill++] = static_cast<char>(ch);
  else if (ch == 0) speakBuf[SPEAK_SIZE - 1] = '\0';
  // This flush waits for a space, so it splits no word: a space stored as character 201 triggers
  // it, one stored as character 200 does not. With the buffer full, further characters are not
  // stored, but the next space still flushes.
  if (ch == ' ' && speakFill > SPEAK_FLUSH_AFTER) wpSpeakFlush(4);
}

// Puts the cursor on a line at a column, with the table column taken from the line.
static void wpSpeakCursorAt(WpLineNode* line, int col) {
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_line = line;
  cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(line));
  wpCursorLineStart();
  wpCursorToColumn(col);
}

void wpSpeakText() {
  WpCursor& cu = wpCtx.cx_cur;
  const int mark = wpMarkSave();
  if (!mark) return;
  const int row = cu.cu_row;
  WpLineNode* endLine = wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start;
  wpSpeakCursorAt(wpSel.sl_start, wpSel.sl_startCol);
  // The walker takes its place from the cursor, so it must start before the cursor moves on to
  // find the end position.
  wpWalkFromCursor();
  wpSpeakCursorAt(endLine, wpSel.sl_endCol);
  const uint8_t* stop = cu.cu_pos;  // reading ends here
  WpTextWalker& w = wpWalker;
  const WpDocRec* d = wpCtx.cx_doc;
  ttsCue(d ? d->dc_fontDefault : 0);
  for (;;) {
    if (wpCtx.cx_abort) break;
    // Tested before reading, so the character at the end column itself is not spoken.
    if (w.wk_line == endLine && w.wk_pos == stop) break;
    const int ch = wpWalkNext();
    const int code = w.wk_code;
    if (ch) {
      wpSpeakPutChar(ch);
    } else if (code == TK_TAB || code == TK_INDENTTAB || code == TK_BLANK || code == TK_EOL) {
      // A line end counts as a space too: it keeps the words of two lines apart and gives the
      // buffer a place to flush.
      wpSpeakPutChar(' ');
    } else if (code == TK_CODE && wpCtx.cx_w1Type == C1_FONT) {
      // What is gathered belongs to the old font, so it is spoken before the cue for the new one.
      wpSpeakFlush(4);
      ttsCue(wpCtx.cx_w1Value);
    } else if (code == TK_CODE && wpCtx.cx_w1Type == C1_LITERAL) {
      const int c = wpCtx.cx_w1Value;
      if ((langClass(static_cast<unsigned char>(c)) & 0x6) && c < TK_FIRST) wpSpeakPutChar(c);
    } else if (code == TK_MARK && wpCtx.cx_w3Type == MK_LITERAL && wpCtx.cx_w3Data) {
      const int c = wpCtx.cx_w3Data[1];
      if (langClass(static_cast<unsigned char>(c)) & 0x6) wpSpeakPutChar(c);
    }
    if (code == 0 || code == TK_EOL || code == TK_EOD) {
      if (w.wk_line == endLine) break;
      WpLineNode* next = w.wk_line;
      if (!wpLineDown(&next) || wpCtx.cx_abort) break;
      wpWalkStart(next);
    }
  }
  wpSpeakFlush(3);
  wpSpeakCursorAt(wpSel.sl_start, 0);
  wpSel.sl_noFlag = wpSel.sl_targetTyped = 0;
  wpMarkRestore(mark);
  wpCursorSetRow(row);
  wpCoreUp.redisplay(0, 0);
}

int wpSpeakRange() {
  if (wpRangeResolve(2, 0) && wpCtx.cx_doc) {
    if (wpSelKind == WP_SEL_COLUMN || wpSelKind == WP_SEL_LINE) msgError(WP_MSG_KIND_REFUSED);
    else if (wpSel.sl_start && ((wpSel.sl_end && wpSel.sl_end != wpSel.sl_start) || wpSel.sl_startCol != wpSel.sl_endCol))
      wpSpeakText();
  }
  // Cleared on each path, also after a refusal, so no later command meets the old range.
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startPos = wpSel.sl_endPos = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_noFlag = wpSel.sl_targetTyped = 0;
  wpSelKind = WP_SEL_CHAR;
  return 0;
}

// ---- word lists ---------------------------------------------------------------------------------
int wpUdcSplitWords(char* text) {
  int words = 0, inWord = 0;
  for (char* p = text; *p; ++p) {
    // Overwriting the separators leaves words with zero bytes between them: "ab", CR, LF, "cd"
    // gives 2.
    if (*p == '\r' || *p == '\n' || *p == ' ' || *p == 26) {
      *p = '\0';
      inWord = 0;
    } else if (!inWord) {
      inWord = 1;
      ++words;
    }
  }
  return words;
}

int wpUdcCollectWords(char* text, char** words, int count, int* kept) {
  // Words are zero-ended and follow each other with zero bytes between them.
  char* p = text;
  int n = 0, longOnes = 0;
  // The count must come from wpUdcSplitWords on the same text: the skip over zero bytes has no end
  // test of its own and stops only because another word is known to follow.
  for (int i = 0; i < count; ++i) {
    while (*p == '\0') ++p;
    char* w = p;
    char* out = w;
    // Commas are squeezed out in place: "a,b" becomes "ab", length 2. p still stops at the word's
    // old end, so leftover bytes are not taken for another word.
    for (; *p; ++p)
      if (*p != ',') *out++ = *p;
    const int len = static_cast<int>(out - w);
    *out = '\0';
    // A word of 50 characters is kept, one of 51 only counted. A word made of commas alone has
    // length 0 and is dropped uncounted.
    if (len > UDC_WORD_MAX) ++longOnes;
    else if (len > 0) words[n++] = w;
  }
  *kept = n;
  return longOnes;
}

static int wpUdcCompare(const void* a, const void* b) {
  // sortShell hands over the array entries themselves, not their addresses as qsort does, hence
  // the direct casts.
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Reads the whole file from position 0 in at most two reads.
static int wpUdcReadAll(char* buffer, long length, FileRec* f) {
  // Below the size limit neither read exceeds 32767 bytes: 65533 is read as 32766 and 32767. An
  // empty file needs no read and succeeds.
  const long firstPart = length < 32766 ? length : 32766;
  if (firstPart && !fileReadAt(0, firstPart, buffer, f)) return 0;
  if (length > firstPart && !fileRead(length - firstPart, buffer + firstPart, f)) return 0;
  return 1;
}

// Writes the sorted words into the work file of a safe rewrite of f, each
// line ended as the file's first line was (LF when it had none).
static int wpUdcWriteSorted(char** words, int count, FileRec* f, int crlf) {
  FileRec work{};
  work.handle = -1;
  if (!updOpen(f, &work, nullptr, UPD_REWRITE)) return 0;
  int ok = 1;
  const char* before = nullptr;
  for (int i = 0; ok && i < count; ++i) {
    // Sorting has put equal words next to each other, so one look back finds a duplicate. The
    // comparison is case-sensitive: "The" and "the" both stay.
    if (!words[i][0] || (before && std::strcmp(before, words[i]) == 0)) continue;
    ok = fileWrite(static_cast<long>(std::strlen(words[i])), words[i], &work) &&
         fileWrite(crlf ? 2 : 1, crlf ? "\r\n" : "\n", &work);
    before = words[i];
  }
  if (ok && SysSettings[SET_EOF_MARK]) {
    const char mark = 26;
    ok = fileWrite(1, &mark, &work);
  }
  if (!ok) {
    updAbandon(f, &work, nullptr);
    return 0;
  }
  return updCommit(f, &work, nullptr);
}

void wpUdcConvertCmd() {
  const char* name = prmString();
  FileRec f{};
  f.handle = -1;
  // A name of another kind is refused by name, not sought as a dictionary
  // of the same stem.
  const char* base = name ? std::strrchr(name, '/') : nullptr;
  // The dot is sought after the last slash, so one in a folder name is not taken for the start of
  // the kind.
  const char* dot = std::strrchr(base ? base + 1 : name ? name : "", '.');
  if (dot && dot[1] && strCompareNoCase(dot + 1, "udc") != 0) {
    msgError(WP_MSG_UDC_KIND);
    return;
  }
  if (!name || !*name || !fileFindExt(name, 0, "=udc", &f)) {
    msgError(WP_MSG_UDC_MISSING);
    return;
  }
  char stem[FILE_PATH_MAX];
  fileGetStem(stem, &f);
  if (wpDocFindByName(stem)) {
    msgError(WP_MSG_UDC_OPEN_DOC);
    return;
  }
  if (!fileOpen(&f, 0x8002)) {
    msgError(WP_MSG_UDC_NO_OPEN);
    return;
  }
  int message = 0;
  char* text = nullptr;
  char** words = nullptr;
  const long size = fileSeekEnd(&f);
  if (size < 0 || size >= UDC_SIZE_LIMIT) {
    message = WP_MSG_UDC_TOO_BIG;
  } else if (!(text = static_cast<char*>(memAlloc(static_cast<size_t>(size) + 1)))) {
    message = WP_MSG_UDC_NO_MEMORY;
  } else if (!wpUdcReadAll(text, size, &f)) {
    message = WP_MSG_UDC_READ;
  } else {
    text[size] = '\0';
    // Looked up before the split, which overwrites the line ends with zeros. The test against text
    // guards the look at the byte before when the file opens with a line feed.
    const char* lf = std::strchr(text, '\n');
    const int crlf = lf && lf > text && lf[-1] == '\r';
    const int count = wpUdcSplitWords(text);
    words = static_cast<char**>(memAlloc(sizeof(char*) * static_cast<size_t>(count + 1)));
    if (!words) {
      message = WP_MSG_UDC_NO_MEMORY;
    } else {
      int kept = 0;
      const int longOnes = wpUdcCollectWords(text, words, count, &kept);
      int go = 1;
      if (longOnes) {
        superUp.msgClear();
        char format[200], question[240];
        std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_UDC_LONG, nullptr));
        std::snprintf(question, sizeof question, format, longOnes);
        // Answer 2 leaves the file's words untouched and shows no error; another answer drops the
        // long words and goes on.
        go = askReplyDefault(question) != 2;
      }
      if (go) {
        sortShell(reinterpret_cast<void**>(words), kept, wpUdcCompare);
        if (!wpUdcWriteSorted(words, kept, &f, crlf)) message = WP_MSG_UDC_WRITE;
      }
    }
  }
  memFree(&words);
  memFree(&text);
  if (f.flags & FILE_OPEN) {
    fileCommit(&f);
    fileClose(&f);
  }
  if (message) msgError(message);
}
