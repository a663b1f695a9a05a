// The merge run: set-up from the print command's parameters, the aside copy of
// the document, the loop that reads the aside copy back for each record,
// replaces its fields and prints it or writes it as a numbered copy, and the
// restore. The user's document is never changed: every copy is a document of
// its own, so a copy that cannot be read ends the merge and loses nothing.
#include <cstring>

#include <unistd.h>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_recalc.h"
#include "platform/event.h"
#include "print/base/job.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "wp/edit/calcfns.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/files/docfile.h"
#include "wp/output/outlocal.h"
#include "wp/ui/ling.h"
#include "wp/edit/motion.h"
#include "wp/layout/reformat.h"
#include "wp/model/vmove.h"
#include "wp/output/display.h"
#include "wp/output/merge.h"
#include "wp/output/paginate.h"
#include "wp/output/print.h"

int16_t wpMergeFlag;

namespace {

// The merge's own state: one merge runs at a time.
struct WpMergeState {
  char computed[WP_MERGE_COMPUTED + 1];
  int suppress;       // the field being replaced empties its line when its value is empty
  int mergeFont;      // font in force at the field's first character
  WpDocRec* master;   // the document the merge started from
  WpCursor cursor;    // its cursor
  uint16_t changed;   // its change state
  int dictDoc;        // the linguistic tools' document pointed at it
  WpDocRec* copy;     // the copy being merged
  int keepAside;      // the aside copy could not be read back: it stays
};
WpMergeState S;

// The first 236 of a line, or null.
uint8_t* fieldOpenOf(WpLineNode* line) {
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int off = 0; off < c->ck_len; off += wpCodeLen(c->ck_text + off))
      if (c->ck_text[off] == TK_FIELD_OPEN) return c->ck_text + off;
  return nullptr;
}

void cursorOn(WpLineNode* line, const uint8_t* p) {
  cur().cu_line = line;
  wpPosRecount();
  wpCursorToPtr(p);
}

// Reads the aside copy back as a document of its own. It carries no password
// (the numbered copies are written without one) and the master's name, which
// its headers print.
WpDocRec* loadCopy() {
  WpDocRec* m = S.master;
  const CipherCtx* keep = wpLoadKey;
  wpLoadKey = m->dc_cipher.method ? &m->dc_cipher : nullptr;
  WpDocRec* c = wpPrintDocLoad(&wpMergeWk.asideFile, 1);
  wpLoadKey = keep;
  if (!c) {
    S.keepAside = 1;
    return nullptr;
  }
  std::memset(c->dc_lock, 0, sizeof c->dc_lock);
  std::memset(c->dc_pwCheck, 0, sizeof c->dc_pwCheck);
  c->dc_lockSet = 0;
  c->dc_cipher = CipherCtx{};
  c->dc_file = wpMergeWk.docFile;
  c->dc_file.handle = -1;
  c->dc_file.flags = 0;
  std::memcpy(c->dc_name, m->dc_name, sizeof c->dc_name);
  return c;
}

void dropCopy() {
  if (!S.copy) return;
  wpCtx.cx_doc = S.master;
  wpDocFree(S.copy);
  S.copy = nullptr;
}

// The field's codes from its 236 to its 237 go; a line end inside its name
// stays (the name went on over a line break).
void blankField() {
  WpCursor& cu = cur();
  for (;;) {
    const int c = *cu.cu_pos;
    if (c == 0 || c == TK_EOD) return;
    if (c == TK_EOL) {
      if (!wpCharRight(0)) return;
      continue;
    }
    wpBlankAndStep();
    if (c == TK_FIELD_CLOSE) return;
  }
}

// The whole text of the cursor's line with its line end.
void deleteLine() {
  WpCursor& cu = cur();
  wpCursorLineStart();
  while (*cu.cu_pos && *cu.cu_pos != TK_EOL && *cu.cu_pos != TK_EOD) wpBlankAndStep();
  if (*cu.cu_pos == TK_EOL) wpDeleteChar(0, 0);
}

// The value at the cursor, in the font of the field's first character.
int insertValue(const char* value) {
  const int font = cur().cu_font;
  const int change = font != S.mergeFont;
  uint8_t buf[WP_MERGE_COMPUTED * 4 + 4];
  if (change && !wpInsertAtCursor(buf, wpPutFontCode(buf, 0, S.mergeFont))) return 0;
  const size_t len = std::strlen(value);
  for (size_t at = 0; at < len; at += WP_MERGE_COMPUTED) {
    char piece[WP_MERGE_COMPUTED + 1];
    strCopyN(piece, value + at, WP_MERGE_COMPUTED);
    if (!wpInsertAtCursor(buf, wpMergeValueCodes(piece, buf))) return 0;
  }
  return !change || wpInsertAtCursor(buf, wpPutFontCode(buf, 0, font));
}

// Replaces every field of the current document by the record's values.
int mergeFields() {
  WpCursor& cu = cur();
  WpLineNode* head = wpCtx.cx_doc->dc_head;
  for (WpLineNode* line = head->ln_next; line != head;) {
    if (!(line->ln_flags & LN_HAS_FIELD)) {
      line = line->ln_next;
      continue;
    }
    int replaced = 0;
    for (;;) {
      uint8_t* p = fieldOpenOf(line);
      if (!p) break;
      cursorOn(line, p);
      const int index = wpMergeFieldParse(0);
      if (index == -1) return 0;
      const char* value = index == -2 ? S.computed : wpMergeWk.values[index];
      if (!value) value = "";
      blankField();
      if (!value[0]) {
        if (S.suppress) deleteLine();
      } else if (!insertValue(value)) {
        memFail();
        return 0;
      }
      wpReformatAtCursor(0);
      replaced = 1;
      line = cu.cu_line;
    }
    if (!replaced) {
      cursorOn(line, nullptr);
      wpMergeFieldError(WP_MSG_MERGE_NO_CODE);
      return 0;
    }
    line->ln_flags = static_cast<uint16_t>(line->ln_flags & ~LN_HAS_FIELD);
    line = line->ln_next;
  }
  return 1;
}

// The names of the document's fields, for the form.
int registerFields() {
  WpLineNode* head = wpCtx.cx_doc->dc_head;
  for (WpLineNode* line = head->ln_next; line != head; line = line->ln_next) {
    if (!(line->ln_flags & LN_HAS_FIELD)) continue;
    for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
      for (int off = 0; off < c->ck_len; off += wpCodeLen(c->ck_text + off)) {
        if (c->ck_text[off] != TK_FIELD_OPEN) continue;
        cursorOn(line, c->ck_text + off);
        if (wpMergeFieldParse(1) == -1) return 0;
      }
  }
  return 1;
}

// Escape waiting while copies are written: question 1173; 1 to stop.
int stopAsked() {
  if (keyPeek() != KEY_ESCAPE) return 0;
  keyGet();
  const int reply = askMsg(WP_MSG_MERGE_STOP);
  if (reply == 0 || reply == 1) return 1;
  msgPromptLine("");
  return 0;
}

}  // namespace

const char* wpMergeComputed() { return S.computed; }

int wpMergeFieldParse(int reg) {
  WpCursor& cu = cur();
  const WpCursor saved = cu;
  S.suppress = 0;
  WpMergeName r{};
  int error = wpCharRight(0) ? 0 : WP_MSG_MERGE_BADCODE;
  S.mergeFont = cu.cu_font;
  while (!error) {
    const uint8_t* p = cu.cu_pos;
    const int paraEnd = *p == 0 || (*p == TK_EOL && (cu.cu_line->ln_flags & LN_PARA_END));
    const int rc = wpMergeNameCode(&r, p, paraEnd);
    if (rc == 0) break;
    if (rc != 1) error = rc;
    else if (!wpCharRight(0)) error = WP_MSG_MERGE_BADCODE;
  }
  int result = -1;
  if (error) {
    wpMergeFieldError(error);
  } else {
    int suppress = 0;
    result = wpMergeNameLookup(r.text, reg, &suppress);
    S.suppress = suppress;
    if (result == -2 && !reg) {
      // Document text: no procedure runs, process starts or file writes.
      const int restricted = calcRestricted;
      calcRestricted = 1;
      ++wpCalcReadOnly;
      calcLastError = 0;
      S.computed[0] = 0;
      const int ran = recalcFieldExpr(r.text + 1, S.computed, WP_MERGE_COMPUTED, -1);
      --wpCalcReadOnly;
      calcRestricted = restricted;
      if (!ran || calcLastError) {
        wpMergeFieldError(WP_MSG_MERGE_BADCODE);
        if (calcLastError) msgEvalError();
        result = -1;
      }
    }
  }
  if (!reg) wpPosRestore(&saved);
  return result;
}

int wpMergeSetup(int* copies, const char** outName) {
  static char output[CMD_PARAM_BUF];
  *copies = 1;
  *outName = nullptr;
  WpDocRec* doc = wpCtx.cx_doc;
  S = WpMergeState{};
  wpMergeClear();
  if (!doc) return 0;
  S.master = doc;
  S.cursor = cur();
  S.changed = doc->dc_changed;
  // Window anchors are not carried into the copies.
  for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
    if (w->wr_doc == doc && w->wr_anchor) {
      wpMarkFind(w->wr_anchor, C1_ANCHOR, w->wr_number & 0xFF, 1);
      w->wr_anchor = nullptr;
    }
  if (wpCtx.cx_winCopy.wr_doc == doc && wpCtx.cx_winCopy.wr_anchor) {
    wpMarkFind(wpCtx.cx_winCopy.wr_anchor, C1_ANCHOR, wpCtx.cx_winCopy.wr_number & 0xFF, 1);
    wpCtx.cx_winCopy.wr_anchor = nullptr;
  }
  wpMergeWk.docFile = doc->dc_file;
  if (wpSpell.dictDoc == doc) {
    S.dictDoc = 1;
    wpSpell.dictDoc = nullptr;
  }
  wpMergeFromFile = static_cast<int16_t>(cmdByte() != 0);
  const int output_ = cmdByte();
  wpPrintKind = static_cast<uint16_t>(output_);
  if (wpMergeFromFile) {
    char name[CMD_PARAM_BUF];
    const char* t = prmText();
    strCopyN(name, t ? t : "", sizeof name - 1);
    if (!wpMergeOpenData(name, wpCtx.cx_startName)) return 0;
    if (!wpMergeReadFields(1)) return 0;
    cmdByte();
  }
  if (output_ == 2) {
    char stem[FILE_PATH_MAX] = "";
    if (wpMergeWk.docFile.path[0]) fileGetStem(stem, &wpMergeWk.docFile);
    return wpMergeOutName(stem) ? 3 : 0;
  }
  int result = 1;
  if (cmdByte()) {
    const char* t = prmText();
    strCopyN(output, t ? t : "", sizeof output - 1);
    *outName = output;
    cmdByte();
    result = 2;
  }
  const int n = static_cast<int16_t>(prmInt());
  *copies = n < 1 ? 1 : n;
  return result;
}

int wpMergeSaveMaster() {
  WpDocRec* doc = S.master;
  if (!doc) return 0;
  char path[FILE_PATH_MAX];
  const int fd = fileTempCreate("mergein", ".tmp", path, sizeof path);
  if (fd < 0) return 0;
  ::close(fd);
  FileRec* f = &wpMergeWk.asideFile;
  std::memset(f, 0, sizeof *f);
  f->handle = -1;
  if (!fileBuildName(path, FOLDER_AS_TYPED, nullptr, f) || !fileOpen(f, FM_RW_EXCL)) {
    ::unlink(path);
    msgError(FILE_MSG_TEMP);
    return 0;
  }
  fileTempMark(f, 1);
  // Written as it is: a locked document stays enciphered under its own key.
  // The status line is not told about this save.
  WpDocRec* keep = wpCtx.cx_doc;
  const int16_t quiet = wpCtx.cx_quiet;
  wpCtx.cx_doc = doc;
  wpCtx.cx_quiet = 1;
  const int ok = wpDocWrite(f);
  wpCtx.cx_quiet = quiet;
  wpCtx.cx_doc = keep;
  doc->dc_changed = S.changed;
  fileClose(f);
  if (!ok) {
    fileDelete(f);
    return 0;
  }
  return 1;
}

void wpMergeRun(int copies, int toFiles) {
  if (!S.master) return;
  if (!wpMergeFromFile) {
    if (!registerFields()) return;
    if (wpMergeFieldCount < 0) {
      msgError(WP_MSG_MERGE_NO_FIELDS);
      return;
    }
    if (!wpMergeFormOpen(1)) return;
  }
  for (int n = 0;; ++n) {
    // While the next record is read or typed, the master is current again.
    wpCtx.cx_doc = S.master;
    wpCtx.cx_cur = S.cursor;
    if (!wpMergeFormEdit()) break;
    if (toFiles && wpMergeFromFile && !macPlaying() && stopAsked()) break;
    dropCopy();
    S.copy = loadCopy();
    if (!S.copy) break;
    wpCtx.cx_doc = S.copy;
    wpCursorDocStart();
    if (!mergeFields()) break;
    // The copy is never kept: nothing saves it on its own.
    S.copy->dc_changed = 0;
    wpCursorDocStart();
    if (toFiles) {
      if (!wpMergeWriteOut(n)) break;
      continue;
    }
    wpPaginateAll(0);
    wpPaginatePending();
    if (wpPrintDocument(copies, nullptr, nullptr, nullptr) == 1 || wpMergeDataEnd) break;
  }
  dropCopy();
  wpCtx.cx_doc = S.master;
}

void wpMergeRestore(int asideMade) {
  wpMergeFreeNames();
  wpMergeFreeValues();
  dropCopy();
  FileRec* aside = &wpMergeWk.asideFile;
  if (asideMade) {
    if (aside->flags & FILE_OPEN) fileClose(aside);
    if (S.keepAside) fileTempMark(aside, 0);
    else fileDelete(aside);
  }
  if (wpMergeWk.dataFile.flags & FILE_OPEN) fileClose(&wpMergeWk.dataFile);
  WpDocRec* doc = S.master;
  if (!doc) return;
  wpCtx.cx_doc = doc;
  doc->dc_changed = S.changed;
  if (S.dictDoc) wpSpell.dictDoc = doc;
  wpPosRestore(&S.cursor);
  if (!wpMergeFromFile) superRepaint = 1;
  else wpRedisplayFull();
  S.master = nullptr;
  if (wpMergeLost) msgErrorf(msgGetText(WP_MSG_MERGE_LOST, nullptr), wpMergeLost);
}

void wpPrintMerge() {
  char line[SUPER_LINE];
  std::memcpy(line, cmdLineBuffer, sizeof line);
  wpMergeFlag = 1;
  // No idle work (pagination) runs on the documents while the merge swaps them.
  void (*idle)() = keyIdleHook;
  keyIdleHook = nullptr;
  int copies = 1;
  const char* outName = nullptr;
  const int how = wpMergeSetup(&copies, &outName);
  int aside = 0, opened = 0;
  if (how) aside = wpMergeSaveMaster();
  if (aside) {
    if (how == 3) {
      wpMergeRun(copies, 1);
    } else if (prJobOpen(outName) >= 0) {
      opened = 1;
      wpMergeRun(copies, 0);
    }
  }
  wpMergeFormClose();
  wpMergeRestore(aside);
  wpMergeFlag = 0;
  keyIdleHook = idle;
  std::memcpy(cmdLineBuffer, line, sizeof line);
  if (opened) prJobClose();
}
