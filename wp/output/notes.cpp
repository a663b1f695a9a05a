// The footnote command and the note box. The reference (243, 6, 2: shown
// number, line count, key) goes into the text before its record joins the
// list, so a refused insertion leaves both unchanged; an edited note gets a
// new record under the same key, linked behind the old one, which is then
// dropped by that key (the first record with it).
#include "wp/output/notes.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/textedit.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/output/display.h"
#include "wp/output/paginate.h"

namespace {

// Raised in cx_state when a reference goes in or out; an edit that keeps its reference does not
// raise it.
enum : uint16_t { ST_RENUMBER = 0x0020 };
enum : int { KEY_ESC = 763, KEY_F10 = 324 };

char noteLines[WP_NOTE_LINES][WP_NOTE_LINE];  // the shared edit buffer
// A borrowed pointer, needed because the editor's hook is handed no title. wpNoteBoxEdit sets it
// on entry and clears it before returning, since wpNoteEdit passes an array on its own stack.
const char* boxTitle;

void noteCacheClear() { std::memset(wpNoteCache, 0, sizeof wpNoteCache); }
void bufClear() { std::memset(noteLines, 0, sizeof noteLines); }

// Both closing keys give the same answer, 4; wpNoteBoxEdit tells them apart afterwards by
// keyCurrent.
int boxKey(EdWork*) { return keyCurrent == KEY_ESC || keyCurrent == KEY_F10 ? 4 : 3; }

void boxTitleShow(EdWork*) {
  const int row = ScreenLayout[LAY_PROMPT_ROW];
  const int attr = scrColorRoles[ROLE_BACKGROUND];
  scrFillRow(row, attr);
  if (boxTitle) scrPutString(boxTitle, attr, row, 1);
}

// The reference under the cursor's place on its line, or on later lines
// from their start, down to the window's bottom row: the mark, or null.
uint8_t* noteFindFromCursor() {
  // The search moves this cursor itself, so the caller has to save and restore its place. The
  // pointer returned goes straight into a chunk's bytes and holds only while that text stays put.
  WpCursor& cu = wpCtx.cx_cur;
  const int bottom = wpCtx.cx_winCopy.wr_bottom;
  int first = 1;
  for (;;) {
    if (cu.cu_line->ln_flags & LN_HAS_NOTE) {
      int from = 0;
      for (WpTextChunk* c = cu.cu_line->ln_text; c; c = c->ck_next) {
        int i = 0;
        // On the first line, chunks before the cursor's are passed over and its own is entered at
        // the cursor's offset; the chunks after it are searched whole.
        if (first && c == cu.cu_chunk) {
          from = 1;
          i = static_cast<int>(cu.cu_pos - c->ck_text);
        } else if (first && !from) {
          continue;
        }
        for (; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
          uint8_t* p = c->ck_text + i;
          // Besides its p[1] data bytes a mark spends five: mark, length and kind in front, length
          // and mark again behind. A length of 6 thus needs 11 bytes left in the chunk, and a
          // shorter remainder is no match.
          if (p[0] == TK_MARK && p[2] == MK_NOTE && p[1] >= 6 && i + p[1] + 5 <= c->ck_len) return p;
        }
      }
      // With a null cu_chunk the loop above matches no chunk and skips them all.
      if (first && !cu.cu_chunk) {
        // The cursor stood on no chunk: the whole line counts.
        for (WpTextChunk* c = cu.cu_line->ln_text; c; c = c->ck_next)
          for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
            uint8_t* p = c->ck_text + i;
            if (p[0] == TK_MARK && p[2] == MK_NOTE && p[1] >= 6 && i + p[1] + 5 <= c->ck_len) return p;
          }
      }
    }
    first = 0;
    // The row is tested after the step, so the bottom row is still searched and the first row past
    // it ends the search.
    if (!wpNoteScanStep() || cu.cu_row > bottom) return nullptr;
  }
}

}  // namespace

// Moves to the next line at each "~": "ab~~c~" loses its last "~" and gives "ab", an empty line
// and "c". On the tenth line a further "~" is kept as an ordinary character.
void wpNoteSplit(const char* text, char (*lines)[WP_NOTE_LINE]) {
  // lines is only a pointer here, so the size is spelled out. The zeroing also supplies the
  // terminator of each line.
  std::memset(lines, 0, sizeof(char[WP_NOTE_LINE]) * WP_NOTE_LINES);
  int line = 0, at = 0;
  size_t n = std::strlen(text);
  if (n && text[n - 1] == '~') --n;  // the editor ends every line with one
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '~' && line < WP_NOTE_LINES - 1) {
      ++line;
      at = 0;
      continue;
    }
    // Stopping at 255 leaves the last of the 256 bytes as the terminator; the rest of an overlong
    // line is dropped.
    if (at < WP_NOTE_TEXT_MAX) lines[line][at++] = text[i];
  }
}

int wpNoteLastLine(char (*lines)[WP_NOTE_LINE]) {
  int last = 0;
  for (int i = 0; i < WP_NOTE_LINES; ++i)
    if (lines[i][0]) last = i + 1;
  return last;
}

// Packs the lines into one block, each with its terminator: "ab", "" and "c" take 3 + 1 + 2 = 6
// bytes. The key and the link to the next record are not set here.
WpNoteRec* wpNoteRecMake(char (*lines)[WP_NOTE_LINE], int count) {
  size_t size = 0;
  for (int i = 0; i < count; ++i) size += std::strlen(lines[i]) + 1;
  WpNoteRec* rec = static_cast<WpNoteRec*>(wpAlloc(sizeof(WpNoteRec)));
  if (!rec) return nullptr;
  rec->nr_texts = static_cast<char*>(wpAlloc(size));
  if (!rec->nr_texts) {
    wpNoteFree(rec);
    return nullptr;
  }
  char* out = rec->nr_texts;
  for (int i = 0; i < count; ++i) {
    const size_t len = std::strlen(lines[i]) + 1;
    std::memcpy(out, lines[i], len);
    out += len;
  }
  rec->nr_count = static_cast<uint16_t>(count);
  return rec;
}

int wpNoteBoxEdit(char (*lines)[WP_NOTE_LINE], const char* title) {
  // Popped again at the end; there is no return in between, which keeps the pair matched.
  scrCursorPush(2);
  boxTitle = title;
  scrClearRow(ScreenLayout[LAY_MSG_ROW]);
  scrClearRow(ScreenLayout[LAY_PROMPT_ROW]);
  const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  const int left = ScreenLayout[LAY_FIRST_COL], right = ScreenLayout[LAY_LAST_COL];
  const int mid = top + (bottom - top + 1) / 2;
  // With work rows 2 to 23 the middle is 13. A cursor on row 15 gives edit rows 4 to 13 in a frame
  // from 3 to 14; a cursor on row 5 gives edit rows 13 to 22 in a frame from 12 to 23.
  const int lastRow = wpCtx.cx_cur.cu_row > mid ? mid : bottom - 1;
  const int firstRow = lastRow - (WP_NOTE_LINES - 1);
  const CellRect rect{static_cast<int16_t>(firstRow - 1), static_cast<int16_t>(left), static_cast<int16_t>(lastRow + 1),
                      static_cast<int16_t>(right)};
  void* saved = memAlloc(static_cast<size_t>(scrSaveSize(&rect)));
  // Without memory for the saved cells the box still opens, and a repaint is asked for at the end
  // instead.
  if (saved) scrSave(saved, &rect);
  const int attr = scrColorRoles[ROLE_PLEASING];
  boxDraw(firstRow - 1, left, lastRow + 1, right, attr, 0, 1);
  int labelEnd = left + 2;
  for (int i = 0; i < WP_NOTE_LINES; ++i) {
    char label[32];
    std::snprintf(label, sizeof label, msgGetText(WP_MSG_NOTE_ROW, nullptr), i + 1);
    scrPutString(label, attr, firstRow + i, left + 2);
    const int end = left + 2 + static_cast<int>(std::strlen(label));
    // The widest label sets the column for all ten lines, so the text stays aligned when the
    // number gets a second digit.
    if (end > labelEnd) labelEnd = end;
  }
  // The starting text: each line and a "~".
  char text[WP_NOTE_LINES * WP_NOTE_LINE + WP_NOTE_LINES + 1];
  text[0] = 0;
  // Trailing empty lines are left out; empty ones in between go in as a bare "~", so wpNoteSplit
  // puts each line back in its place.
  const int keep = wpNoteLastLine(lines);
  for (int i = 0; i < keep; ++i) {
    std::strcat(text, lines[i]);
    std::strcat(text, "~");
  }
  EdParams p{};
  p.ed_row = static_cast<int16_t>(firstRow);
  p.ed_row2 = static_cast<int16_t>(lastRow);
  p.ed_col = static_cast<int16_t>(labelEnd + 3);
  p.ed_col2 = static_cast<int16_t>(right - 2);
  p.ed_attr = static_cast<int16_t>(attr);
  p.ed_maxlines = WP_NOTE_LINES;
  p.ed_maxlen = static_cast<int16_t>(WP_NOTE_TEXT_MAX);
  p.ed_bufsize = WP_NOTE_TEXT_MAX;
  p.ed_pad = ' ';
  p.ed_text = text;
  p.ed_keyhook = boxKey;
  p.ed_prekey = boxTitleShow;
  boxTitleShow(nullptr);
  char* edited = edEdit(&p);
  const int accepted = edited && keyCurrent != KEY_ESC;
  if (accepted) wpNoteSplit(edited, lines);
  if (edited) memFree(&edited);
  if (saved) {
    scrRestore(saved, &rect);
    memFree(&saved);
  } else {
    superRepaint = 1;
  }
  scrClearRow(ScreenLayout[LAY_PROMPT_ROW]);
  wpStatusLine();
  scrCursorPop();
  boxTitle = nullptr;
  return accepted;
}

void wpNoteInsert() {
  WpEditCtx& cx = wpCtx;
  WpDocRec* doc = cx.cx_doc;
  if (!doc) return;
  bufClear();
  if (!wpNoteBoxEdit(noteLines, msgGetText(WP_MSG_NOTE_TITLE, nullptr))) return;
  const int last = wpNoteLastLine(noteLines);
  if (!last) return;
  WpNoteRec* rec = wpNoteRecMake(noteLines, last);
  if (!rec) return;
  // Record and key are both in hand before the text is touched, so failing to get either leaves
  // the document alone.
  const int key = wpNoteNextNum(doc);
  if (!key) {
    wpNoteFree(rec);
    msgError(WP_MSG_NOTE_NO_KEY);
    return;
  }
  // The number sits at byte 3, the line count at 5 and the key at 7, two bytes each. The number
  // goes in as 0.
  uint8_t ref[11] = {TK_MARK, 6, MK_NOTE, 0, 0, 0, 0, 0, 0, 6, TK_MARK};
  memPutShort(ref + 5, static_cast<int16_t>(last));
  memPutShort(ref + 7, static_cast<int16_t>(key));
  if (!wpInsertAtCursor(ref, sizeof ref)) {
    wpNoteFree(rec);
    return;
  }
  // Set after the insertion, on the line the cursor then stands on. noteFindFromCursor looks only
  // at lines with LN_HAS_NOTE, so without the flag the note could not be found for editing.
  cx.cx_cur.cu_line->ln_flags |= LN_HAS_NOTE | LN_REFORMAT;
  wpNoteAdd(rec, doc);
  noteCacheClear();
  cx.cx_state |= ST_RENUMBER;
  wpReformatAtCursor(1);
  // The slot is checked against WP_FONT_SLOTS before it indexes dc_fonts. A missing font only
  // brings a message, as the note is already in.
  if (!wpFontSlot(doc->dc_noteFont) || doc->dc_noteFont >= WP_FONT_SLOTS || !doc->dc_fonts[doc->dc_noteFont]) {
    char text[200];
    std::snprintf(text, sizeof text, msgGetText(WP_MSG_NOTE_NO_FONT, nullptr), doc->dc_noteFont);
    msgInfof("%s", text);  // shown without taking the next key from the text
  }
  doc->dc_changed = WP_CHANGED;
  bufClear();
}

void wpNoteEdit() {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = cx.cx_cur;
  WpDocRec* doc = cx.cx_doc;
  if (!doc) return;
  // The search and wpCursorToPtr both move the cursor, so its place and row are kept here and put
  // back on every path from this point on.
  const int slot = wpMarkSave();
  if (!slot) return;
  const int row = cu.cu_row;
  uint8_t* ref = nullptr;
  {
    WpMaskScope masks;
    wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
    ref = noteFindFromCursor();
  }
  int changed = 0;
  if (!ref) {
    msgError(WP_MSG_NOTE_NONE);
  } else {
    // From here cu_line is the reference's line, which the reformat flag and the pagination below
    // rely on.
    wpCursorToPtr(ref);
    const int number = memGetUShort(ref + 3);
    const int key = memGetUShort(ref + 7);
    bufClear();
    if (const WpNoteRec* rec = wpNoteFind(key)) {
      const char* t = rec->nr_texts;
      for (int i = 0; t && i < rec->nr_count && i < WP_NOTE_LINES; ++i) {
        strCopyN(noteLines[i], t, WP_NOTE_TEXT_MAX);
        // Steps by the stored length, so the next line is found even where the copy was cut short.
        t += std::strlen(t) + 1;
      }
    }
    char title[200];
    std::snprintf(title, sizeof title, msgGetText(WP_MSG_NOTE_EDIT_TITLE, nullptr), number);
    if (wpNoteBoxEdit(noteLines, title)) {
      const int last = wpNoteLastLine(noteLines);
      if (!last) {
        // Every line emptied: the reference and its record go.
        for (int i = 0; i < 11; ++i) ref[i] = TK_FILL;
        cu.cu_line->ln_flags |= LN_REFORMAT;
        cx.cx_state |= ST_RENUMBER;
        wpReformatAtCursor(0);
        wpNoteRemove(key);
        doc->dc_changed = WP_CHANGED;
        changed = 1;
      } else if (WpNoteRec* rec = wpNoteRecMake(noteLines, last)) {
        // Reached only with the new record in hand: had memory run out, the old note and its
        // reference would stay as they were.
        rec->nr_key = static_cast<uint16_t>(key);
        memPutShort(ref + 5, static_cast<int16_t>(last));
        WpNoteRec* old = wpNoteFind(key);
        if (old) {
          // A chain of old, B becomes old, rec, B; once the old record is dropped, the new one
          // stands in its place and the list keeps its order.
          rec->nr_next = old->nr_next;
          old->nr_next = rec;
        } else {
          rec->nr_next = doc->dc_notes;
          doc->dc_notes = rec;
        }
        wpNoteRemove(key);
        if (wpAutoPaginate) wpPaginate(cu.cu_line);
        doc->dc_changed = WP_CHANGED;
        changed = 1;
      }
      noteCacheClear();
    }
  }
  bufClear();
  wpMarkRestore(slot);
  wpCursorSetRow(row);
  wpWinHScroll();
  if (changed) wpRedisplayLines();
}

void wpNoteCommand() {
  const int sub = cmdCursor ? *cmdCursor++ : 0;
  if (sub == 1) wpNoteInsert();
  else if (sub == 2) wpNoteEdit();
}
