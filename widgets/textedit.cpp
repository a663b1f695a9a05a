// The full-screen text editor: the text store (a line array plus the padded
// line buffer of the line under the cursor), files in and out, the window
// (frame, scroll bars, lines with tabs and block colours, the cursor with its
// scrolling, the status line) and the key loop. The commands behind the
// function and Alt keys live in edcmd.cpp. Every reader of a line goes through
// edLineText, since the current line lives in the buffer, not in its slot.
// A file that existed when the editor opened it is rewritten only through the
// safe update; only a file that did not exist then is created at the save.
// A save gives back every byte of the lines nobody changed, NUL and ^Z
// included, in the coding and with the line ends the file was read with.
#include "widgets/textedit.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/chartab.h"
#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/textcodec.h"
#include "platform/clipboard.h"
#include "platform/decor.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "widgets/edint.h"
#include "widgets/editfield.h"
#include "widgets/syspref.h"

// ---------------------------------------------------------------------------
// Upcalls and shared state

namespace {
// Fails each evaluation with an empty result and the error at offset 0, until the slot is filled
// with a real evaluator.
int edEvalNone(const char*, char* out, int size, int* error, int* errAt) {
  if (size > 0) out[0] = 0;
  *error = 1;
  *errAt = 0;
  return 0;
}
// A null print handle and a 0 from the text call tell the caller that nothing can be printed.
void* edPrintNone() { return nullptr; }
int edPrintTextNone(void*, const char*) { return 0; }
void edPrintCloseNone(void*) {}
constexpr EdUpcalls edFallbacks{edEvalNone, edPrintNone, edPrintTextNone, edPrintCloseNone};
}  // namespace

EdUpcalls edUp = edFallbacks;
void edUpcallsReset() { edUp = edFallbacks; }

const char* f6Label;
int edSourceMode;
int edDecorate;
int edActiveFlag;
// The innermost running editor. Its outer field leads to the run that started it, and
// edShutdownStep follows that chain.
EdWork* edActive;

namespace {
enum : int {
  ED_READ_BLOCK = 65536, // a file is read in blocks of this size
  // The string in edReadWhole grows by this much for each read and is then cut to what arrived.
  ED_CHUNK = 5885,       // a file is written in chunks of about this size
  ED_WORKBUF = 7168,
  ED_ROW_MAX = 511,
  ED_DEFAULT_LINES = 1048576,
};

BtnRow* edRow;           // the button row of an interactive run
// Differs from edButtonPage only between the F2 key and the next edRepaint, which turns the page
// and makes the two equal.
int edRowPage;           // the page shown
int edButtonPage;        // the page asked for (F2)
int edVoiceEntered;
int edViewVoice;         // edButtonsShow entered its voice state
BtnRow* edViewRow;
}  // namespace

// ---------------------------------------------------------------------------
// The store

char edPadChar(const EdWork* w) { return w->p.ed_pad ? static_cast<char>(w->p.ed_pad) : ' '; }
// A width of 0 or less would break the divisions by the tab width, so 5 stands in for it.
int edTabWidth() { return sysPrefEdTabWidth > 0 ? sysPrefEdTabWidth : 5; }
int edHScrollStep() { return edTabWidth(); }
int edTabExpand() { return sysPrefEdTabExpand != 0; }
int edInsertOn() { return uiUp.setting(UI_SET_INSERT) != 0; }
// The range test comes first because k indexes the class table. Without a table, codes 32 to 255
// except 127 count as printable.
int edPrintable(int k) {
  if (k < 0 || k > 255) return 0;
  if (chrClassTable) return (chrClassTable[k] & 0x4001) != 0;
  return k >= 32 && k != 127;
}

// Trailing pad characters do not count as text, so with a blank as pad "ab  " has length 2, and
// blanks typed at a line's end are not kept.
int edTextLen(const EdWork* w) {
  int n = static_cast<int>(strlen(w->linebuf));
  char pad = edPadChar(w);
  while (n > 0 && w->linebuf[n - 1] == pad) --n;
  return n;
}

// Keeps the buffer filled up to the line length: 10 characters with ed_maxlen 80 get 70 pads and
// the NUL at offset 80. With nofill the text is merely trimmed. The buffer must hold ed_maxlen + 1
// bytes, which edStart provides.
void edPadLine(EdWork* w) {
  int n = edTextLen(w);
  w->linebuf[n] = 0;
  if (w->nofill) return;
  int to = w->p.ed_maxlen;
  if (n < to) {
    memset(w->linebuf + n, edPadChar(w), static_cast<size_t>(to - n));
    w->linebuf[to] = 0;
  }
}

// The current line comes from the buffer, pads included, so callers use edLineLen for its length.
// A number outside the text gives an empty string, and without a line array every number means the
// buffer. The pointer holds until the line is stored, loaded or removed.
const char* edLineText(const EdWork* w, int32_t n) {
  if (n == w->line || !w->lines) return w->linebuf;
  if (n < 1 || n > w->nlines || !w->lines[n]) return "";
  return w->lines[n];
}

// The length of a line's text without trailing pad characters.
static int edLineLen(const EdWork* w, int32_t n) {
  const char* t = edLineText(w, n);
  int len = static_cast<int>(strlen(t));
  char pad = edPadChar(w);
  while (len > 0 && t[len - 1] == pad) --len;
  return len;
}

void edReportNoMemory(EdWork* w) {
  if (w->p.ed_interactive) edClearPromptRow();
  msgError(EDM_NO_MEMORY);
  edRepaint(w);
}

// A run that is not interactive has no prompt row of its own to write on, so it answers with the
// error noise alone.
void edShowErrorText(EdWork* w, const char* text) {
  if (!w->p.ed_interactive) {
    noiseError();
    return;
  }
  edClearPromptRow();
  // Passed through "%s" so that a percent sign in the text, for example from a file name, is not
  // taken as a format.
  msgErrorf("%s", text);
  edRepaint(w);
}

void edShowErrorMsg(EdWork* w, int msg) {
  char text[256];
  strCopyN(text, msgGetText(msg, nullptr), sizeof text - 1);
  edShowErrorText(w, text);
}

void edShowErrorArg(EdWork* w, int msg, const char* arg) {
  char cut[46], text[512];
  // The argument is cut to 45 characters so that a long path does not crowd out the message around
  // it.
  strCopyN(cut, arg ? arg : "", 45);
  snprintf(text, sizeof text, msgGetText(msg, nullptr), cut);
  edShowErrorText(w, text);
}

// Makes room for k more lines. Both new arrays are allocated before either old one is freed, so a
// failure leaves the store as it was. The arrays have cap + 1 slots because lines are numbered
// from 1 and slot 0 stays empty.
static int edGrowLines(EdWork* w, int32_t k) {
  char** bigger = static_cast<char**>(memAllocZero((static_cast<size_t>(w->cap) + k + 1) * sizeof(char*)));
  if (!bigger) {
    edReportNoMemory(w);
    return 0;
  }
  if (w->raws) {
    EdRaw** raws = static_cast<EdRaw**>(memAllocZero((static_cast<size_t>(w->cap) + k + 1) * sizeof(EdRaw*)));
    if (!raws) {
      memFree(&bigger);
      edReportNoMemory(w);
      return 0;
    }
    memcpy(raws, w->raws, (static_cast<size_t>(w->cap) + 1) * sizeof(EdRaw*));
    memFree(&w->raws);
    w->raws = raws;
  }
  memcpy(bigger, w->lines, (static_cast<size_t>(w->cap) + 1) * sizeof(char*));
  memFree(&w->lines);
  w->lines = bigger;
  w->cap += k;
  return 1;
}

// Inserts text (null empty) as the new line n; lines n.. move down one.
// Tabs become pad characters up to the next tab stop when expansion is on.
int edInsertLine(EdWork* w, const char* text, int32_t n) {
  // A line limit of 0 means no limit. The current line number is not adjusted here: a caller that
  // inserts at or above the current line must load it again under its new number, as edInsertText
  // does.
  if (!w->lines || (w->p.ed_maxlines > 0 && n > w->p.ed_maxlines)) return 0;
  char work[ED_LINE_MAX + 1];
  strCopyN(work, text ? text : "", ED_LINE_MAX);
  if (edTabExpand() && strchr(work, '\t')) {
    char out[ED_LINE_MAX + 1];
    int o = 0, tw = edTabWidth();
    for (const char* p = work; *p && o < ED_LINE_MAX; ++p) {
      if (*p != '\t') {
        out[o++] = *p;
        continue;
      }
      // Stops lie at multiples of the width: at offset 3 with width 5 the stop is (3 / 5 + 1) * 5
      // = 5, so the tab becomes two pads; at offset 5 it becomes five.
      int stop = (o / tw + 1) * tw;
      while (o < stop && o < ED_LINE_MAX) out[o++] = edPadChar(w);
    }
    out[o] = 0;
    memcpy(work, out, static_cast<size_t>(o) + 1);
  }
  // Stored lines carry no trailing pads. edStoreLine relies on this when it compares a slot with
  // the trimmed buffer to see whether the line changed.
  size_t len = strlen(work);
  while (len > 0 && work[len - 1] == edPadChar(w)) --len;
  work[len] = 0;
  // Grows by about half, and by at least one because of the "| 1": a capacity of 20 becomes 31, a
  // capacity of 1 becomes 2.
  if (w->nlines + 1 > w->cap && !edGrowLines(w, (w->cap / 2) | 1)) return 0;
  char* copy = memDupN(work, len);
  if (!copy) {
    edReportNoMemory(w);
    return 0;
  }
  // A number past the end means "append". For n = nlines + 1 the move below covers zero slots.
  if (n > w->nlines + 1) n = w->nlines + 1;
  if (n < 1) n = 1;
  memmove(w->lines + n + 1, w->lines + n, static_cast<size_t>(w->nlines - n + 1) * sizeof(char*));
  w->lines[n] = copy;
  if (w->raws) {
    memmove(w->raws + n + 1, w->raws + n, static_cast<size_t>(w->nlines - n + 1) * sizeof(EdRaw*));
    // A new line has no bytes from the file; edLoadLines attaches them afterwards where they are
    // needed.
    w->raws[n] = nullptr;
  }
  ++w->nlines;
  return 1;
}

// Takes the line out of the store without touching the buffer or the current line number, so the
// caller loads a line afterwards. Characters lost in reading are not counted here; when the text
// lives on elsewhere, edRawDrop must come first.
void edRemoveLine(EdWork* w, int32_t n) {
  if (!w->lines || n < 1 || n > w->nlines) return;
  memFree(&w->lines[n]);
  memmove(w->lines + n, w->lines + n + 1, static_cast<size_t>(w->nlines - n) * sizeof(char*));
  // The move leaves the last pointer in two slots; clearing the old one keeps edFreeWork from
  // freeing that line twice.
  w->lines[w->nlines] = nullptr;
  if (w->raws) {
    memFree(&w->raws[n]);
    memmove(w->raws + n, w->raws + n + 1, static_cast<size_t>(w->nlines - n) * sizeof(EdRaw*));
    w->raws[w->nlines] = nullptr;
  }
  --w->nlines;
}

// To be called when a line's text is about to differ from what was read. The file's bytes go, and
// the characters that could not be shown are added to lostChanged, which makes edSave ask before
// it writes.
void edRawDrop(EdWork* w, int32_t n) {
  if (!w->raws || n < 1 || n > w->nlines || !w->raws[n]) return;
  w->lostChanged += w->raws[n]->lost;
  memFree(&w->raws[n]);
}

void edRawsFree(EdWork* w) {
  if (w->raws)
    for (int32_t n = 0; n <= w->cap; ++n) memFree(&w->raws[n]);
  memFree(&w->raws);
}

// Puts the buffer back into the store; it must run before another line is loaded, or the typing is
// lost. Answers 0 only when memory is short and the line has grown.
int edStoreLine(EdWork* w) {
  // Number 0 marks a buffer that belongs to no line, and a one-line run has no slots: in both
  // cases there is nothing to store.
  if (!w->lines || w->line < 1 || w->line > w->nlines) return 1;
  int len = edTextLen(w);
  if (len > ED_LINE_MAX) len = ED_LINE_MAX;
  // An unchanged line keeps its slot, and with it the bytes it was read from.
  const char* had = w->lines[w->line];
  if (had && strlen(had) == static_cast<size_t>(len) && memcmp(had, w->linebuf, static_cast<size_t>(len)) == 0) return 1;
  char* copy = memDupN(w->linebuf, static_cast<size_t>(len));
  if (!copy) {
    char* old = w->lines[w->line];
    size_t oldlen = old ? strlen(old) : 0;
    // Without memory for a copy, a text no longer than the old one still fits in the old block and
    // is written there.
    if (old && static_cast<size_t>(len) <= oldlen) {
      memcpy(old, w->linebuf, static_cast<size_t>(len));
      old[len] = 0;
      edRawDrop(w, w->line);
      return 1;
    }
    // The longer text cannot be kept, so the stored line is shown again and the user sees what the
    // text really holds.
    edLoadLine(w, w->line);
    edDrawLines(w, w->line, 1);
    edReportNoMemory(w);
    return 0;
  }
  edRawDrop(w, w->line);
  memFree(&w->lines[w->line]);
  w->lines[w->line] = copy;
  return 1;
}

// Overwrites the buffer without storing it. A number outside the text loads an empty line under
// that number.
void edLoadLine(EdWork* w, int32_t n) {
  const char* src = (w->lines && n >= 1 && n <= w->nlines && w->lines[n]) ? w->lines[n] : "";
  strCopyN(w->linebuf, src, static_cast<size_t>(w->bufsize - 1));
  w->line = n;
  edPadLine(w);
}

// Inserts text after line number after, with "~" between lines: "ab~~c~" gives "ab", an empty line
// and "c". An empty text gives one empty line. Answers 0 when the line limit is reached or a line
// cannot be inserted; the lines put in before that stay.
int edSplitText(EdWork* w, const char* text, int32_t after) {
  int maxlen = w->p.ed_maxlen > 0 ? w->p.ed_maxlen : int{ED_LINE_MAX};
  int32_t at = after + 1;
  const char* p = text ? text : "";
  for (;;) {
    size_t n = strcspn(p, "~");
    // A segment longer than the line length is spread over several lines, 25 characters at length
    // 10 as 10, 10 and 5. The test stands at the end so that an empty segment still makes a line.
    do {
      if (w->p.ed_maxlines > 0 && w->nlines >= w->p.ed_maxlines) return 0;
      size_t chunk = n > static_cast<size_t>(maxlen) ? static_cast<size_t>(maxlen) : n;
      char piece[ED_LINE_MAX + 1];
      memcpy(piece, p, chunk);
      piece[chunk] = 0;
      if (!edInsertLine(w, piece, at++)) return 0;
      w->nchars += static_cast<int32_t>(chunk);
      p += chunk;
      n -= chunk;
    } while (n > 0);
    if (*p != '~') return 1;
    ++p;
    if (!*p) return 1;  // a "~" after the last line ends the text
  }
}

// The whole text with "~" after every line, in a new block: every line comes
// back however long the text (no cut after the first few kilobytes).
char* edJoinCaller(EdWork* w) {
  // Each line counts its length and one "~", with one byte more for the final NUL. The copying
  // loop measures with the same edLineLen, so the two agree. The block belongs to the caller.
  size_t total = 1;
  for (int32_t n = 1; n <= w->nlines; ++n) total += static_cast<size_t>(edLineLen(w, n)) + 1;
  char* out = static_cast<char*>(memAlloc(total));
  if (!out) {
    edReportNoMemory(w);
    return nullptr;
  }
  size_t at = 0;
  for (int32_t n = 1; n <= w->nlines; ++n) {
    int len = edLineLen(w, n);
    memcpy(out + at, edLineText(w, n), static_cast<size_t>(len));
    at += static_cast<size_t>(len);
    out[at++] = '~';
  }
  out[at] = 0;
  return out;
}

// ---------------------------------------------------------------------------
// Files: the text as it was read, and as it goes back

namespace {
// The coding a save writes: the file's own, or, for a file that gave no sign
// (new, or plain ASCII), UTF-8 unless the caller keeps its files in the
// program's code page.
TcCoding edSaveCoding(const EdWork* w) {
  if (w->coding >= 0) return static_cast<TcCoding>(w->coding);
  return w->p.ed_new1252 ? TC_CP1252 : TC_UTF8;
}

// The bytes lie directly behind the header, in the block edLoadLines allocated for both.
const char* edRawBytes(const EdRaw* r) { return reinterpret_cast<const char*>(r + 1); }

// Text of the program's characters in the file's coding, NUL put back.
void edEncodeText(const EdWork* w, const char* t, size_t len, std::string& out) {
  // Only what this call appends is searched for the mark; bytes already in out may be a line kept
  // as it was read. The mark is a control character below 32, which is a single byte in UTF-8 and
  // cannot be part of a longer sequence.
  const size_t from = out.size();
  tcEncode(edSaveCoding(w), t, len, out);
  if (w->nulMark)
    for (size_t i = from; i < out.size(); ++i)
      if (static_cast<unsigned char>(out[i]) == w->nulMark) out[i] = '\0';
}

// The bytes kept for line n while its text is still the one read (the line
// under the cursor is held in the line buffer and may have changed).
const EdRaw* edRawOf(const EdWork* w, int32_t n) {
  // A null answer means the line must be encoded from its text, because no bytes were kept or they
  // no longer match.
  if (!w->raws || n < 1 || n > w->nlines || !w->raws[n] || !w->lines[n]) return nullptr;
  if (n == w->line && w->linebuf) {
    const size_t len = static_cast<size_t>(edTextLen(w));
    if (strlen(w->lines[n]) != len || memcmp(w->lines[n], w->linebuf, len) != 0) return nullptr;
  }
  return w->raws[n];
}

// Writes every line and its line end to f in chunks, then the end-of-file
// byte when that setting is on. 1 when every write went through.
int edJoinFile(EdWork* w, FileRec* f) {
  std::string out;
  // The byte order mark goes back only with UTF-8, the one coding in which edLoadLines skips it.
  if (w->bom && edSaveCoding(w) == TC_UTF8) out.assign("\xEF\xBB\xBF");
  const int style = w->crlf ? ED_END_CRLF : ED_END_LF;
  // An empty file that was left empty stays so: no line end is made up.
  const int untouched = w->wasEmpty && w->nlines == 1 && !edRawOf(w, 1) && edLineLen(w, 1) == 0;
  for (int32_t n = 1; n <= w->nlines && !untouched; ++n) {
    int end = edLineBytes(w, n, out);
    // A line without kept bytes takes the file's usual end. The last one takes it only if the file
    // ended with a line end, so "a", LF, "b" read and saved unchanged gains nothing after "b".
    if (end < 0) end = n < w->nlines || w->finalEnd ? style : int{ED_END_NONE};
    else if (end == ED_END_NONE && n < w->nlines) end = style;  // a last line that lines follow now
    if (end == ED_END_LF) out += '\n';
    else if (end == ED_END_CRLF) out += "\r\n";
    // Tested after a whole line has been added, so a chunk may exceed the limit by part of a line,
    // and a line is not split between two writes.
    if (out.size() >= ED_CHUNK) {
      if (!fileWrite(static_cast<long>(out.size()), out.data(), f)) return 0;
      out.clear();
    }
  }
  if (SysSettings[SET_EOF_MARK]) out += '\x1A';
  // With nothing left over no write is made, and that counts as success.
  return out.empty() || fileWrite(static_cast<long>(out.size()), out.data(), f);
}

// The whole file into data: opened as the line reader opens it (a library
// member as a member), closed again unless it is a member.
int edReadWhole(FileRec* f, std::string& data) {
  int ok = (f->flags & FILE_MEMBER) ? fileOpenMember(f, 0, 0) : fileOpen(f, FM_READ);
  if (!ok) return 0;
  ok = fileSeek(0, f);
  while (ok) {
    const size_t have = data.size();
    data.resize(have + ED_READ_BLOCK);
    const int more = fileRead(ED_READ_BLOCK, &data[have], f);
    // A short read leaves part of the block unused, so the string is cut to the count that
    // arrived.
    data.resize(have + static_cast<size_t>(fileCount > 0 ? fileCount : 0));
    if (!more) {
      // The loop ends when a read comes back incomplete; the end of the file is the good reason,
      // any other status makes the reading fail.
      ok = fileStatus == FST_END;
      break;
    }
  }
  if (!(f->flags & FILE_MEMBER) && (f->flags & FILE_OPEN)) fileClose(f);
  return ok;
}

// A byte that stands for NUL in the text: a control character that neither
// the new bytes nor the text hold, and that no key types. 0 when there is none.
uint8_t edChooseNulMark(const EdWork* w, const std::string& data) {
  // The text already in the editor is searched as well, because a single mark serves all of it: a
  // character in use there would turn into NUL at the save.
  bool used[32] = {};
  for (unsigned char c : data)
    if (c < 32) used[c] = true;
  for (int32_t n = 1; n <= w->nlines; ++n)
    for (const char* t = edLineText(w, n); *t; ++t)
      if (static_cast<unsigned char>(*t) < 32) used[static_cast<unsigned char>(*t)] = true;
  const char pad = edPadChar(w);
  for (int c = 1; c < 32; ++c)
    if (!used[c] && c != '\t' && c != '\n' && c != '\r' && c != 26 && c != pad) return static_cast<uint8_t>(c);
  return 0;
}

// Refuses the file for a byte the editor cannot keep, naming it and its line.
int edCannotKeep(EdWork* w, const std::string& data, size_t at) {
  // The line number is one more than the number of line feeds before the offending byte. The
  // result 0 lets edLoadLines return this call directly.
  int line = 1;
  for (size_t i = 0; i < at; ++i) line += data[i] == '\n';
  char text[256];
  snprintf(text, sizeof text, msgGetText(EDM_CANNOT_KEEP, nullptr), static_cast<unsigned char>(data[at]), line);
  edShowErrorText(w, text);
  return 0;
}

// Splits the bytes into lines and inserts them from the current line on. With own set, the text is
// the file being edited: its coding, line ends and unusual bytes are remembered for the save.
// Otherwise it is text put into an open document and takes on that document's form.
int edLoadLines(EdWork* w, std::string& data, int own) {
  // One end-of-file mark closing the file is no part of the text.
  if (!data.empty() && data.back() == 26) data.pop_back();
  // The coding is settled from all the bytes before the first line is converted, so one file is
  // not read in two codings.
  TcScan scan;
  tcScanInit(&scan);
  tcScanFeed(&scan, data.data(), data.size());
  const TcCoding coding = tcScanResult(&scan);
  const size_t start = coding == TC_UTF8 ? tcBomLength(data.data(), data.size()) : 0;
  // NUL bytes stay in the text as a byte that is none of its characters.
  const size_t nul = data.find('\0', start);
  if (nul != std::string::npos && !w->nulMark) w->nulMark = edChooseNulMark(w, data);
  if (nul != std::string::npos && !w->nulMark) return edCannotKeep(w, data, nul);
  // The mark may date from an earlier load. New bytes that hold that character are refused, since
  // the save would write it as NUL.
  if (w->nulMark) {
    const size_t mark = data.find(static_cast<char>(w->nulMark), start);
    if (mark != std::string::npos) return edCannotKeep(w, data, mark);
  }
  if (own) {
    // Without a byte above the ASCII range either coding would fit, so -1 leaves the choice to
    // edSaveCoding.
    w->coding = static_cast<int8_t>(scan.high ? coding : -1);
    w->bom = start > 0;
    w->wasEmpty = data.size() == start;
    w->finalEnd = data.size() == start || data.back() == '\n';
    const size_t lf = data.find('\n', start);
    // The first line end decides for the whole file; a line that ends differently keeps its own
    // end with its bytes.
    w->crlf = lf != std::string::npos && lf > start && data[lf - 1] == '\r';
  }
  const int style = w->crlf ? ED_END_CRLF : ED_END_LF;
  long cutChars = 0, cutLines = 0, overChars = 0, overLines = 0;
  int32_t at = w->line > 0 ? w->line : 1;
  std::string text, back;
  for (size_t pos = start; pos < data.size();) {
    const char* s = data.data() + pos;
    const char* lf = static_cast<const char*>(memchr(s, '\n', data.size() - pos));
    size_t len = lf ? static_cast<size_t>(lf - s) : data.size() - pos;
    pos += lf ? len + 1 : len;
    uint8_t end = lf ? ED_END_LF : ED_END_NONE;
    // A carriage return belongs to the line end only directly before the line feed; elsewhere it
    // stays in the text.
    if (lf && len > 0 && s[len - 1] == '\r') {
      --len;
      end = ED_END_CRLF;
    }
    text.clear();
    int lost = 0;
    if (coding == TC_UTF8) tcFromUtf8(s, len, text, &lost);
    else text.assign(s, len);
    if (w->nulMark)
      for (char& c : text)
        if (c == '\0') c = static_cast<char>(w->nulMark);
    const long tlen = static_cast<long>(text.size());
    // Counted here but cut by edInsertLine, so the question after the loop can give the totals.
    if (tlen > ED_LINE_MAX) {
      ++cutLines;
      cutChars += tlen - ED_LINE_MAX;
    }
    if (tlen > w->p.ed_maxlen) {
      ++overLines;
      overChars += tlen - w->p.ed_maxlen;
    }
    if (!edInsertLine(w, text.c_str(), at)) {
      edShowErrorMsg(w, EDM_READ_FAILED);
      return 0;
    }
    w->nchars += static_cast<int32_t>(tlen > ED_LINE_MAX ? long{ED_LINE_MAX} : tlen);
    if (own) {
      // Kept where the text, written back, would not give the same bytes.
      back.clear();
      // The stored line is encoded again and compared with the source. Blanks trimmed at the end,
      // expanded tabs, a cut or an unreadable character all show up as a difference: "abc" with
      // two trailing blanks comes back as 3 bytes instead of 5, so the 5 are kept.
      edEncodeText(w, w->lines[at], strlen(w->lines[at]), back);
      if (back.size() != len || memcmp(back.data(), s, len) != 0 || (end != ED_END_NONE && end != style)) {
        if (!w->raws) w->raws = static_cast<EdRaw**>(memAllocZero((static_cast<size_t>(w->cap) + 1) * sizeof(EdRaw*)));
        EdRaw* r = w->raws ? static_cast<EdRaw*>(memAlloc(sizeof(EdRaw) + len)) : nullptr;
        if (!r) {
          edReportNoMemory(w);
          return 0;
        }
        r->len = static_cast<int32_t>(len);
        // The count has 16 bits in the record, so it stops at 32767.
        r->lost = static_cast<int16_t>(lost > 0x7FFF ? 0x7FFF : lost);
        r->end = end;
        memcpy(r + 1, s, len);
        w->raws[at] = r;
      }
    } else {
      w->lostChanged += lost;  // new text here: what it cannot show goes out as "?"
    }
    ++at;
  }
  char q[512];
  if (cutLines) {
    snprintf(q, sizeof q, msgGetText(EDM_LONG_LINES, nullptr), static_cast<int>(cutChars), static_cast<int>(cutLines));
    // Answer 2 gives the reading up although the lines are already inserted; the result 0 tells
    // the caller that loading failed.
    if (askReplyDefault(q) == 2) return 0;
  } else if (overLines && w->p.ed_maxlen < ED_LINE_MAX) {
    snprintf(q, sizeof q, msgGetText(EDM_LONG_TYPED, nullptr), static_cast<int>(overChars),
             static_cast<int>(overLines), static_cast<int>(w->p.ed_maxlen));
    if (askReplyDefault(q) == 2) return 0;
  }
  return 1;
}
}  // namespace

// Appends line n as it goes to the file, without its line end. The answer is the kind of end the
// line was read with, or -1 when no bytes are kept and the writer has to choose.
int edLineBytes(const EdWork* w, int32_t n, std::string& out) {
  if (const EdRaw* r = edRawOf(w, n)) {
    out.append(edRawBytes(r), static_cast<size_t>(r->len));
    return r->end;
  }
  edEncodeText(w, edLineText(w, n), static_cast<size_t>(edLineLen(w, n)), out);
  return -1;
}

void edLinePrintable(const EdWork* w, int32_t n, std::string& out) {
  const char* t = edLineText(w, n);
  const int len = edLineLen(w, n);
  for (int i = 0; i < len; ++i) {
    if (w->nulMark && static_cast<unsigned char>(t[i]) == w->nulMark) out += "^@";
    else out += t[i];
  }
}

// Reads the file's lines in at the current line number; asks about lines cut
// at 255 characters or longer than the line length. 0 ends the reading as
// failed. The file's bytes decide its coding (UTF-8 only when all of it is);
// NUL bytes and a ^Z before the end are kept as text.
int edLoadFile(EdWork* w, FileRec* f, int own) {
  // The strings used in reading report lack of memory by an exception; it is turned into a message
  // and 0 here, as the other functions do it.
  try {
    std::string data;
    if (!edReadWhole(f, data)) {
      edShowErrorMsg(w, EDM_READ_FAILED);
      return 0;
    }
    return edLoadLines(w, data, own);
  } catch (const std::bad_alloc&) {
    edReportNoMemory(w);
    return 0;
  }
}

// ---------------------------------------------------------------------------
// The screen

int edDisplayCol(const EdWork* w, int pos) {
  // Turns a position in the line into a screen column, both from 1. With expansion on the two are
  // equal. Otherwise, at width 5, stops are columns 1, 6, 11: in "a", tab, "b" the "b" is position
  // 3, and the tab takes it from column 2 to 2 + 5 - 1 = 6.
  if (pos < 0 || edTabExpand()) return pos;
  int col = 1, tw = edTabWidth();
  const char* t = w->linebuf;
  for (int i = 0; i + 1 < pos; ++i) {
    if (t[i] == '\t') col += tw - ((col - 1) % tw);
    else ++col;
  }
  return col;
}

// The reverse of edDisplayCol. Past the end of the text each position counts as one column, unless
// stopAtEnd holds the result just behind the last character.
static int edPosOfColIn(const char* t, int col, int stopAtEnd) {
  if (edTabExpand()) return col;
  int c = 1, pos = 1, tw = edTabWidth();
  int len = static_cast<int>(strlen(t));
  while (c < col) {
    if (pos > len) {
      if (stopAtEnd) break;
      c++;
      pos++;
      continue;
    }
    int next = t[pos - 1] == '\t' ? c + tw - ((c - 1) % tw) : c + 1;
    // A column inside the gap of a tab gives the tab itself: with "a", tab, "b" and width 5,
    // column 4 is position 2.
    if (next > col) break;
    c = next;
    ++pos;
  }
  return pos;
}

int edPosOfCol(const EdWork* w, int col) { return edPosOfColIn(w->linebuf, col, 0); }

// The width of a whole text on the screen: the column after its last character, less one.
int edDisplayLen(const char* text) {
  if (edTabExpand()) return static_cast<int>(strlen(text));
  int col = 1, tw = edTabWidth();
  for (const char* p = text; *p; ++p) col += *p == '\t' ? tw - ((col - 1) % tw) : 1;
  return col - 1;
}

void edClearPromptRow() { scrClearRows(uiPromptRow(), uiPromptRow()); }

static int edViewOn(const EdWork* w) { return w->p.ed_viewcb != nullptr; }

// The piece of a line to show: tabs expanded (when the text keeps them) and
// cut to the window from the first visible column.
static void edShowPiece(const EdWork* w, const char* t, char* row, int width) {
  char pad = edPadChar(w);
  // Starts from a row of pads, so a line shorter than the window also erases what stood there
  // before. The caller's row needs width + 1 bytes.
  memset(row, pad, static_cast<size_t>(width));
  row[width] = 0;
  char expanded[ED_ROW_MAX + 1];
  if (!edTabExpand() && strchr(t, '\t')) {
    // Expanded from the start of the line and not from the first visible column, because each stop
    // depends on everything before it.
    int o = 0, tw = edTabWidth(), maxlen = w->p.ed_maxlen > 0 ? w->p.ed_maxlen : int{ED_LINE_MAX};
    for (const char* p = t; *p && o < maxlen && o < ED_ROW_MAX; ++p) {
      if (*p != '\t') {
        expanded[o++] = *p;
        continue;
      }
      int stop = (o / tw + 1) * tw;
      while (o < stop && o < maxlen && o < ED_ROW_MAX) expanded[o++] = pad;
    }
    expanded[o] = 0;
    t = expanded;
  }
  int len = static_cast<int>(strlen(t));
  for (int i = 0; i < width && w->firstcol - 1 + i < len; ++i) {
    const char c = t[w->firstcol - 1 + i];
    row[i] = w->nulMark && static_cast<unsigned char>(c) == w->nulMark ? static_cast<char>(ED_NUL_SHOWN) : c;
  }
}

// Draws n lines from first, skipping those outside the window, so callers may pass a range without
// clipping it. Numbers beyond the text are drawn as empty rows, which wipes lines that have moved
// up.
void edDrawLines(EdWork* w, int32_t first, int32_t n) {
  if (scrOutputOff) return;  // nothing would show
  char row[ED_ROW_MAX + 1];
  int width = w->width > int{ED_ROW_MAX} ? int{ED_ROW_MAX} : w->width;
  for (int32_t l = first; l < first + n; ++l) {
    int32_t off = l - w->firstline;
    if (off < 0) continue;
    if (off >= w->height) break;
    int attr = w->p.ed_attr;
    if (w->blockfirst) {
      // The block may have been marked upwards, so its two ends are put in order first.
      int32_t lo = w->blockfirst < w->blocklast ? w->blockfirst : w->blocklast;
      int32_t hi = w->blockfirst < w->blocklast ? w->blocklast : w->blockfirst;
      if (l >= lo && l <= hi) attr = edBlockAttrOf(w);
    }
    if (l >= 1 && l <= w->nlines) edShowPiece(w, edLineText(w, l), row, width);
    else {
      memset(row, edPadChar(w), static_cast<size_t>(width));
      row[width] = 0;
    }
    // The selection of the modern look, as a highlighted range of this row.
    const int32_t* s = w->p.ed_sel;
    if (s[2] >= 0 && l >= s[2] && l <= s[3]) {
      // The selection is held in window columns from 0: the first row starts at s[0], the last
      // ends before s[1], and rows between are covered to the full width.
      int from = l == s[2] ? s[0] : 0, to = l == s[3] ? s[1] : width;
      gioSelStart = from;
      gioSelEnd = to;
    }
    scrPutString(row, attr, w->p.ed_row + off, w->p.ed_col);
    // The range must not outlast this row, or later output would be highlighted as well.
    gioSelStart = gioSelEnd = 0;
  }
}

void edRedraw(EdWork* w) {
  // The cells under the scroll bars inside the frame are cleared with the text.
  CellRect r = {w->p.ed_row, w->p.ed_col, static_cast<int16_t>(w->p.ed_row2 + w->barrows),
                static_cast<int16_t>(w->p.ed_col2 + w->barcols)};
  scrScrollUp(0, &r, w->p.ed_attr);
  edDrawLines(w, w->firstline, w->height);
}

void edPlaceCursor(EdWork* w) {
  int col = w->curcol;
  // The cursor may stand one place behind a full line; it is then shown in the last column of the
  // window.
  if (col >= w->width) col = w->width - 1;
  int row = w->p.ed_row + w->currow, c = w->p.ed_col + col;
  // Row in the high byte, column in the low byte.
  scrCursorPos = static_cast<uint16_t>((row & 0xFF) << 8 | (c & 0xFF));
  scrCursorPlace(0);
  if (gioModernLook && w->linebuf) {
    int from = w->firstcol - 1, len = static_cast<int>(strlen(w->linebuf));
    gioCaretAtChar(from < len ? w->linebuf + from : "", w->p.ed_col, col, row);
  }
}

void edStatusLine(EdWork* w) {
  if (!w->p.ed_statusrow || scrOutputOff) return;
  int row = w->p.ed_statusrow;
  char text[320];
  // A result waiting in evalresult takes the place of the file name until it is cleared.
  if (w->evalresult) {
    snprintf(text, sizeof text, msgGetText(EDM_RESULT, nullptr), w->evalresult);
    scrClearRows(row, row);
    scrPutString(text, uiColour(ROLE_STANDARD), row, 1);
  } else if (w->path) {
    char name[FILE_PATH_MAX];
    snprintf(text, sizeof text, "%s %s ", msgGetText(EDM_FILE_LABEL, nullptr), fileGetName(name, w->file));
    scrClearRows(row, row);
    scrPutString(text, uiColour(ROLE_BACKGROUND), row, 1);
  }
  int vl = edViewOn(w) ? w->p.ed_vline0 : 0, vc = edViewOn(w) ? w->p.ed_vcol0 : 0;
  snprintf(text, sizeof text, " Line: %-6d   Column: %-3d   Insert: %-3s", static_cast<int>(w->line) + vl,
           edDisplayCol(w, w->cur) + vc, edInsertWord(edInsertOn()));
  // Set against the right edge: a text of 50 characters on 80 columns starts at column 31.
  int col = scrScreenCols - static_cast<int>(strlen(text)) + 1;
  scrPutString(text, uiColour(ROLE_BACKGROUND), row, col < 1 ? 1 : col);
  edPlaceCursor(w);
}

void edRepaint(EdWork* w) {
  edStatusLine(w);
  if (!w->p.ed_interactive || !edRow) return;
  // The page asked for differs from the one shown after F2; otherwise the row is drawn again as it
  // is.
  if (edRowPage != edButtonPage) {
    mbtnBarNextPage();
    edRowPage = edButtonPage;
  } else {
    mbtnBarRedraw();
  }
  edPlaceCursor(w);
}

// ---- View mode: the text is a window inside a view the caller draws. The
// view shows ed_vrows x ed_vcols cells of an area of ed_vlines x ed_vwidth
// from its scroll position (ed_vline, ed_vcol); the text starts at area line
// ed_vline0, column ed_vcol0.

// Moves the scroll position (by dline, dcol, or, with follow, as far as
// brings the cursor into the view) and derives the text window from it.
static void edViewPlace(EdWork* w, int dline, int dcol, int follow) {
  EdParams& p = w->p;
  if (!follow) {
    if (dline > 0) {
      int lim = p.ed_vline0 + w->nlines - p.ed_vrows;
      if (lim < p.ed_vline) lim = p.ed_vline;
      if (p.ed_vline + dline > lim) dline = lim - p.ed_vline;
    } else if (dline < 0) {
      int lim = p.ed_vline0 < p.ed_vline ? p.ed_vline0 : p.ed_vline;
      if (p.ed_vline + dline < lim) dline = lim - p.ed_vline;
    }
    if (dcol > 0) {
      // Columns count from 1: an area of 80 in a view of 60 scrolls to 21 at most, showing 21 to
      // 80.
      int lim = p.ed_vwidth - p.ed_vcols + 1;
      if (lim < p.ed_vcol) lim = p.ed_vcol;
      if (p.ed_vcol + dcol > lim) dcol = lim - p.ed_vcol;
    } else if (dcol < 0) {
      int lim = p.ed_vcol0 < p.ed_vcol ? p.ed_vcol0 : p.ed_vcol;
      if (p.ed_vcol + dcol < lim) dcol = lim - p.ed_vcol;
    }
    p.ed_vline = static_cast<int16_t>(p.ed_vline + dline);
    p.ed_vcol = static_cast<int16_t>(p.ed_vcol + dcol);
  } else {
    // The cursor's place in the area; the view then moves by the least that brings it inside, line
    // and column separately.
    int al = p.ed_vline0 + w->line - 1, ac = p.ed_vcol0 + edDisplayCol(w, w->cur) - 1;
    if (al < p.ed_vline) p.ed_vline = static_cast<int16_t>(al);
    else if (al > p.ed_vline + p.ed_vrows - 1) p.ed_vline = static_cast<int16_t>(al - p.ed_vrows + 1);
    if (ac < p.ed_vcol) p.ed_vcol = static_cast<int16_t>(ac);
    else if (ac > p.ed_vcol + p.ed_vcols - 1) p.ed_vcol = static_cast<int16_t>(ac - p.ed_vcols + 1);
  }
  int top = p.ed_vline0 - p.ed_vline, left = p.ed_vcol0 - p.ed_vcol;
  w->firstline = top < 0 ? 1 - top : 1;
  w->firstcol = static_cast<int16_t>(left < 0 ? 1 - left : 1);
  p.ed_row = static_cast<int16_t>(p.ed_vtop + (top > 0 ? top : 0));
  p.ed_col = static_cast<int16_t>(p.ed_vleft + (left > 0 ? left : 0));
  int areaRow = p.ed_vtop + p.ed_vlines - p.ed_vline, viewRow = p.ed_vtop + p.ed_vrows - 1;
  int areaCol = p.ed_vleft + p.ed_vwidth - p.ed_vcol, viewCol = p.ed_vleft + p.ed_vcols - 1;
  p.ed_row2 = static_cast<int16_t>(areaRow < viewRow ? areaRow : viewRow);
  p.ed_col2 = static_cast<int16_t>(areaCol < viewCol ? areaCol : viewCol);
}

// The window's size and the cursor's place in it follow from the scroll position, so they are
// worked out again after each move.
static void edViewScroll(EdWork* w, int dline, int dcol, int follow) {
  edViewPlace(w, dline, dcol, follow);
  w->width = static_cast<int16_t>(w->p.ed_col2 - w->p.ed_col + 1);
  w->height = static_cast<int16_t>(w->p.ed_row2 - w->p.ed_row + 1);
  w->currow = static_cast<int16_t>(w->line - w->firstline);
  w->curcol = static_cast<int16_t>(edDisplayCol(w, w->cur) - w->firstcol);
}

// Scrolls the view; when it moved (or with force) the caller's callback
// draws the view again and the text window is cleared for the text.
static void edViewRedraw(EdWork* w, int dline, int dcol, int follow, int force) {
  EdParams& p = w->p;
  int16_t oldl = p.ed_vline, oldc = p.ed_vcol;
  edViewScroll(w, dline, dcol, follow);
  // Nothing is drawn when the position stayed the same, which spares the caller's callback;
  // edStart forces the first drawing.
  if (!force && oldl == p.ed_vline && oldc == p.ed_vcol) return;
  CellRect view = {p.ed_vtop, p.ed_vleft, static_cast<int16_t>(p.ed_vtop + p.ed_vrows - 1),
                   static_cast<int16_t>(p.ed_vleft + p.ed_vcols - 1)};
  scrScrollUp(0, &view, uiColour(ROLE_STANDARD));
  p.ed_viewcb(w, 0, 0, p.ed_vrows - 1, p.ed_vcols - 1);
  // The callback fills the whole view, so the text's part is cleared afterwards. The lines
  // themselves are left to the caller's edRedraw.
  if (w->width > 0 && w->height > 0) {
    CellRect text = {p.ed_row, p.ed_col, p.ed_row2, p.ed_col2};
    scrScrollUp(0, &text, p.ed_attr);
  }
}

// The one place that moves the cursor with its scrolling. Line -1 means the last line and position
// -1 the end of the text; with keepcol the position is ignored and the wanted column used. It
// stores the line left behind before loading the new one.
void edSetCursor(EdWork* w, int32_t line, int pos, int page, int keepcol) {
  if (line == -1) line = w->nlines;
  if (w->p.ed_maxlines > 0 && line > w->p.ed_maxlines) line = w->p.ed_maxlines;
  if (line < 1) line = 1;
  if (line > w->nlines) {
    // Going past the last line adds an empty one only when the current key is Enter; edEnter
    // counts on this. Any other key stops at the last line.
    if (keyCurrent == EK_ENTER && w->lines) {
      edStoreLine(w);
      if (edInsertLine(w, "", w->nlines + 1)) line = w->nlines;
      else line = w->nlines;
    } else {
      line = w->nlines;
    }
  }
  int32_t oldline = w->line;
  if (line != w->line) {
    edStoreLine(w);
    edLoadLine(w, line);
  }
  int len = edTextLen(w);
  int maxlen = w->p.ed_maxlen;
  if (keepcol) {
    // The wanted column outlives short lines: from column 20 through a line of 5 characters the
    // cursor stands at 6, and on the next long line at 20 again.
    pos = edPosOfCol(w, w->wantcol);
    if (pos > len + 1) pos = len + 1;
  } else if (pos == -1) {
    pos = len + 1;
  } else {
    if (pos < 1) pos = 1;
    if (pos > maxlen + 1) pos = maxlen + 1;
  }
  w->cur = static_cast<int16_t>(pos);
  int redraw = 0;
  int32_t oldfirst = w->firstline;
  if (edViewOn(w)) {
    int col = edDisplayCol(w, pos);
    // In a view the caller's drawing scrolls along with the text, so leaving the window goes
    // through the view and not through the scrolling below.
    if (line < w->firstline || line >= w->firstline + w->height || col < w->firstcol ||
        col >= w->firstcol + w->width) {
      edViewRedraw(w, 0, 0, 1, 0);
      edRedraw(w);
    }
    w->currow = static_cast<int16_t>(line - w->firstline);
    w->curcol = static_cast<int16_t>(col - w->firstcol);
    edPlaceCursor(w);
    if (!keepcol) w->wantcol = static_cast<int16_t>(col);
    return;
  }
  if (line < w->firstline || line >= w->firstline + w->height) {
    int32_t first = w->firstline + (line - oldline);
    // With page set the window stays full at the end: 100 lines in 20 rows begin no later than 81.
    int32_t most = page ? w->nlines - w->height + 1 : w->nlines;
    if (first > most) first = most;
    if (first > line) first = line;
    if (first < line - w->height + 1) first = line - w->height + 1;
    if (first < 1) first = 1;
    w->firstline = first;
  }
  int col = edDisplayCol(w, pos);
  if (col < w->firstcol || col >= w->firstcol + w->width) {
    int first;
    // The minimal setting brings the column just to the edge; otherwise it lands in the middle. At
    // width 78, column 79 gives a first column of 2 or of 40.
    if (sysPrefEdScrollMinimal) first = col < w->firstcol ? col : col - w->width + 1;
    else first = col - (w->width >> 1);
    if (first > maxlen + 1 - w->width) first = maxlen + 1 - w->width;
    if (first < 1) first = 1;
    if (first != w->firstcol) {
      w->firstcol = static_cast<int16_t>(first);
      redraw = 1;
    }
  }
  int32_t moved = w->firstline - oldfirst;
  if (redraw) {
    edRedraw(w);
  } else if (moved) {
    int32_t dist = moved < 0 ? -moved : moved;
    // Within one window height the cells are scrolled and just the rows that came into view are
    // drawn; a longer jump draws everything.
    if (dist < w->height) {
      CellRect r = {w->p.ed_row, w->p.ed_col, w->p.ed_row2, w->p.ed_col2};
      scrScroll(moved > 0 ? 2 : 3, static_cast<int>(dist), &r, w->p.ed_attr);
      if (moved > 0) edDrawLines(w, w->firstline + w->height - dist, dist);
      else edDrawLines(w, w->firstline, dist);
    } else {
      edRedraw(w);
    }
    redraw = 1;
  }
  // A step of one line can change whether the line left behind lies in the block, so its colour is
  // renewed; the key loop draws the current line.
  if (!redraw && w->blockfirst && oldline != line && (line - oldline == 1 || oldline - line == 1))
    edDrawLines(w, oldline, 1);
  w->currow = static_cast<int16_t>(line - w->firstline);
  w->curcol = static_cast<int16_t>(col - w->firstcol);
  edPlaceCursor(w);
  // Moves that keep the column must not change the wanted one, or a short line would shorten it
  // for good.
  if (!keepcol) w->wantcol = static_cast<int16_t>(col);
}

// Moves the window and takes the cursor along only as far as it must go to stay visible.
void edScrollBy(EdWork* w, int32_t dlines, int dcols) {
  if (edViewOn(w)) {
    edStoreLine(w);
    edViewRedraw(w, dlines, dcols, 0, 0);
    int32_t line = w->line;
    if (line < w->firstline) line = w->firstline;
    if (line > w->firstline + w->height - 1) line = w->firstline + w->height - 1;
    if (line > w->nlines) line = w->nlines;
    if (line < 1) line = 1;
    if (line != w->line) edLoadLine(w, line);
    edRedraw(w);
    edSetCursor(w, line, w->cur, 0, 0);
    return;
  }
  // At the first line or column a move further back is dropped, so that repeated scroll events do
  // not redraw for nothing.
  if (w->firstline <= 1 && dlines < 0) dlines = 0;
  if (w->firstcol <= 1 && dcols < 0) dcols = 0;
  if (!dlines && !dcols) return;
  edStoreLine(w);
  int32_t first = w->firstline + dlines;
  // The last line stops at the bottom row. For a text shorter than the window this limit is below
  // 1, and the next test puts it back to 1.
  if (first > w->nlines - w->height + 1) first = w->nlines - w->height + 1;
  if (first < 1) first = 1;
  int fc = w->firstcol + dcols;
  if (fc > w->p.ed_maxlen - w->width + 1) fc = w->p.ed_maxlen - w->width + 1;
  if (fc < 1) fc = 1;
  w->firstline = first;
  w->firstcol = static_cast<int16_t>(fc);
  int32_t line = w->line;
  if (line < first) line = first;
  if (line > first + w->height - 1) line = first + w->height - 1;
  if (line > w->nlines) line = w->nlines;
  int col = edDisplayCol(w, w->cur);
  if (col < fc) col = fc;
  if (col > fc + w->width - 1) col = fc + w->width - 1;
  // A marked block follows the cursor when scrolling drags it to another line.
  if (w->blockfirst && line != w->line) w->blocklast = line;
  edLoadLine(w, line);
  w->cur = static_cast<int16_t>(edPosOfCol(w, col));
  // The column may have been pushed by the window's edge, so that becomes the wanted one.
  if (col != w->wantcol) w->wantcol = static_cast<int16_t>(col);
  edRedraw(w);
  w->currow = static_cast<int16_t>(line - first);
  w->curcol = static_cast<int16_t>(edDisplayCol(w, w->cur) - fc);
  edPlaceCursor(w);
}

// ---------------------------------------------------------------------------
// Keys

namespace {
// Nonzero while the pointer is held by this editor; pointer moves are followed only then.
int edMouseToken;
// Where the selection began: a window column from 0 and a line number. A line of -1 means there is
// no anchor.
int edSelAnchorCol = -1, edSelAnchorLine = -1;
// Tells edSelBookkeeping that the last key extends or keeps the selection. The key loop clears it
// after each key read.
int edExtendMark;
int edLastMouse;
int edPasteWas;

void edMoveToCol(EdWork* w, int32_t line, int col) {
  // Done in two steps because tabs and length belong to the target line: the first call loads it,
  // the second turns the column into a position there.
  edSetCursor(w, line, w->cur, 0, 1);
  w->wantcol = static_cast<int16_t>(col);
  edSetCursor(w, line, 0, 0, 1);
}

int edInWindowArea(const EdWork* w, const GioEvent& e) {
  // One row above and one below count as inside, so a drag there leads to a line just outside the
  // window and scrolls it.
  return e.col >= w->p.ed_col && e.col <= w->p.ed_col2 && e.row >= w->p.ed_row - 1 && e.row <= w->p.ed_row2 + 1;
}

}  // namespace

// Answers 1 when the key was used up and 0 when the key loop should offer it to the commands and
// the editing keys.
int edMoveKey(EdWork* w, int k) {
  int32_t last = w->firstline + w->height - 1;
  if (last > w->nlines) last = w->nlines;
  int tw = edTabWidth();
  int big = k == EK_HOME || k == EK_END || k == EK_PGUP || k == EK_PGDN || k == EK_CTRL_HOME || k == EK_CTRL_END;
  switch (k) {
    case EK_UP: if (w->line > 1) edSetCursor(w, w->line - 1, 0, 0, 1); break;
    case EK_DOWN: if (w->line < w->nlines) edSetCursor(w, w->line + 1, 0, 0, 1); break;
    case EK_LEFT:
      // At the left edge Left goes to the end of the line before, as Right behind the text goes to
      // the start of the next one.
      if (edDisplayCol(w, w->cur) > 1) edSetCursor(w, w->line, w->cur - 1, 0, 0);
      else if (w->line > 1) edSetCursor(w, w->line - 1, -1, 0, 0);
      break;
    case EK_RIGHT:
      if (w->cur <= edTextLen(w)) edSetCursor(w, w->line, w->cur + 1, 0, 0);
      else if (w->line < w->nlines) edSetCursor(w, w->line + 1, 1, 0, 0);
      break;
    case EK_HOME: edSetCursor(w, w->firstline, 1, 0, 0); break;
    case EK_END: edSetCursor(w, last, 1, 0, 0); break;
    case EK_PGUP: edSetCursor(w, w->line - w->height < 1 ? 1 : w->line - w->height, 0, 0, 1); break;
    case EK_PGDN: edSetCursor(w, w->line + w->height, 0, 0, 1); break;
    case EK_CTRL_LEFT: edSetCursor(w, w->line, 1, 0, 0); break;
    case EK_CTRL_RIGHT: edSetCursor(w, w->line, -1, 0, 0); break;
    case EK_CTRL_HOME: edSetCursor(w, 1, 1, 0, 0); break;
    case EK_CTRL_END: edSetCursor(w, -1, -1, 1, 0); break;
    case EK_TAB: {
      int p = w->cur;
      if (edTabExpand()) {
        // The next position after a multiple of the width: with width 5, position 3 goes to 3 + 5
        // - 3 + 1 = 6, 5 also to 6, and 6 to 11.
        int to = p % tw ? p + tw - (p % tw) + 1 : p + 1;
        edSetCursor(w, w->line, to, 0, 0);
        break;
      }
      return 0;  // typed or moved by the editing keys
    }
    case EK_SHIFT_TAB: {
      int c = edDisplayCol(w, w->cur), to;
      if (c <= tw - 1) to = 1;
      else to = c - (c % tw) - ((c % tw) <= 1 ? tw : 0) + 1;
      if (to < 1) to = 1;
      edSetCursor(w, w->line, edPosOfCol(w, to), 0, 0);
      break;
    }
    default: {
      const GioEvent& e = keyEvent;
      if (k == 0xF200 || k == 0xF208) {
        if (!edInWindowArea(w, e)) return 0;
        if (!edMouseToken) edMouseToken = gioMouseGrab();
      }
      if (k == 0xF200 || k == 0xF208 || k == 0xF210 || k == 0xF21F) {
        // Without the grab, outside the text or with a block marked, the cursor stays. The first
        // two codes are still used up, the other two passed on.
        if (!edMouseToken || !edInWindowArea(w, e) || w->blockfirst) return k == 0xF210 || k == 0xF21F ? 0 : 1;
        int32_t line = w->firstline + e.row - w->p.ed_row;
        if (line > w->nlines) line = w->nlines;
        if (line < 1) line = 1;
        edMoveToCol(w, line, w->firstcol + e.col - w->p.ed_col);
        return 1;
      }
      if (k == 0xF204 || k == 0xF20C) {
        if (edMouseToken) gioMouseRelease(edMouseToken);
        edMouseToken = 0;
        return 1;
      }
      if (k >= 0xF201 && k <= 0xF213) return 1;
      switch (k) {
        case 0xF220: edScrollBy(w, 0, -1); return 1;
        case 0xF221: edScrollBy(w, 0, 1); return 1;
        case 0xF222: edScrollBy(w, -1, 0); return 1;
        case 0xF223: edScrollBy(w, 1, 0); return 1;
        case 0xF224: edScrollBy(w, 0, -tw); return 1;
        case 0xF225: edScrollBy(w, 0, tw); return 1;
        case 0xF226: edScrollBy(w, -w->height, 0); return 1;
        case 0xF227: edScrollBy(w, w->height, 0); return 1;
        case 0xF228:
        case 0xF229:
          // The track position counts from 0 and the first column from 1; the difference is the
          // distance to scroll.
          if (w->sbH) edScrollBy(w, 0, sbGetTrackPos(w->sbH) + 1 - w->firstcol);
          return 1;
        case 0xF22A:
        case 0xF22B:
          if (w->sbV) edScrollBy(w, sbGetTrackPos(w->sbV) + 1 - w->firstline, 0);
          return 1;
        default: return 0;
      }
    }
  }
  // edSetCursor renews just a neighbouring line's block colour, so after a long jump the whole
  // window is drawn.
  if (big && w->blockfirst) edRedraw(w);
  return 1;
}

namespace {

// ---- the selection of the modern look

int edSelOn(const EdWork* w) { return w->p.ed_sel[2] >= 0; }

// The range is remembered and the selection emptied before drawing, so the lines come out without
// the highlight.
void edSelClear(EdWork* w) {
  if (!edSelOn(w)) return;
  int32_t a = w->p.ed_sel[2], b = w->p.ed_sel[3];
  for (int i = 0; i < 4; ++i) w->p.ed_sel[i] = -1;
  edDrawLines(w, a, b - a + 1);
}

// From the selection's last line up to its first, the selected characters go;
// a removal that reaches a line's end joins the next line on.
int edSelDelete(EdWork* w) {
  if (!edSelOn(w)) return 0;
  int32_t* s = w->p.ed_sel;
  // Window columns become display columns by adding the first visible column; edPosOfCol turns
  // them into positions for each line. The end is exclusive.
  int sc = s[0] + w->firstcol, ec = s[1] + w->firstcol;
  int32_t sl = s[2], el = s[3];
  // An empty selection answers 0, so Backspace and Del go on to remove a character.
  if (sl == el && sc == ec) {
    edSelClear(w);
    return 0;
  }
  edStoreLine(w);
  for (int32_t l = el; l >= sl; --l) {
    edLoadLine(w, l);
    int len = edTextLen(w);
    int from = l == sl ? edPosOfCol(w, sc) : 1;
    int to = l == el ? edPosOfCol(w, ec) : len + 1;
    if (from > len + 1) from = len + 1;
    if (to > len + 1) to = len + 1;
    w->linebuf[len] = 0;
    if (to > from) {
      memmove(w->linebuf + from - 1, w->linebuf + to - 1, static_cast<size_t>(len - to + 2));
      w->nchars -= to - from;
    }
    int joins = l < el && to >= len + 1;
    if (joins && l + 1 <= w->nlines) {
      const char* next = w->lines[l + 1] ? w->lines[l + 1] : "";
      size_t have = strlen(w->linebuf), room = static_cast<size_t>(w->bufsize - 1) - have;
      strncat(w->linebuf, next, room);
      // The text goes on in this line, so its lost characters must be counted before the line is
      // removed.
      edRawDrop(w, l + 1);
      edRemoveLine(w, l + 1);
    }
    edPadLine(w);
    edStoreLine(w);
  }
  w->changed = 1;
  w->line = 0;
  for (int i = 0; i < 4; ++i) s[i] = -1;
  edLoadLine(w, sl);
  edRedraw(w);
  edSetCursor(w, sl, edPosOfCol(w, sc), 0, 0);
  return 1;
}

void edSelCopy(EdWork* w) {
  if (!edSelOn(w)) return;
  const int32_t* s = w->p.ed_sel;
  size_t cap = 1;
  for (int32_t l = s[2]; l <= s[3]; ++l) cap += static_cast<size_t>(edLineLen(w, l)) * 8 + 2;
  char* out = static_cast<char*>(memAlloc(cap));
  if (!out) return;
  size_t at = 0;
  char row[ED_ROW_MAX + 1];
  for (int32_t l = s[2]; l <= s[3]; ++l) {
    int16_t width = 255;
    EdWork tmp = *w;
    tmp.width = width;
    // The copy is made from the row as shown, with tabs expanded and starting at the first visible
    // column, so the selection's window columns index it directly.
    edShowPiece(&tmp, edLineText(w, l), row, ED_LINE_MAX);
    int n = static_cast<int>(strlen(row));
    char pad = edPadChar(w);
    while (n > 0 && (row[n - 1] == pad || row[n - 1] == ' ')) --n;
    int from = l == s[2] ? s[0] : 0, to = l == s[3] ? s[1] : n;
    if (to > n) to = n;
    if (from < to) {
      memcpy(out + at, row + from, static_cast<size_t>(to - from));
      at += static_cast<size_t>(to - from);
    }
    // Lines are separated by CR LF, with none after the last, so a selection within one line
    // carries no line end.
    if (l < s[3]) {
      out[at++] = '\r';
      out[at++] = '\n';
    }
  }
  out[at] = 0;
  gioClipPutText(out);
  memFree(&out);
  edSetCursor(w, w->line, w->cur, 0, 0);
  edRedraw(w);
}

// Before each key: the selection follows the anchor and the cursor while the
// extend mark is set; otherwise it goes (unless the pointer only moved).
void edSelBookkeeping(EdWork* w, int k) {
  int mouse = k == 0xF200 || k == 0xF204 || k == 0xF208 || k == 0xF20C || k == 0xF210 || k == 0xF21F;
  if (mouse) {
    // A pointer event starts a new selection when there is none or when the last pointer event was
    // a release; otherwise the old anchor stays and the selection grows.
    if (!edSelOn(w) || edLastMouse == 0xF204 || edLastMouse == 0xF20C) {
      edSelClear(w);
      edSelAnchorCol = w->curcol;
      edSelAnchorLine = w->line;
    }
    edLastMouse = k;
    edExtendMark = 1;
  }
  int32_t* s = w->p.ed_sel;
  int32_t oldA = s[2], oldB = s[3];
  if (edExtendMark && edSelAnchorLine > 0) {
    // The start must not lie behind the end, so anchor and cursor change places when the cursor is
    // before the anchor.
    int before = w->line < edSelAnchorLine || (w->line == edSelAnchorLine && w->curcol < edSelAnchorCol);
    if (before) {
      s[0] = w->curcol, s[2] = w->line, s[1] = edSelAnchorCol, s[3] = edSelAnchorLine;
    } else {
      s[0] = edSelAnchorCol, s[2] = edSelAnchorLine, s[1] = w->curcol, s[3] = w->line;
    }
  } else if (k != 0xF21C && edSelOn(w)) {
    for (int i = 0; i < 4; ++i) s[i] = -1;
    edSelAnchorLine = -1;
  }
  int pasting = keyPasteActive();
  if (edPasteWas && !pasting) {
    edRedraw(w);
  } else if (oldA != s[2] || oldB != s[3] || edExtendMark) {
    // Covers the old and the new selection together, so that lines leaving it lose their
    // highlight. A start of -1 means there is none, and with none on either side nothing is drawn.
    int32_t lo = oldA < 0 ? s[2] : (s[2] < 0 ? oldA : (oldA < s[2] ? oldA : s[2]));
    int32_t hi = oldB > s[3] ? oldB : s[3];
    if (lo > 0 && hi >= lo) edDrawLines(w, lo, hi - lo + 1);
  }
  edPasteWas = pasting;
}

// A hook's text at the cursor; a "~" in it makes lines before the current one.
void edInsertText(EdWork* w, const char* text) {
  size_t n = strlen(text);
  if (!n) return;
  long bytes = 0;
  // The limit is the caller's buffer: every line counts with its "~", and one byte is left for the
  // NUL, as edJoinCaller lays the text out.
  if (w->p.ed_bufsize > 0) {
    for (int32_t l = 1; l <= w->nlines; ++l) bytes += edLineLen(w, l) + 1;
    if (bytes + static_cast<long>(n) > w->p.ed_bufsize - 1L) {
      edShowErrorMsg(w, EDM_NO_ROOM);
      return;
    }
  }
  w->changed = 1;
  if (strchr(text, '~')) {
    edStoreLine(w);
    int32_t line = w->line, before = w->nlines;
    // Splitting after line - 1 puts the new lines in front of the current one, which is then
    // loaded under its number plus the lines added.
    if (!edSplitText(w, text, line - 1)) edReportNoMemory(w);
    int32_t added = w->nlines - before;
    w->line = 0;
    edLoadLine(w, line + added);
    edRedraw(w);
    edSetCursor(w, w->line, w->cur, 0, 0);
    return;
  }
  int len = edTextLen(w);
  int at = w->cur - 1;
  // The whole line must still fit: a tail pushed past the line length would be lost.
  if (at + static_cast<int>(n) > w->p.ed_maxlen || len + static_cast<int>(n) > w->p.ed_maxlen) {
    edShowErrorMsg(w, EDM_NO_ROOM);
    return;
  }
  w->linebuf[len] = 0;
  // The cursor may stand behind the text; the gap is filled with pads first, so the new text
  // starts where the cursor is.
  if (at > len) {
    memset(w->linebuf + len, edPadChar(w), static_cast<size_t>(at - len));
    w->linebuf[at] = 0;
    len = at;
  }
  memmove(w->linebuf + at + n, w->linebuf + at, static_cast<size_t>(len - at) + 1);
  memcpy(w->linebuf + at, text, n);
  w->nchars += static_cast<int32_t>(n);
  edPadLine(w);
  edDrawLines(w, w->line, 1);
  edSetCursor(w, w->line, w->cur + static_cast<int>(n), 0, 0);
}

long edTextBytes(const EdWork* w) {
  long n = 0;
  for (int32_t l = 1; l <= w->nlines; ++l) n += edLineLen(w, l) + 1;
  return n;
}

// With ed_bufsize 100 the lines and their separators may take 99 bytes; 0 sets no limit.
int edRoom(const EdWork* w, int n) { return w->p.ed_bufsize <= 0 || edTextBytes(w) + n <= w->p.ed_bufsize - 1L; }

int edColAfterTyping(const EdWork* w, int pos, int key) {
  if (edTabExpand()) return pos;
  int c = edDisplayCol(w, pos);
  if (key == '\t') {
    int tw = edTabWidth();
    return c + tw - ((c - 1) % tw);
  }
  return c + 1;
}

// Types one character at the cursor. All the limits are tested before the buffer is touched, so a
// refused key leaves the line as it was.
void edTypeChar(EdWork* w, int ch) {
  int maxlen = w->p.ed_maxlen;
  int len = edTextLen(w);
  int lastFree = len < maxlen;
  int at = w->cur - 1;
  // Refused when the column would pass the line length, when inserting would push out the last
  // character, or when the text would grow beyond the caller's buffer. Overwriting inside the text
  // needs no new room.
  if (edColAfterTyping(w, w->cur, ch) > maxlen + (edTabExpand() ? 0 : 1) || w->cur > maxlen ||
      (!edInsertOn() ? 0 : !lastFree) || ((edInsertOn() || at >= len) && !edRoom(w, 1))) {
    noiseError();
    return;
  }
  w->linebuf[len] = 0;
  if (at > len) {
    memset(w->linebuf + len, edPadChar(w), static_cast<size_t>(at - len));
    w->linebuf[at] = 0;
    len = at;
  }
  // Behind the text a character is added in either mode; only overwriting inside it leaves the
  // count alone.
  if (edInsertOn() || at >= len) {
    memmove(w->linebuf + at + 1, w->linebuf + at, static_cast<size_t>(len - at) + 1);
    ++w->nchars;
  }
  w->linebuf[at] = static_cast<char>(ch);
  w->changed = 1;
  edPadLine(w);
  edDrawLines(w, w->line, 1);
  edSetCursor(w, w->line, w->cur + 1, 0, 0);
}

void edEnter(EdWork* w) {
  int max = w->p.ed_maxlines;
  if (edInsertOn()) {
    // At the line limit an empty last line gives way to the one about to be made.
    if (max > 0 && w->nlines >= max && w->line != w->nlines && edLineLen(w, w->nlines) == 0)
      edRemoveLine(w, w->nlines);
    if ((max > 0 && w->nlines >= max) || !edRoom(w, 1)) {
      noiseError();
      return;
    }
    int len = edTextLen(w);
    int at = w->cur - 1;
    if (at > len) at = len;
    w->linebuf[len] = 0;
    // The tail is stored as a new line before the current line is cut, so a failure here loses no
    // text.
    if (!edInsertLine(w, w->linebuf + at, w->line + 1)) return;
    w->linebuf[at] = 0;
    w->changed = 1;
    edPadLine(w);
    edStoreLine(w);
    // Every line below has moved down, so the window is drawn from the current line to its bottom.
    edDrawLines(w, w->line, w->firstline + w->height - w->line);
  } else if (w->line >= w->nlines && ((max > 0 && w->nlines >= max) || !edRoom(w, 1))) {
    noiseError();
    return;
  }
  edSetCursor(w, w->line + 1, 1, 0, 0);  // the cursor placing adds a line after the last for Enter
}

// Removes the character at offset at of the line (when there is one) and
// redraws the line.
void edRemoveChar(EdWork* w, int at) {
  int len = edTextLen(w);
  if (at < len) {
    w->linebuf[len] = 0;
    // The length moved includes the NUL at len.
    memmove(w->linebuf + at, w->linebuf + at + 1, static_cast<size_t>(len - at));
    --w->nchars;
    w->changed = 1;
    edPadLine(w);
  }
  edDrawLines(w, w->line, 1);
}

void edBackspace(EdWork* w) {
  if (w->cur <= 1) {
    noiseError();
    return;
  }
  // Behind the text there is nothing to remove, and the key just moves the cursor back.
  edRemoveChar(w, w->cur - 2);
  edSetCursor(w, w->line, w->cur - 1, 0, 0);
}

// Removes the character at the cursor; with only blanks after it, joins the
// next line there (as much of it as the line length leaves room for).
void edDelete(EdWork* w) {
  int len = edTextLen(w);
  int at = w->cur - 1;
  if (w->cur > w->p.ed_maxlen) {
    noiseError();
    return;
  }
  int blanksOnly = 1;
  for (int i = at; i < len; ++i)
    if (w->linebuf[i] != ' ' && w->linebuf[i] != edPadChar(w)) blanksOnly = 0;
  if (!blanksOnly) {
    edRemoveChar(w, at);
    return;
  }
  if (w->line >= w->nlines || !w->lines) return;
  int32_t next = w->line + 1;
  const char* t = w->lines[next] ? w->lines[next] : "";
  size_t n = strlen(t);
  // What the line can still take from the cursor on: at length 80 with the cursor at 71 that is
  // 10, so of a next line of 25 characters 10 are joined and 15 stay there.
  size_t room = static_cast<size_t>(w->p.ed_maxlen - at);
  size_t take = n < room ? n : room;
  // The remainder is copied before anything changes, so without memory both lines stay whole.
  char* rest = take < n ? memStrDup(t + take) : nullptr;
  if (take < n && !rest) {
    edReportNoMemory(w);
    return;
  }
  w->linebuf[len] = 0;
  if (at > len) memset(w->linebuf + len, edPadChar(w), static_cast<size_t>(at - len));
  memcpy(w->linebuf + at, t, take);
  w->linebuf[at + take] = 0;
  edRawDrop(w, next);  // its text goes on as part of this line
  if (take == n) {
    edRemoveLine(w, next);
  } else {
    memFree(&w->lines[next]);
    w->lines[next] = rest;
  }
  w->changed = 1;
  edPadLine(w);
  edStoreLine(w);
  edRedraw(w);
  edPlaceCursor(w);
}

// Removes the current line. With keep, as for F8, its text replaces the one in w->deleted; Ctrl-Y
// leaves that copy alone.
void edDeleteLine(EdWork* w, int keep) {
  int len = edTextLen(w);
  if (w->line >= w->nlines && len == 0) {
    noiseError();
    return;
  }
  w->changed = 1;
  if (keep) {
    memFree(&w->deleted);
    w->deleted = memDupN(w->linebuf, static_cast<size_t>(len));
    edRawDrop(w, w->line);  // it may come back, as its text
  }
  w->nchars -= len;
  int32_t line = w->line;
  edRemoveLine(w, line);
  // Removing the last line puts an empty one in its place, so the text has at least one line and
  // the cursor a line to stand on.
  if (w->nlines < line) edInsertLine(w, "", w->nlines + 1);
  w->line = 0;
  edLoadLine(w, line);
  edRedraw(w);
  edSetCursor(w, line, 1, 0, 0);
}

// Reached when tabs are kept in the text, since edMoveKey handles the key otherwise. In insert
// mode a tab is typed if it fits; else the cursor moves to the next stop, with width 5 from column
// 3 to 3 + 5 - 2 = 6.
void edTabKey(EdWork* w) {
  if (edInsertOn() && edColAfterTyping(w, w->cur, '\t') <= w->p.ed_maxlen + 1 && edTextLen(w) < w->p.ed_maxlen) {
    edTypeChar(w, '\t');
    return;
  }
  int c = edDisplayCol(w, w->cur), tw = edTabWidth();
  int to = c + tw - ((c - 1) % tw);
  if (to > w->p.ed_maxlen) {
    noiseError();
    return;
  }
  edSetCursor(w, w->line, edPosOfCol(w, to), 0, 0);
}

// The last stop for a key: what no handler before it took is typed, acted on or refused with the
// error noise.
int edEditKey(EdWork* w, int k) {
  switch (k) {
    case EK_BACKSPACE:
      if (!edSelDelete(w)) edBackspace(w);
      return 1;
    case EK_DEL:
      if (!edSelDelete(w)) edDelete(w);
      return 1;
    case EK_ENTER:
      if (w->lines) edEnter(w);
      return 1;
    case EK_TAB: edTabKey(w); return 1;
    case EK_F2:
      // Asks for the other page; edRepaint compares it with the page shown and turns the row.
      edButtonPage = !edButtonPage;
      edRepaint(w);
      return 1;
    case EK_F8:
    case EK_CTRL_Y:
      if (w->lines) edDeleteLine(w, k == EK_F8);
      else noiseError();
      return 1;
    case EK_INS: {
      int on = !edInsertOn();
      uiUp.settingSet(UI_SET_INSERT, on);
      scrCursorShape(2 - on);
      return 1;
    }
    default: break;
  }
  if (edPrintable(k)) {
    // Typing replaces the selection, so that goes first and the cursor is set to where it began.
    edSelDelete(w);
    edTypeChar(w, k);
  } else if (k < KEY_MOUSE_FIRST || k > 0xF2FF) {
    noiseError();
  }
  return 1;
}

// F1: help on the word at the cursor (or on the current context).
void edHelpKey(EdWork* w) {
  void* saved = nullptr;
  CellRect all = {1, 1, static_cast<int16_t>(scrScreenRows - 1), static_cast<int16_t>(scrScreenCols)};
  // The screen is saved and put back only after option 31 has cleared this switch. Without memory
  // for it, help is shown all the same.
  if (!sysPrefHelpNoSave) {
    saved = memAlloc(static_cast<size_t>(scrSaveSize(&all)));
    if (saved) {
      scrSave(saved, &all);
      sbPush();
    }
  }
  const char* t = w->linebuf;
  int p = w->cur - 1, len = edTextLen(w);
  // Starts no further than the end of the text and then goes back to the beginning of the word.
  if (p > len) p = len;
  auto wordChar = [](int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  while (p > 0 && wordChar(static_cast<unsigned char>(t[p - 1]))) --p;
  char word[41];
  int n = 0;
  // A word must start with a letter and is cut at 40 characters: with the cursor on the "2" of
  // "len_2+1" help is asked for "len_2".
  if (p < len && ((t[p] >= 'a' && t[p] <= 'z') || (t[p] >= 'A' && t[p] <= 'Z'))) {
    while (n < 40 && p + n < w->p.ed_maxlen && p + n < len && wordChar(static_cast<unsigned char>(t[p + n]))) {
      word[n] = t[p + n];
      ++n;
    }
  }
  word[n] = 0;
  unsigned ctx = keyUp.procRunning() ? 0xFFFEu : helpContext;
  helpShowWord(n ? word : nullptr, ctx);
  if (saved) {
    scrRestore(saved, &all);
    sbPop();
    memFree(&saved);
  }
  edPlaceCursor(w);
}

// 1 when the loop ends here (the key is F10, Escape or, in one-line mode, Enter).
int edLeaveKey(EdWork* w, int k, int* leave) {
  // Without a line array the run has one line, and Enter ends it as F10 does.
  if (k != EK_F10 && k != EK_ESC && !(k == EK_ENTER && !w->lines)) return 0;
  edClearPromptRow();
  // Any answer but yes keeps the editor open: the key counts as used while leave stays 0, so the
  // loop goes on.
  if (k == EK_ESC && w->lines && w->changed && askMsg(EDM_LEAVE) != 1) {
    keyCurrent = k;
    edRepaint(w);
    return 1;
  }
  // A text that cannot be written back can be left with Escape only.
  if (k == EK_F10 && w->readonly) {
    edShowErrorMsg(w, EDM_CANNOT_SAVE);
    return 1;
  }
  keyCurrent = k;  // a question asked on the way changed it
  *leave = 1;
  return 1;
}

void edSetBars(EdWork* w) {
  // The bars count from 0, lines and columns from 1.
  if (w->sbV) sbSetPos(w->sbV, w->firstline - 1, w->nlines);
  if (w->sbH) sbSetPos(w->sbH, w->firstcol - 1, w->p.ed_maxlen);
}

// The key loop; it ends with keyCurrent telling how.
void edLoop(EdWork* w) {
  int prev = 0;
  for (;;) {
    // Works on the key of the round before, whose cursor move is complete by now, so the selection
    // ends at the cursor's new place.
    if (gioModernLook && w->lines) edSelBookkeeping(w, prev);
    if (gioModernLook && edDecorate)
      gioDrawDecor(w->p.ed_row, w->p.ed_col, w->p.ed_row2, w->p.ed_col2, 'i', w->p.ed_attr, 0, 0);
    edSetBars(w);
    if (w->p.ed_prekey) w->p.ed_prekey(w);
    // Drawn only when no key is waiting, so that quick typing or a paste is not held up by the
    // status line.
    if (keyPeek() == 0xFFFF) edStatusLine(w);
    edPlaceCursor(w);
    int k = keyGet();
    prev = k;
    if (k == EK_CTRL_Z && keyUp.procRunning() && uiUp.setting(UI_SET_BREAK)) {
      // The key is put back for the running procedure to see, and the editor ends as if by Escape.
      keyUnget(k);
      keyCurrent = EK_ESC;
      return;
    }
    edDrawLines(w, w->line, 1);
    edExtendMark = 0;
    if (gioModernLook && w->lines) {
      if (k == EK_CTRL_V || k == 790) {
        // The selection goes first, so the pasted text takes its place.
        edSelDelete(w);
        keyPasteClipboard();
        continue;
      }
      if (k == EK_CTRL_X || k == 792) {
        if (edSelOn(w)) {
          edSelCopy(w);
          edSelDelete(w);
        }
        continue;
      }
      if (k == EK_CTRL_C || k == 771) {
        if (edSelOn(w)) {
          // Keeps the selection through the next bookkeeping, which would drop it after a key
          // without the mark.
          edExtendMark = 1;
          edSelCopy(w);
        }
        continue;
      }
      static const int shifted[] = {666, 667, 668, 670, 672, 674, 675, 676, 710, 711, 712, 714};
      for (int s : shifted)
        if (k == s) {
          if (!edSelOn(w)) {
            edSelAnchorCol = w->curcol;
            edSelAnchorLine = w->line;
          }
          edExtendMark = 1;
          // A shifted code less 339 is the plain key: 670 becomes 331, Left. The anchor was set at
          // the cursor before the move, which is then made as usual.
          k = keyCurrent = k - 339;
          break;
        }
    }
    if (w->p.ed_keyhook) {
      // Emptied before each call, so a hook that answers 2 without writing inserts nothing left
      // over from an earlier key.
      w->insbuf[0] = 0;
      int r = w->p.ed_keyhook(w);
      k = keyCurrent;
      // The hook's answer decides: 1 means the key is done, 2 inserts the hook's buffer, 4 ends
      // the loop, and anything else goes on with keyCurrent, which the hook may have changed.
      if (r == 1) continue;
      if (r == 2) {
        edInsertText(w, w->insbuf);
        continue;
      }
      if (r == 4) return;
    }
    if (k == EK_F1) {
      edHelpKey(w);
      continue;
    }
    int leave = 0;
    if (edLeaveKey(w, k, &leave)) {
      if (leave) return;
      continue;
    }
    // The order matters: moves come before commands and commands before typing, each answering 0
    // for a key that is not its own.
    if (edMoveKey(w, k)) continue;
    if (w->lines && edCommand(w, k)) continue;
    edEditKey(w, k);
  }
}
}  // namespace

const char* edCurrentLine(const EdWork* ed) { return ed->linebuf; }

// ---------------------------------------------------------------------------
// A run

namespace {
void edFreeWork(EdWork* w) {
  // Runs to cap inclusive; slots without a line are null. The run may have failed at any point of
  // edStart, so each pointer here may still be null.
  if (w->lines)
    for (int32_t n = 0; n <= w->cap; ++n) memFree(&w->lines[n]);
  memFree(&w->lines);
  edRawsFree(w);
  edBlockFree(w);
  memFree(&w->insbuf);
  memFree(&w->linebuf);
  memFree(&w->evalresult);
  memFree(&w->deleted);
  memFree(&w->ansFind);
  memFree(&w->ansRepl);
  memFree(&w->ansFile);
  memFree(&w->ansLine);
  memFree(&w->ansOpts);
  memFree(&w->path);
  // A record passed in by the caller stays the caller's.
  if (w->ownfile) memFree(&w->file);
  memFree(&w->tmpfile);
}

// With shrink the window is still the outer rectangle and becomes the inside of the frame. Without
// it the frame is drawn again around the finished window, so the outer edge is worked out from the
// window and its bars: inside columns 2 to 78 and one bar column give 1 to 80.
void edDrawFrame(EdWork* w, int shrink) {
  EdParams& p = w->p;
  int r1 = p.ed_row, c1 = p.ed_col, r2 = p.ed_row2, c2 = p.ed_col2;
  if (!shrink) --r1, --c1, r2 += 1 + w->barrows, c2 += 1 + w->barcols;
  if (p.ed_frame) {
    boxDraw(r1, c1, r2, c2, p.ed_attr, 0, 1);
    if (p.ed_title && c2 - c1 > 4) {
      char title[ED_ROW_MAX + 1];
      snprintf(title, sizeof title, " %.*s ", c2 - c1 - 4, p.ed_title);
      scrPutString(title, p.ed_attr, r1, c1 + 2);
    }
    if (shrink) ++p.ed_row, ++p.ed_col, --p.ed_row2, --p.ed_col2;
  } else {
    CellRect all = {p.ed_row, p.ed_col, p.ed_row2, p.ed_col2};
    scrScrollUp(0, &all, p.ed_attr);
  }
}

// Opens (or prepares) the file: 1 when the editor may go on.
int edOpenFile(EdWork* w) {
  EdParams& p = w->p;
  w->file = p.ed_filerec;
  if (!w->file) {
    w->file = fileNew();
    w->ownfile = 1;
  }
  w->tmpfile = fileNew();
  if (!w->file || !w->tmpfile) {
    edReportNoMemory(w);
    return 0;
  }
  FileRec* f = w->file;
  int member = (f->flags & FILE_MEMBER) != 0;
  // Shows later whether the search itself reported an error; then edOpenFile gives up without a
  // second message.
  int errors = msgErrorCount;
  int found = member || (f->flags & FILE_OPEN) || (p.ed_filerec && !p.ed_file && f->path[0]);
  if (!found && p.ed_file) found = fileFindExt(p.ed_file, 0, p.ed_exts, f);
  if (found) {
    // The line reader opens the file itself: here the file is only tried for
    // writing (else for reading) and closed again, so no second descriptor
    // meets the first one's lock.
    if (!member) {
      if (f->flags & FILE_OPEN) fileClose(f);
      if (fileOpen(f, FM_RW_EXCL)) {
        fileClose(f);
      } else if (fileOpen(f, FM_READ)) {
        fileClose(f);
        // The text can be read and looked at, but edLeaveKey refuses F10 and edEdit does not save
        // it.
        w->readonly = 1;
      } else {
        edShowErrorMsg(w, EDM_CANNOT_OPEN);
        return 0;
      }
      w->fileopened = 1;
    }
    if (!edLoadFile(w, f, 1)) return 0;
    if (w->readonly) edShowErrorMsg(w, EDM_READ_ONLY);
  } else {
    if (msgErrorCount != errors) return 0;
    if (!p.ed_file || !fileBuildName(p.ed_file, 0, p.ed_exts, f)) {
      edShowErrorMsg(w, EDM_BAD_NAME);
      return 0;
    }
    f->mode = FM_RW_EXCL;
    w->created = 2;  // to be created at the save
    // A new file gets a line end after its last line, unless it is left empty.
    w->finalEnd = 1;
    w->wasEmpty = 1;
  }
  char path[FILE_PATH_MAX];
  w->path = memStrDup(fileGetPath(path, f));
  if (!w->path) {
    edReportNoMemory(w);
    return 0;
  }
  if (p.ed_statusrow) scrClearRows(p.ed_statusrow, p.ed_statusrow);
  return 1;
}

// Saves the text into the file; 0 sends the user back to the key loop.
int edSave(EdWork* w) {
  FileRec* f = w->file;
  int member = (f->flags & FILE_MEMBER) != 0;
  if (member) {
    msgError(EDM_CANNOT_SAVE);
    return 0;
  }
  if (w->lostChanged > 0) {
    char q[256];
    snprintf(q, sizeof q, msgGetText(EDM_LOST_CHARS, nullptr), static_cast<int>(w->lostChanged));
    if (askReplyDefault(q) != 1) return 0;
  }
  if (w->created == 2) {
    // A file that did not exist at the start: created now, never over one
    // that has appeared meanwhile without asking.
    if (fileExistsPlain(f) && askMsg(EDM_OVERWRITE) != 1) return 0;
    if (!fileCreate(f)) {
      edShowErrorMsg(w, EDM_CANNOT_CREATE);
      return 0;
    }
    // From here the file on disk is this run's own: if the save fails and the user then leaves by
    // Escape, edEdit deletes it.
    w->created = 1;
  } else if (!(f->flags & FILE_OPEN)) {
    f->mode = FM_RW_EXCL;
    if (!fileReopen(f)) {
      edShowErrorMsg(w, fileExistsPlain(f) ? EDM_REOPEN_FAILED : EDM_CANNOT_OPEN);
      return 0;
    }
  }
  const char* rule = w->p.ed_saveext && w->p.ed_saveext[0] == '=' ? w->p.ed_saveext : "=btx";
  if (!updOpen(f, w->tmpfile, rule, UPD_REWRITE)) return 0;
  // Cleared so that a status left by an earlier file call is not taken for a failed write.
  fileStatus = FST_OK;
  if (edJoinFile(w, w->tmpfile) && fileStatus == FST_OK) {
    int ok = updCommit(f, w->tmpfile, rule);
    if (f->flags & FILE_OPEN) fileClose(f);
    return ok;
  }
  // A failed write drops the temporary file's text; the 0 brings the user back to the key loop
  // with the text still in memory.
  updAbandon(f, w->tmpfile, rule);
  if (f->flags & FILE_OPEN) fileClose(f);
  return 0;
}

// Sets up buffers, window, text and cursor, in that order. On 0 edEdit treats the run as left by
// Escape and frees whatever was made so far.
int edStart(EdWork* w) {
  EdParams& p = w->p;
  w->coding = -1;
  // A first line of -1 means there is no selection.
  for (int i = 0; i < 4; ++i) p.ed_sel[i] = -1;
  if (gioModernLook) {
    if (!edDecorate) p.ed_attr = 240;
    uint32_t cell = scrCellAttr(0, p.ed_attr);
    int bg = static_cast<int>((cell >> 8) & 0xF);
    if (bg == 15 || bg == 8 || bg == 7) p.ed_attr = 240;
  }
  if (p.ed_viewcb) {
    // The view's area sets the limits and its caller draws any frame, so the values passed for
    // these are replaced.
    p.ed_maxlines = p.ed_vlines;
    p.ed_maxlen = p.ed_vwidth;
    p.ed_frame = 0;
  }
  // Keeps the line length within what the fixed work buffers of ED_LINE_MAX + 1 bytes can take.
  if (p.ed_maxlen <= 0 || p.ed_maxlen > ED_LINE_MAX) p.ed_maxlen = ED_LINE_MAX;
  w->bufsize = static_cast<int16_t>((p.ed_maxlen > ED_LINE_MAX ? p.ed_maxlen : int{ED_LINE_MAX}) + 1);
  w->insbuf = static_cast<char*>(memAllocZero(static_cast<size_t>(w->bufsize)));
  w->linebuf = static_cast<char*>(memAllocZero(static_cast<size_t>(w->bufsize)));
  if (!w->insbuf || !w->linebuf) return 0;
  // A one-line run keeps its text in the line buffer alone; lines stays null, and the other
  // functions recognise the mode by that.
  int oneLine = p.ed_maxlines == 1;
  int height = p.ed_viewcb ? p.ed_vrows : (p.ed_row2 - p.ed_row + 1) - (p.ed_frame ? 2 : 0);
  if (oneLine) {
    strCopyN(w->linebuf, p.ed_text ? p.ed_text : "", static_cast<size_t>(p.ed_maxlen));
    w->nlines = 1;
    w->line = 1;
    edPadLine(w);
  } else {
    // Starts with one slot for each window row; edInsertLine grows the array when the text is
    // longer.
    w->cap = height > 0 ? height : 1;
    w->lines = static_cast<char**>(memAllocZero((static_cast<size_t>(w->cap) + 1) * sizeof(char*)));
    if (!w->lines) return 0;
  }
  w->line = 1;
  w->cur = 1;
  w->firstline = 1;
  w->firstcol = 1;
  if (p.ed_viewcb) {
    edViewRedraw(w, 0, 0, 0, 1);
  } else {
    edDrawFrame(w, 1);
    w->width = static_cast<int16_t>(p.ed_col2 - p.ed_col + 1);
    w->height = static_cast<int16_t>(p.ed_row2 - p.ed_row + 1);
  }
  if (w->width < 1 || w->height < 1) return 0;
  if (p.ed_help) {
    scrClearRows(uiMenuRow(), uiMenuRow());
    scrPutString(p.ed_help, uiColour(ROLE_STANDARD), uiMenuRow(), 1);
  }
  if (!oneLine) {
    if (p.ed_file || p.ed_filerec) {
      if (!edOpenFile(w)) return 0;
    } else if (p.ed_text && !edSplitText(w, p.ed_text, 0)) {
      return 0;
    }
    // The rest of the editor expects at least one line, so an empty text gets an empty one.
    if (w->nlines == 0) {
      if (!edInsertLine(w, "", 1)) return 0;
      w->nchars = 0;
    }
    w->line = 0;
    edLoadLine(w, 1);
    if (p.ed_frame) {
      // The bars take the last column and row inside the frame, where the
      // text can be longer or wider than the window.
      int v = 0, h = 0;
      edFramedBars(w->height, w->width, w->nlines, p.ed_maxlines, p.ed_maxlen, &v, &h);
      w->barcols = static_cast<int16_t>(v);
      w->barrows = static_cast<int16_t>(h);
      p.ed_col2 = static_cast<int16_t>(p.ed_col2 - v);
      p.ed_row2 = static_cast<int16_t>(p.ed_row2 - h);
      w->width = static_cast<int16_t>(w->width - v);
      w->height = static_cast<int16_t>(w->height - h);
    }
  }
  edRedraw(w);
  // The key that started the editor may still be Enter, and edSetCursor would then add a line for
  // a starting line beyond the text.
  keyCurrent = 0;
  edSetCursor(w, p.ed_line0 > 0 ? p.ed_line0 : 1, p.ed_col0 > 0 ? p.ed_col0 : (p.ed_col0 < 0 ? -1 : 1), 0, 0);
  return 1;
}

void edButtonsPush(EdWork* w) {
  char f6[300], labels[600];
  const char* l = w->p.ed_f6label;
  // No label gives an empty button, a label starting with "[" is taken as a finished piece of the
  // button description, and any other is wrapped with the F6 key.
  if (!l || !*l) snprintf(f6, sizeof f6, "%s", "[\"\"/21,\"\"],");
  else if (*l == '[') snprintf(f6, sizeof f6, "%s", l);
  else snprintf(f6, sizeof f6, "[[F6],\" %s\"],", l);
  snprintf(labels, sizeof labels, msgGetText(EDM_PAGE1_LABELS, nullptr), f6);
  char keys1[600];
  strCopyN(keys1, msgGetText(EDM_PAGE1_KEYS, nullptr), sizeof keys1 - 1);
  int attr = uiColour(ROLE_STANDARD), row = uiMessageRow();
  BtnRow* second = mbtnBarNewMsg(EDM_PAGE2_KEYS, EDM_PAGE2_LABELS, row, attr, nullptr);
  BtnRow* ring = mbtnBarNew(keys1, labels, row, attr, second);
  // If the first page cannot be made, the second serves alone.
  edRow = ring ? ring : second;
  if (edRow) mbtnBarPush(edRow);
  edRowPage = 0;
}
}  // namespace

void edFramedBars(int rows, int cols, int lines, int maxLines, int maxLen, int* vbar, int* hbar) {
  int v = 0, h = 0;
  // Without a mouse no bars are made and the text gets the whole inside of the frame.
  if (scrMouse.present) {
    if (maxLen <= 0 || maxLen > ED_LINE_MAX) maxLen = ED_LINE_MAX;
    // A bar shorter than four cells is not made (two arrows and a track).
    // Each bar takes room from the other, so the rule is applied twice.
    for (int pass = 0; pass < 2; ++pass) {
      const int textRows = rows - h;
      // With 20 rows, 20 lines and a limit of 20 no vertical bar is needed at first; once long
      // lines bring the horizontal bar, 19 rows are left, and the second pass adds the vertical
      // one.
      v = (lines > textRows || maxLines == 0 || maxLines > textRows) && textRows > 3 && cols > 1;
      h = maxLen > cols - v && cols - v > 3 && rows > 1;
    }
  }
  *vbar = v;
  *hbar = h;
}

// Runs one editor from start to clean-up on its own copy of the parameters; in the caller's only
// ed_nlines is changed. The result is a text the caller must free, or null after Escape, for a
// file, and for a one-line run, whose text is left in edSharedText. keyCurrent tells how it ended.
char* edEdit(EdParams* params) {
  if (!params) return edDefaults();
  EdWork w{};
  w.p = *params;
  // The calculator's formula box runs an editor inside this one: what belongs
  // to the outer run is put back at the end.
  EdWork* prevActive = edActive;
  BtnRow* prevRow = edRow;
  int prevRowPage = edRowPage, prevVoice = edVoiceEntered;
  int prevPage = edButtonPage;
  int prevFlag = edActiveFlag;
  edActiveFlag = 1;
  w.outer = prevActive;
  edActive = &w;
  // Registered for runs on a file, since edShutdownStep has nothing to rescue for the others.
  if (w.p.ed_file || w.p.ed_filerec) superShutdownAdd(edShutdownStep);
  edButtonPage = 0;
  edRow = nullptr;
  uiUp.cursorPush(2 - edInsertOn());
  char* result = nullptr;
  int ran = 0, pushedBars = 0;
  edVoiceEntered = 0;
  if (!edStart(&w)) {
    keyCurrent = EK_ESC;
  } else {
    ran = 1;
    if (w.p.ed_interactive) {
      edButtonsPush(&w);
      edVoiceEntered = voiceStateCall(10, 1, 1);
    }
    edRepaint(&w);
    sbPush();
    pushedBars = 1;
    if (w.barcols) {
      ScrollBarPlace v{0, w.height, w.p.ed_row, w.p.ed_col2 + 1, -1, 0, w.nlines, w.p.ed_attr};
      w.sbV = sbInit(&v);
    }
    if (w.barrows) {
      ScrollBarPlace h{1, w.width, w.p.ed_row2 + 1, w.p.ed_col, -1, 0, w.p.ed_maxlen, w.p.ed_attr};
      w.sbH = sbInit(&h);
    }
    // A refused or failed save returns to the keys, so the text is not lost. The loop ends after a
    // good save, on Escape, or at once when no file belongs to the run.
    for (;;) {
      edLoop(&w);
      if (!w.file || keyCurrent == EK_ESC || w.readonly) break;
      edStoreLine(&w);
      if (edSave(&w)) break;
      edRepaint(&w);
    }
    edStoreLine(&w);
    // The caller's field has 16 bits, so a longer text reports 32767 lines.
    params->ed_nlines = static_cast<int16_t>(w.nlines > 0x7FFF ? 0x7FFF : w.nlines);
    // State 1 together with Escape means the file was created by a save that did not succeed, so
    // the leftover is removed.
    if (w.file && w.created == 1 && (keyCurrent == EK_ESC || w.readonly)) {
      if (w.file->flags & FILE_OPEN) fileClose(w.file);
      fileDelete(w.file);
    }
    if (!w.file && keyCurrent != EK_ESC && w.lines) result = edJoinCaller(&w);
  }
  uiUp.cursorPop();
  if (edVoiceEntered) voiceStateReturn();
  edVoiceEntered = 0;
  if (edRow) {
    mbtnBarPop();
    mbtnBarFree(edRow);
    edRow = nullptr;
  }
  if (w.sbV) sbFree(w.sbV);
  if (w.sbH) sbFree(w.sbH);
  if (pushedBars) sbPop();
  if (w.file && w.fileopened && (w.file->flags & FILE_OPEN) && !(w.file->flags & FILE_MEMBER)) fileClose(w.file);
  if (w.linebuf) {
    int len = edTextLen(&w);
    w.linebuf[len] = 0;
    // Holds the trimmed current line after any run that got its buffer, Escape included.
    if (!strCopyBounded(edSharedText, sizeof edSharedText, w.linebuf)) edSharedText[0] = 0;  // 255 at most: fits
  }
  if (params->ed_statusrow) scrClearRows(params->ed_statusrow, params->ed_statusrow);
  if (params->ed_help) scrClearRows(uiMenuRow(), uiMenuRow());
  (void)ran;
  edFreeWork(&w);
  edButtonPage = prevPage;
  edRow = prevRow;
  edRowPage = prevRowPage;
  edVoiceEntered = prevVoice;
  edActive = prevActive;
  edActiveFlag = prevFlag;
  return result;
}

// Runs while the program ends (a signal) with editors open: their frames are
// still alive, so each text is read where it stands. The file is not touched.
void edShutdownStep(int) {
  for (EdWork* w = edActive; w; w = w->outer) {
    // Skips runs without a file, unchanged texts, one-line runs and library members.
    if (!w->file || !w->changed || !w->lines || (w->file->flags & FILE_MEMBER)) continue;
    char doc[FILE_PATH_MAX];
    if (w->path) strCopyN(doc, w->path, sizeof doc - 1);
    else fileGetPath(doc, w->file);
    FileRec copy{};
    if (!superRecoveryBegin(doc, &copy)) continue;
    // Each copy starts with a clean status, so a failure in one does not spoil the verdict on the
    // next. The current line is read from its buffer, so what was typed last is included.
    fileStatus = FST_OK;
    const int ok = edJoinFile(w, &copy) && fileStatus == FST_OK;
    superRecoveryEnd(doc, &copy, ok);
  }
}

// Without a hook the answer 3 lets the key loop go on with the key.
int edModuleKeyHook(EdWork*) { return moduleHooks.editKey ? moduleHooks.editKey(keyCurrent) : 3; }

// For key hooks: text written here is inserted at the cursor when the hook answers 2. It belongs
// to the innermost run and is gone when that ends.
char* edInsertBuffer(int* size) {
  EdWork* w = edActive;
  if (!w || !w->insbuf) return nullptr;
  if (size) *size = w->bufsize;
  return w->insbuf;
}

// The editor called without parameters: it takes the file name from the prompt text. An empty name
// ends like Escape, with an error shown.
char* edDefaults() {
  const char* name = keyUp.prmText();
  if (!name || !*name) {
    msgError(EDM_BAD_NAME);
    keyCurrent = EK_ESC;
    return nullptr;
  }
  char file[FILE_PATH_MAX];
  strCopyN(file, name, sizeof file - 1);
  char title[256];
  strCopyN(title, msgGetText(EDM_TITLE, nullptr), sizeof title - 1);
  EdParams p{};
  edScreenParams(&p, title, ED_DEFAULT_LINES);
  p.ed_file = file;
  p.ed_saveext = "=btx";
  p.ed_f6label = f6Label;
  p.ed_keyhook = edModuleKeyHook;
  // The parameters point to file and title in this frame, which lives until the run is over.
  return edEdit(&p);
}

// Sets just these fields, so the caller starts from a zeroed EdParams. On 25 rows the frame covers
// rows 1 to 21.
void edScreenParams(EdParams* p, const char* title, int maxLines) {
  p->ed_title = title;
  p->ed_frame = 1;
  p->ed_row = 1;
  p->ed_col = 1;
  p->ed_row2 = static_cast<int16_t>(scrScreenRows - 4);
  p->ed_col2 = static_cast<int16_t>(scrScreenCols);
  p->ed_attr = static_cast<int16_t>(uiColour(ROLE_EDITING));
  p->ed_maxlines = maxLines;
  p->ed_maxlen = ED_LINE_MAX;
  p->ed_statusrow = static_cast<int16_t>(uiMenuRow());
  p->ed_interactive = 1;
}

// Puts the editor back on the screen after something else was drawn over it; frame first, since
// the text lies inside it.
void edFrameRepaint() {
  EdWork* w = edActive;
  if (!w) return;
  edDrawFrame(w, 0);
  edRedraw(w);
  edRepaint(w);
}

void edButtonsShow() {
  edViewRow = mbtnBarNewMsg(EDM_VIEW_KEYS, 0, uiMessageRow(), uiColour(ROLE_STANDARD), nullptr);
  if (edViewRow) mbtnBarPush(edViewRow);
  edViewVoice = voiceStateCall(36, 1, 1);
}

// Undoes edButtonsShow in reverse order, and only what that call really obtained, so a row that
// could not be made does no harm.
void edButtonsHide() {
  if (edViewVoice) voiceStateReturn();
  edViewVoice = 0;
  if (edViewRow) {
    mbtnBarPop();
    mbtnBarFree(edViewRow);
    edViewRow = nullptr;
  }
}

// Makes the editor a viewer: the listed keys and the scroll codes go on with 3, the rest are
// swallowed with 1. The changed flag is cleared each time, so leaving does not ask about unsaved
// text.
int edViewOnlyKeyHook(EdWork* w) {
  static const int passed[] = {271, 273, 281, 290, 302, 317, 323, 327, 328, 329, 331, 333,
                               335, 336, 337, 371, 372, 373, 375, EK_ESC};
  int k = keyCurrent;
  if (k == EK_F10) {
    w->changed = 0;
    // F10 ends as Escape does, so the loop in edEdit leaves without saving.
    keyCurrent = EK_ESC;
    return 4;
  }
  for (int p : passed)
    if (k == p) {
      w->changed = 0;
      return 3;
    }
  if (k >= 0xF220 && k <= 0xF22B) {
    w->changed = 0;
    return 3;
  }
  return 1;
}

void edViewOnlyPreKey(EdWork*) { mbtnBarRedraw(); }
