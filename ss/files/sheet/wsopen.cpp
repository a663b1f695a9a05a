// Binding a worksheet name to a sheet: the one entry of every command that
// names a worksheet file (load, save, rename, the importers). It builds the
// name, refuses names that clash with open worksheets or the backup kind,
// asks before a file is replaced, opens or creates the file and tells its
// kind, asking the password of a protected worksheet. It reads no cells. A
// failed open leaves the current worksheet and the open files as they were.
#include <strings.h>

#include <cstring>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/sheet/wsformat.h"
#include "supervisor/prompts/password.h"

namespace {

// The first record of the stream last identified (deciphered): the rebind
// check reads a field of the file it is about to replace from it.
uint8_t wsFirst[WS_HEADER_LEN];
// The message of the failure under way: positive a message still to show,
// -1 a failure already reported or one that shows nothing.
int wsPending;

const char kV21Mark[] = "version 2.1";

// A file record that owns nothing yet.
void fileRecClear(FileRec* f) {
  std::memset(f, 0, sizeof *f);
  f->handle = -1;
}

// Some window other than the main one shows the worksheet.
bool shownElsewhere(const SheetRec* s) {
  for (SsWindow* w = ssFirstWindow.listNext; w; w = w->listNext)
    if (w->sheet == s) return true;
  return false;
}

// Reads the first record of the current kind at offset h: plain, or
// deciphered and proved by its checksum.
int firstRecord(FileRec* f, SheetRec* s, int h) {
  if (!s->cipher.method) {
    if (!fileReadAt(h, WS_HEADER_LEN, wsFirst, f) || fileCount != WS_HEADER_LEN) return WS_MSG_DAMAGED;
    return 0;
  }
  // Up to three tries; a wrong one shows its message each time.
  if (!enPasswordAsk(&s->cipher, nullptr)) return -1;
  CipherCtx c = s->cipher;
  if (!enCipherOpen(&c)) {
    enCipherClose(&c);
    return WS_MSG_CIPHER_MEMORY;
  }
  int result = 0;
  if (!fileReadAt(h, WS_HEADER_LEN, wsFirst, f) || fileCount != WS_HEADER_LEN) {
    result = WS_MSG_DAMAGED;
  } else {
    c.source = c.target = wsFirst;
    c.count = WS_HEADER_LEN;
    c.mode = CIPHER_DECODE | CIPHER_RESTART_ONCE;
    c.routine(&c);
    uint32_t sum = 0;
    for (int i = 0; i < WS_CHECK_AT; ++i) sum += wsFirst[i];
    if (docCipherFailed) result = -1;
    else if (sum != memGetULong(wsFirst + WS_CHECK_AT)) result = WS_MSG_WRONG_PASSWORD;
  }
  enCipherClose(&c);
  return result;
}

}  // namespace

int ssV21BlockPlace(int i) { return (i * 10 + 7) % WS_V21_BLOCK_LEN; }

int ssV21PasswordCheck(uint8_t* block, int key, SheetRec*) {
  uint8_t plain[WS_V21_BLOCK_LEN];
  for (int i = 0; i < WS_V21_BLOCK_LEN; ++i) plain[i] = static_cast<uint8_t>(block[ssV21BlockPlace(i)] + key);
  // Three entries of 9 bytes; a first byte above 1 marks a password.
  bool marked = plain[0] > 1 || plain[9] > 1 || plain[18] > 1;
  std::memset(plain, 0, sizeof plain);
  std::memset(block, 0, WS_V21_BLOCK_LEN);
  if (!marked) return 1;
  // The old scrambled form is no protection to prove a password against.
  wsPending = WS_MSG_WRONG_PASSWORD;
  return 0;
}

SheetRec* ssFileIdentify(FileRec* f, const char* stem) {
  wsPending = 0;
  SheetRec* s = ssSheetNew(stem, "");
  if (!s) {
    wsPending = -1;  // reported by the allocation
    return nullptr;
  }
  uint8_t header[DOC_MAX];
  fileSeek(0, f);
  int h = enHeaderRead(1, 0, header, f, &s->cipher);
  if (h >= DOC_FIXED) {
    s->headerCopy = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(h)));
    if (!s->headerCopy) {
      wsPending = -1;
    } else {
      std::memcpy(s->headerCopy, header, static_cast<size_t>(h));
      s->headerLength = static_cast<uint16_t>(h);
      wsPending = firstRecord(f, s, h);
      s->fileKind = 3;
    }
  } else if (h == DOC_NOT_HEADER) {
    char line[14] = {};
    fileReadAt(0, 13, line, f);
    uint8_t v21[WS_V21_READ];
    if (fileCount < 11 || std::strncmp(line, kV21Mark, 11) != 0 || !fileReadAt(WS_V21_AT, WS_V21_READ, v21, f) ||
        fileCount != WS_V21_READ) {
      wsPending = WS_MSG_NOT_WORKSHEET;
    } else {
      s->fileKind = 2;
      if (!ssV21PasswordCheck(v21 + WS_V21_BLOCK_AT, memGetUShort(v21 + WS_V21_KEY_AT), s) && !wsPending)
        wsPending = -1;
    }
  } else {
    wsPending = WS_MSG_NOT_WORKSHEET;
  }
  std::memset(header, 0, sizeof header);
  if (wsPending) {
    ssSheetClose(s);
    ssSheetUnlink(s);
    return nullptr;
  }
  return s;
}

int ssSheetOpen(const char* name, int flags, FileRec* out) {
  FileRec local;
  FileRec* f = out ? out : &local;
  fileRecClear(f);
  wsPending = 0;
  bool opened = false, readOnly = false, created = false;
  SheetRec* ident = nullptr;
  char stem[FILE_PATH_MAX];
  SheetRec* cur = ssCurSheet;

  if (!name || !fileBuildName(name, FOLDER_DATA, "ws", f) || !f->path[0]) {
    fileRecClear(f);
    wsPending = WS_MSG_BAD_NAME;
  } else if (ssIsNativeFile(f)) {
    wsPending = WS_MSG_BACKUP_NAME;
  }
  if (wsPending) {
    ssCoreCalls.error(wsPending);
    return SO_FAILED;
  }
  fileGetStem(stem, f);

  // A worksheet of that name is open already.
  SheetRec* found = nullptr;
  for (SheetRec* s = ssSheetList; s && !found; s = s->next)
    if (strcasecmp(s->name, stem) == 0) found = s;
  if (found) {
    if (flags & SO_SWITCH) {
      ssCurSheet = found;
      return SO_SWITCHED;
    }
    if (!((flags & SO_REBIND) && found == cur)) {
      ssCoreCalls.error(WS_MSG_OPEN_ALREADY);
      return SO_FAILED;
    }
    if (strcasecmp(f->path, cur->file.path) == 0) {
      if (!(flags & SO_REOPEN)) return SO_OPENED;
      FileRec probe = cur->file;
      if (fileExistsPlain(&probe)) {
        *f = cur->file;
        if ((cur->file.flags & FILE_OPEN) || !(cur->file.mode & (0x8000 | 0x0002))) return SO_OWN_FILE;
        if (fileReopen(&cur->file)) {
          *f = cur->file;
          return SO_OWN_FILE;
        }
        ssCoreCalls.error(WS_MSG_REOPEN);
        return SO_FAILED;
      }
    }
  }

  if (fileExistsPlain(f)) {
    if ((flags & SO_REBIND) && ssCoreCalls.ask(WS_MSG_REPLACE, fileBaseName(f->path)) != 1) return SO_FAILED;
    if (fileOpen(f, FM_RW_READERS)) {
      opened = true;
    } else if (fileOpen(f, FM_READ_SHARED)) {
      opened = readOnly = true;
    } else {
      wsPending = WS_MSG_CANNOT_OPEN;
    }
    if (!wsPending && readOnly && !(flags & SO_READ_ONLY_OK)) wsPending = WS_MSG_READ_ONLY;
    if (!wsPending) {
      ident = ssFileIdentify(f, stem);
      if (!ident && !wsPending) wsPending = -1;
    }
  } else if (flags & SO_CREATE) {
    if (fileCreate(f)) {
      opened = created = true;
    } else {
      wsPending = WS_MSG_CANNOT_CREATE;
    }
  } else if (!(flags & SO_NO_FILE)) {
    wsPending = WS_MSG_NOT_FOUND;
  }

  if (!wsPending && (flags & SO_REBIND)) {
    if (ident) {
      if (ident->fileKind == 2) {
        wsPending = WS_MSG_OLD_KIND;
      } else if (cur && cur->formulasSealed && memGetShort(wsFirst + WS_IMAGE_AT + 2 * WS_F_SEALED_CHECK) == 0) {
        wsPending = WS_MSG_SEALED;
      }
      ssSheetClose(ident);
      ssSheetUnlink(ident);
      ident = nullptr;
    }
    if (!wsPending && cur) {
      // The worksheet leaves its old file: closed, and removed when it was
      // made for it and never written, or was a temporary copy.
      bool sameFile = strcasecmp(cur->file.path, f->path) == 0;
      if (cur->file.flags & FILE_OPEN) fileClose(&cur->file);
      if ((cur->created || cur->tempFile) && !sameFile) fileDelete(&cur->file);
      cur->created = 0;
      cur->tempFile = 0;
      strCopyN(cur->name, stem, SS_SHEET_NAME - 1);
      cur->file = *f;
      cur->readOnly = static_cast<int16_t>(readOnly);
      cur->created = static_cast<int16_t>(created);
      if (flags & SO_CREATE) fileCloseKept(&cur->file, 0);
      *f = cur->file;
      return created ? SO_CREATED : SO_OPENED;
    }
  }

  if (!wsPending) {
    SheetRec* s = ident ? ident : ssSheetNew(stem, f->path);
    if (!s) {
      wsPending = -1;
    } else {
      int drop = 0;
      if (!(flags & SO_KEEP_PREVIOUS) && cur && cur != s && cur->cellCount == 0 &&
          strcasecmp(cur->name, ssDefaultName) == 0 && !shownElsewhere(cur))
        drop = 1;
      s->file = *f;
      s->readOnly = static_cast<int16_t>(readOnly);
      s->created = static_cast<int16_t>(created);
      if (flags & SO_CREATE) fileCloseKept(&s->file, 0);
      *f = s->file;
      ssCurSheet = s;
      return (created ? SO_CREATED : SO_OPENED) + drop;
    }
  }

  // Failed: nothing of this open stays.
  if (ident) {
    ssSheetClose(ident);
    ssSheetUnlink(ident);
  }
  if (opened) fileClose(f);
  if (created) fileDelete(f);
  if (wsPending > 0) ssCoreCalls.error(wsPending);
  return SO_FAILED;
}
