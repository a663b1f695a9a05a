// Saving worksheets: the save command (a name given or asked for, the file
// bound through ssSheetOpen), the writer of the current kind into a work file
// of the safe update, and the recovery copy. Records are built in one buffer;
// a record's head word carries the length of the record after it, so each is
// finished when the next is emitted, and only finished records (enciphered
// when the worksheet has a password) ever reach the file. A failed write
// leaves the old file as it was and the worksheet changed.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/files/sheet/files.h"
#include "ss/files/sheet/wsformat.h"
#include "supervisor/base/update.h"

long wsEmitLimit;

namespace {

enum : int {
  BUFFER_MOST = 32256,
  BUFFER_STEP = 1024,
  BUFFER_LEAST = 8192,
  // Room kept free behind the bytes used: the longest record a head word can
  // announce, so a record being built always fits.
  MARGIN = WS_RECORD_MAX + 1,
  CIPHER_BLOCK = 1,  // the built-in cipher works byte by byte
};

const char kBackupRule[] = "=bws";

uint8_t spareBuffer[BUFFER_LEAST];

// The writer's state: the buffer, the record being built after the bytes
// used, the record before it (whose head word waits for this one's length).
struct WsWriter {
  FileRec* out;
  uint8_t* buf;
  int size;
  bool owned;
  int threshold;
  int used;
  int prevAt;
  uint16_t prevKind;
  CipherCtx* cipher;  // null without a password
  bool restart;
  long emitted;
  bool failed;
};

WsWriter wr;

// Enciphers (with a password) and writes n bytes from the buffer's start.
bool flush(int n) {
  if (n <= 0) return true;
  if (wr.cipher) {
    wr.cipher->source = wr.cipher->target = wr.buf;
    wr.cipher->count = static_cast<uint16_t>(n);
    wr.cipher->mode = static_cast<uint8_t>(CIPHER_ENCODE | (wr.restart ? CIPHER_RESTART_ONCE : 0));
    wr.restart = false;
    wr.cipher->routine(wr.cipher);
    if (docCipherFailed) return false;
  }
  return fileWrite(n, wr.buf, wr.out) != 0;
}

// The record being built (len bytes from the bytes used) is complete: the
// head word of the one before it is written, and whole records go to the
// file once the buffer fills.
bool emit(uint16_t kind, int len) {
  if (wr.failed) return false;
  memPutShort(wr.buf + wr.prevAt, wr.prevKind | len);
  wr.prevAt = wr.used;
  wr.prevKind = kind;
  wr.used += len;
  if (wsEmitLimit && ++wr.emitted > wsEmitLimit) wr.failed = true;
  if (!wr.failed && wr.used >= wr.threshold) {
    int k = wr.prevAt;
    int h = k % CIPHER_BLOCK;
    if (!flush(k - h)) {
      wr.failed = true;
    } else {
      std::memmove(wr.buf, wr.buf + k - h, static_cast<size_t>(h + len));
      wr.prevAt = h;
      wr.used = h + len;
    }
  }
  return !wr.failed;
}

// Where the next record is built, with room for len bytes; null when a
// record could not be stored (too long for its head word).
uint8_t* build(int len) {
  if (len > WS_RECORD_MAX || wr.used + len > wr.size) {
    wr.failed = true;
    return nullptr;
  }
  uint8_t* r = wr.buf + wr.used;
  std::memset(r, 0, static_cast<size_t>(len));
  return r;
}

bool writeCell(int col, const CellRec* cell) {
  switch (cell->kind & SK_CONTENT) {
    case SK_FORMULA: {
      const SsFormulaCell* f = reinterpret_cast<const SsFormulaCell*>(cell);
      int tokens = f->tokenLength > 0 ? f->tokenLength : 0;
      uint8_t* r = build(WS_FORMULA_FIXED + tokens);
      if (!r) return false;
      memPutShort(r + 2, col);
      wsPackFormulaCell(r + 4, f);
      std::memcpy(r + WS_FORMULA_FIXED, f->tokens, static_cast<size_t>(tokens));
      if (!emit(WS_FORMULA, WS_FORMULA_FIXED + tokens)) return false;
      if ((f->attr & SA_RESULT) != 2) return true;
      const char* text = f->result.str ? f->result.str : "";
      int n = static_cast<int>(std::strlen(text));
      uint8_t* s = build(WS_STRING_FIXED + n);
      if (!s) return false;
      std::memcpy(s + 4, text, static_cast<size_t>(n) + 1);
      return emit(WS_STRING, WS_STRING_FIXED + n);
    }
    case SK_NUMBER: {
      uint8_t* r = build(WS_NUMBER_LEN);
      if (!r) return false;
      memPutShort(r + 2, col);
      wsPackNumberCell(r + 4, reinterpret_cast<const SsNumberCell*>(cell));
      return emit(WS_NUMBER, WS_NUMBER_LEN);
    }
    case SK_LABEL: {
      const SsLabelCell* l = reinterpret_cast<const SsLabelCell*>(cell);
      int n = static_cast<int>(strnlen(l->text, WS_TEXT_MAX));
      uint8_t* r = build(WS_TEXT_FIXED + n);
      if (!r) return false;
      memPutShort(r + 2, col);
      wsPackTextCell(r + 4, l);
      std::memcpy(r + 8, l->text, static_cast<size_t>(n));
      return emit(WS_TEXT, WS_TEXT_FIXED + n);
    }
    default:
      return true;  // nothing stored in it
  }
}

bool writeRows(const SheetRec* s) {
  for (int b = 0; b < SS_BLOCKS; ++b) {
    RowBlock* block = s->blocks[b];
    if (!block) continue;
    for (int i = 0; i < SS_BLOCK_ROWS; ++i) {
      int rowNo = b * SS_BLOCK_ROWS + i;
      const RowRec* r = (*block)[i];
      if (!r || rowNo < 1 || rowNo > SS_ROWS) continue;
      uint8_t* rec = build(WS_ROW_LEN);
      if (!rec) return false;
      memPutShort(rec + 2, rowNo | WS_ROW_MARK);
      memPutShort(rec + 4, r->first);
      memPutShort(rec + 6, r->last);
      memPutShort(rec + 8, r->height);
      if (!emit(WS_ROW, WS_ROW_LEN)) return false;
      for (int c = r->first; c <= r->last; ++c) {
        const CellRec* cell = r->cells[c - r->first];
        if (cell && !writeCell(c, cell)) return false;
      }
    }
  }
  return true;
}

// The highest block holding a row record, -1 when none.
int highestBlock(const SheetRec* s) {
  for (int b = SS_BLOCKS - 1; b >= 0; --b) {
    if (!s->blocks[b]) continue;
    for (const RowRec* r : *s->blocks[b])
      if (r) return b;
  }
  return -1;
}

// The document header (of the worksheet module, kind 1), written plain; the
// written header becomes the worksheet's kept copy when keep is set.
bool headerWrite(SheetRec* s, bool keep) {
  uint8_t* header = static_cast<uint8_t*>(memAlloc(DOC_MAX));
  if (!header) return false;
  DocUpcalls saved = docUp;
  docUp.module = [] { return 1; };  // a worksheet file is the worksheet module's, whoever writes it
  int h = enHeaderWrite(s->headerCopy, header, 0, 1, &s->cipher);
  docUp = saved;
  bool ok = h >= DOC_FIXED && fileWrite(h, header, wr.out) && fileCount == h;
  if (ok && keep) {
    memFree(&s->headerCopy);
    s->headerCopy = header;
    s->headerLength = static_cast<uint16_t>(h);
  } else {
    memFree(&header);
  }
  return ok;
}

// The whole file from its start: header, then the record stream.
bool writeStream(SheetRec* s, FileRec* out, bool keepHeader) {
  wr = WsWriter{};
  wr.out = out;
  for (int size = BUFFER_MOST; size >= BUFFER_LEAST && !wr.buf; size -= BUFFER_STEP) {
    wr.buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (wr.buf) {
      wr.size = size;
      wr.owned = true;
    }
  }
  if (!wr.buf) {
    wr.buf = spareBuffer;
    wr.size = sizeof spareBuffer;
  }
  CipherCtx c = s->cipher;
  bool ciphered = s->cipher.method != 0;
  bool ok = true;
  if (ciphered) {
    if (!enCipherOpen(&c)) {
      ssCoreCalls.error(WS_MSG_CIPHER_MEMORY);
      ok = false;
    }
    wr.cipher = &c;
    wr.restart = true;
  }
  wr.threshold = (wr.size - MARGIN) / CIPHER_BLOCK * CIPHER_BLOCK;
  if (ok) ok = fileSeek(0, out) && headerWrite(s, keepHeader);

  if (ok) {
    // The header record: the settings block and the block flags.
    int top = highestBlock(s);
    if (top > s->lastBlock) s->lastBlock = static_cast<int16_t>(top);
    uint8_t* r = build(WS_HEADER_LEN);
    wsPackSheet(r + WS_IMAGE_AT, s);
    for (int b = 0; b < WS_BLOCK_FLAGS - 1; ++b) {
      if (!s->blocks[b]) continue;
      for (const RowRec* row : *s->blocks[b])
        if (row) r[WS_FLAGS_AT + b] = 1;
    }
    int widths = s->widths ? s->widthCount : 0;
    if (widths < 0) widths = 0;
    if (ciphered) {
      // The checksum covers the head word, so it is written now.
      memPutShort(r, WS_HEADER | (2 + 2 * widths));
      uint32_t sum = 0;
      for (int i = 0; i < WS_CHECK_AT; ++i) sum += r[i];
      memPutLong(r + WS_CHECK_AT, sum);
    } else {
      r[WS_SHAPES_AT] = s->shapes ? 1 : 0;
    }
    wr.prevAt = 0;
    wr.prevKind = WS_HEADER;
    wr.used = WS_HEADER_LEN;

    // The widths.
    r = build(2 + 2 * widths);
    if (r && widths) {
      wsWidthsDesc[0].count = static_cast<int16_t>(widths);
      cnvPackStruct(r + 2, s->widths, wsWidthsDesc);
    }
    ok = r && emit(WS_WIDTHS, 2 + 2 * widths);

    // The names: the count, then each entry from the highest index down.
    int count = s->names ? s->nameCount : 0;
    if (ok && (r = build(WS_NAMES_COUNT_LEN))) {
      memPutShort(r + 2, count);
      ok = emit(WS_NAMES, WS_NAMES_COUNT_LEN);
    }
    for (int i = count; ok && i >= 1; --i) {
      const uint8_t* e = s->names[i];
      if (!e) continue;
      int fixed = memGetUShort(e);
      int len = 4 + fixed + static_cast<int>(std::strlen(reinterpret_cast<const char*>(e) + fixed)) + 1;
      ok = (r = build(len)) != nullptr;
      if (ok) {
        memPutShort(r + 2, i);
        std::memcpy(r + 4, e, static_cast<size_t>(len - 4));
        ok = emit(WS_NAMES, len);
      }
    }
    // The slot entries present.
    for (int i = 0; ok && i < WS_SLOTS; ++i) {
      if (!s->fonts[i]) continue;
      ok = (r = build(WS_SLOT_LEN)) != nullptr;
      if (ok) {
        memPutShort(r + 2, i);
        cnvPackStruct(r + 4, s->fonts[i], wsSlotDesc);
        ok = emit(WS_SLOT, WS_SLOT_LEN);
      }
    }
    // The shapes in list order (their links are not stored).
    for (const ShapeRec* shape = s->shapes; ok && shape; shape = shape->next) {
      ok = (r = build(WS_SHAPE_LEN)) != nullptr;
      if (ok) {
        cnvPackStruct(r + WS_SHAPE_FIELDS_AT, shape, wsShapeDesc);
        ok = emit(WS_SHAPE, WS_SHAPE_LEN);
      }
    }
    if (ok) ok = writeRows(s);
    // The end record, then once more with length 0: its own head word 0.
    if (ok) ok = build(WS_END_LEN) && emit(WS_END, WS_END_LEN) && emit(WS_END, 0);
    if (ok) {
      int n = wr.used;
      ok = flush(n + CIPHER_BLOCK - 1 - n % CIPHER_BLOCK);
    }
  }
  if (ciphered) enCipherClose(&c);
  std::memset(wr.buf, 0, static_cast<size_t>(wr.size));
  if (wr.owned) std::free(wr.buf);
  wr.buf = nullptr;
  return ok && !wr.failed;
}

}  // namespace

int ssFileWrite() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  FileRec work{};
  if (!updOpen(&s->file, &work, kBackupRule, UPD_REWRITE)) return 0;
  if (writeStream(s, &work, true)) {
    int16_t changed = s->changed;
    s->changed = 0;
    if (updCommit(&s->file, &work, kBackupRule)) return 1;
    s->changed = changed;
    return 0;
  }
  if (work.flags & FILE_OPEN) updAbandon(&s->file, &work, kBackupRule);
  return 0;
}

int ssFileWriteCopy(SheetRec* sheet, FileRec* out) {
  if (!sheet || !out) return 0;
  return writeStream(sheet, out, false) ? 1 : 0;
}

int ssSaveCommand() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  int prompt = WS_MSG_SAVE_NAME;
  for (;;) {
    bool named = ssSaveName[0] != 0;
    bool ownName = strcasecmp(s->name, ssDefaultName) != 0;
    if (named || ownName) {
      // Files closed after each save are opened again first.
      if (ownName && fileCloseDocsPref() && !(s->file.flags & FILE_OPEN) && s->file.path[0] &&
          !fileOpen(&s->file, FM_RW_EXCL))
        return 0;
      int opened = ssSheetOpen(named ? ssSaveName : s->file.path,
                               named ? SO_CREATE | SO_REBIND : SO_CREATE | SO_REOPEN | SO_REBIND, nullptr);
      if (opened) {
        s = ssCurSheet;
        bool written = false;
        if (s->readOnly) {
          ssCoreCalls.error(WS_MSG_READ_ONLY_SAVE);
        } else if (ssFileWrite()) {
          s->created = 0;
          written = true;
        }
        if (fileCloseDocsPref() && (s->file.flags & FILE_OPEN)) fileClose(&s->file);
        if (written) return 1;
      }
      prompt = WS_MSG_SAVE_OTHER;
    }
    char name[SS_NAME_MAX + 1];
    if (!ssCoreCalls.editText(prompt, ssSaveName, SS_NAME_MAX, name, sizeof name)) return 0;
    strCopyN(ssSaveName, name, SS_NAME_MAX);
    if (!ssSaveName[0]) prompt = WS_MSG_SAVE_NAME;
  }
}
