// The write command (83) and the read command (84). The write copies the
// marked block into a document of its own and saves that through the save
// command's safe rewrite, so a failure leaves the target as it was; a target
// that the command created and could not fill is removed again, a file it
// did not create is never removed. The read loads a file into a document of
// its own and inserts it at the cursor as a block buffer is inserted.
#include "wp/files/blockio.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/ask.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "wp/edit/blockcmd.h"
#include "wp/edit/blockbuf.h"
#include "wp/edit/blockdel.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/files/docfile.h"
#include "wp/files/files.h"
#include "wp/files/fileslocal.h"
#include "wp/edit/range.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

namespace {

// 1 when an open document is that file: its name as built, or its own file.
int openDocIs(const char* path) {
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) {
    if (std::strcmp(d->dc_name, path) == 0) return 1;
    char own[FILE_PATH_MAX];
    if (d->dc_file.path[0] && fileSameFile(fileGetPath(own, &d->dc_file), path)) return 1;
  }
  return 0;
}

// The last code of a line's chunks that is not filler, or null.
uint8_t* lastCode(WpLineNode* line, int code) {
  uint8_t* found = nullptr;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (c->ck_text[o] == code) found = c->ck_text + o;
  return found;
}

}  // namespace

// ---- the target ------------------------------------------------------------------------------
int wpWriteTarget(const char* name, FileRec* target) {
  *target = FileRec{};
  target->handle = -1;
  const WpDocRec* d = wpCtx.cx_doc;
  if (!fileBuildName(name, FOLDER_DATA, d && d->dc_kind == 0 ? "doc" : "txt", target)) {
    fileCreateError();
    return 1;
  }
  char path[FILE_PATH_MAX];
  fileGetPath(path, target);
  if (openDocIs(path)) {
    msgError(WP_MSG_SAME_NAME);
    return 1;
  }
  if (fileExistsPlain(target)) {
    if (askMsg(WP_MSG_OVERWRITE) != 1) return 1;
    if (!fileOpen(target, FM_RW_READERS)) {
      msgError(WP_MSG_CANNOT_WRITE);
      return 1;
    }
    target->flags &= static_cast<uint16_t>(~FILE_CREATED);
    return 0;
  }
  if (!fileCreate(target)) {
    msgError(WP_MSG_CANNOT_CREATE);
    return 1;
  }
  return 0;
}

// ---- the block document ------------------------------------------------------------------------
int wpWrBlockEnd(WpDocRec* b) {
  WpLineNode* head = b->dc_head;
  WpLineNode* first = head->ln_next;
  if (first == head) return 0;
  first->ln_flags |= LN_PARA_FIRST;
  WpLineNode* last = head->ln_prev;
  WpLineNode* end = wpNodeDupAfter(last);
  if (!end) return 0;
  if (!wpChunkAppend(end, 1)) {
    wpNodeDelete(end);
    return 0;
  }
  end->ln_text->ck_text[0] = TK_EOD;
  end->ln_kind = 0;
  end->ln_flags = static_cast<uint16_t>(LN_PARA_END | ((last->ln_flags & LN_PARA_END) ? LN_PARA_FIRST : 0));
  if (wpSelKind != WP_SEL_COLUMN) return 1;
  // A column block: its own format over the preferences' ruler, the right
  // edge at the block's end column (at least 80) at ten columns to the inch.
  const WpPrefs* pf = wpCtx.cx_prefs;
  const int ruler = pf && pf->pf_ruler ? wpRulerAdd(pf->pf_ruler, b, 1) : 0;
  if (pf && pf->pf_ruler && !ruler) return 0;
  int cols = wpSel.sl_endCol > wpSel.sl_startCol ? wpSel.sl_endCol : wpSel.sl_startCol;
  if (cols < WP_COL_RIGHT_MIN) cols = WP_COL_RIGHT_MIN;
  long right = static_cast<long>(cols) * 144;
  if (right > WP_TEXT_RIGHT) right = WP_TEXT_RIGHT;
  WpFmtRec fmt{};
  fmt.fm_ruler = static_cast<uint16_t>(ruler);
  fmt.fm_indent = 0;
  fmt.fm_left = 0;
  fmt.fm_right = static_cast<uint16_t>(right);
  fmt.fm_pitch = 10;
  fmt.fm_align = 2;
  fmt.fm_spacing = 2;
  const int index = wpFmtAdd(&fmt, b);
  if (!index) return 0;
  for (WpLineNode* l = head->ln_next; l != head; l = l->ln_next) {
    l->ln_flags |= LN_PARA_FIRST | LN_PARA_END;
    l->ln_left = 0;
    l->ln_right = static_cast<uint16_t>(right);
    l->ln_fmt = static_cast<uint16_t>(index);
  }
  return 1;
}

void wpDocCopySettings(WpDocRec* b) {
  const WpDocRec* d = wpCtx.cx_doc;
  b->dc_defPitch = d->dc_defPitch;
  b->dc_defLeft = d->dc_defLeft;
  b->dc_defRight = d->dc_defRight;
  b->dc_defAlign = d->dc_defAlign;
  b->dc_defSpacing = d->dc_defSpacing;
  b->dc_defIndent = d->dc_defIndent;
  b->dc_pageWordA = d->dc_pageWordA;
  b->dc_pageWordB = d->dc_pageWordB;
  b->dc_lingWordA = d->dc_lingWordA;
  b->dc_lingWordB = d->dc_lingWordB;
  b->dc_firstSect = d->dc_firstSect;
  b->dc_kind = d->dc_kind;
  b->dc_tableGap = d->dc_tableGap;
  b->dc_attrText = d->dc_attrText;
  b->dc_attrFrame = d->dc_attrFrame;
  b->dc_attrMark = d->dc_attrMark;
  b->dc_opts.op_paraNumRestart = d->dc_opts.op_paraNumRestart;
  b->dc_opts.op_paraNumStyle = d->dc_opts.op_paraNumStyle;
  b->dc_opts.op_paraNumSep = d->dc_opts.op_paraNumSep;
  b->dc_keepLines = d->dc_keepLines;
  b->dc_noteFont = d->dc_noteFont;
  for (int i = 0; i < 5; ++i) {
    memFree(reinterpret_cast<void**>(&b->dc_opts.op_texts[i]));
    b->dc_opts.op_texts[i] = wpStrDup(d->dc_opts.op_texts[i]);
  }
  b->dc_opts.op_settings = d->dc_opts.op_settings;
  strCopyN(b->dc_name, d->dc_name, sizeof b->dc_name - 1);
}

// ---- write ------------------------------------------------------------------------------------
namespace {

// The block copied, closed and saved into target: 1 when written.
int writeBlock(FileRec* target) {
  WpDocRec* doc = wpCtx.cx_doc;
  WpDocRec* b = nullptr;
  if (!wpBlockToBuffer(&b) || !b) return 0;
  int ok = 1;
  // The page settings in force at the cursor go with the text.
  // (the section of the document's start when the cursor has none loaded).
  const WpSectRec* inForce = wpCtx.cx_cur.cu_sect;
  if (!inForce && doc->dc_head->ln_text)
    inForce = wpSectGet(doc, memGetUShort(doc->dc_head->ln_text->ck_text + 3 + PB_SECT_INDEX));
  if (!inForce && wpCtx.cx_prefs) inForce = &wpCtx.cx_prefs->pf_pageFmt;
  if (doc->dc_head->ln_text && b->dc_head->ln_text && inForce) {
    uint8_t* to = b->dc_head->ln_text->ck_text + 3;
    std::memcpy(to, doc->dc_head->ln_text->ck_text + 3, PB_SIZE);
    const int sect = wpPageFmtAdd(inForce, b);
    if (!sect) ok = 0;
    else memPutShort(to + PB_SECT_INDEX, sect);
  }
  if (ok) ok = wpWrBlockEnd(b);
  if (ok) {
    wpDocCopySettings(b);
    b->dc_file = *target;
    *target = FileRec{};
    target->handle = -1;
    fileGetPath(b->dc_name, &b->dc_file);
    b->dc_ruler = doc->dc_ruler;  // borrowed for the writing
    wpCtx.cx_doc = b;
    wpCtx.cx_saved = 0;
    ok = wpSaveWrite(b);
    wpCtx.cx_doc = doc;
    b->dc_ruler = nullptr;
    wpStatusLine();
  }
  wpDocFree(b);  // closes the target; an empty one created here goes with it
  return ok;
}

}  // namespace

void wpCmdWrite() {
  static FileRec target;
  target = FileRec{};
  target.handle = -1;
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  wpCtx.cx_blockFile = 1;
  const int row = wpCtx.cx_cur.cu_row;
  do {
    if (doc->dc_kind == 0 && doc->dc_lock[0] && !doc->dc_lockSet) {
      msgError(WP_MSG_LOCKED_SAVE);
      break;
    }
    const int ok = wpRangeResolve(WP_RANGE_TEXT, 0);
    if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
    if (!ok || !wpSel.sl_start || wpSelKind == WP_SEL_LINE) break;
    if (wpBlockIsEmpty()) {
      msgError(WP_MSG_EMPTY_BLOCK);
      break;
    }
    char name[FILE_PATH_MAX];
    textParam(name, sizeof name);
    if (wpWriteTarget(name, &target)) break;
    const WpCursor saved = wpCtx.cx_cur;
    writeBlock(&target);
    wpPosRestore(&saved);
  } while (false);
  // A target prepared but never handed to the writer: closed, and removed
  // only when this command made it.
  if (target.flags & FILE_OPEN) {
    const int created = (target.flags & FILE_CREATED) != 0;
    fileClose(&target);
    if (created) fileDelete(&target);
  }
  wpBlockClear();
  wpCtx.cx_blockFile = 0;
  wpCursorSetRow(row);
  wpWinSync();
}

// ---- read -------------------------------------------------------------------------------------
void wpReadTrimEnd(WpDocRec* doc) {
  WpLineNode* head = doc->dc_head;
  WpLineNode* first = head->ln_next;
  if (first == head) return;
  // The first code of the text: a lone end of document is an empty file.
  for (WpTextChunk* c = first->ln_text; c; c = c->ck_next) {
    int o = 0;
    while (o < c->ck_len && c->ck_text[o] == TK_FILL) ++o;
    if (o == c->ck_len) continue;
    if (c->ck_text[o] == TK_EOD) {
      c->ck_text[o] = TK_EOL;
      return;
    }
    break;
  }
  WpLineNode* last = head->ln_prev;
  if (uint8_t* eod = lastCode(last, TK_EOD)) *eod = TK_FILL;
  last->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
}

void wpCmdRead() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  const int16_t collapsed = wpHiddenCollapsed;
  wpHiddenCollapsed = 0;
  const WpCursor saved = wpCtx.cx_cur;
  WpDocRec* loaded = nullptr;
  char name[FILE_PATH_MAX];
  textParam(name, sizeof name);
  FileRec rec{};
  rec.handle = -1;
  do {
    if (!fileFindExt(name, FOLDER_DATA, "doctxt   ", &rec)) {
      msgError(WP_MSG_NOT_FOUND);
      break;
    }
    if (!fileOpen(&rec, FM_READ_SHARED)) {
      msgError(WP_MSG_CANNOT_OPEN);
      break;
    }
    char path[FILE_PATH_MAX];
    loaded = wpDocNew(fileGetPath(path, &rec));
    if (!loaded) {
      fileClose(&rec);
      memFail();
      break;
    }
    wpCtx.cx_doc = loaded;
    wpCtx.cx_blockFile = 1;
    const int flags = wpLoadFile(&rec, loaded);
    fileClose(&rec);
    wpCtx.cx_doc = doc;
    wpPosRestore(&saved);
    wpHiddenCollapsed = collapsed;
    if (!flags) break;
    wpReadTrimEnd(loaded);
    const int row = wpCtx.cx_cur.cu_row;
    const int16_t paginate = wpAutoPaginate;
    wpAutoPaginate = 0;
    WpDocRec* slot = loaded;
    wpTempBuf = loaded;
    wpTempBufKind = WP_BUF_TEXT;
    wpBufferToText(&slot);
    wpTempBuf = nullptr;
    if (flags & WP_LOAD_HIDDEN) doc->dc_optBits |= WP_OPT_HIDDEN;
    doc->dc_changed = WP_CHANGED;
    wpCursorSetRow(row);
    wpAutoPaginate = paginate;
    if (wpAutoPaginate) wpCoreUp.paginate(wpCtx.cx_cur.cu_line);
    if (!wpCtx.cx_abort) wpCoreUp.redisplay(1, 0);
  } while (false);
  wpCtx.cx_doc = doc;
  wpHiddenCollapsed = collapsed;
  wpDocFree(loaded);
  if (wpCtx.cx_abort) {
    wpCtx.cx_abort = 0;
    wpCoreUp.redisplay(1, 0);
  }
  wpCtx.cx_blockFile = 0;
  wpWinSync();
  wpStatusLine();
}
