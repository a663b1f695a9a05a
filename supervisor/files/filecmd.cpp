// The file-manager commands and their services: copying and erasing by
// patterns, renaming and moving, folders, printing a text file and the folder
// listing with its viewer. Every question lets the user go on or stop; a copy
// is written to a work file beside the target and takes the target's name
// only when it is whole, so a failed or stopped copy leaves the old target.
#include "supervisor/files/filecmd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/find.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sort.h"
#include "core/str.h"
#include "core/sys.h"
#include "core/textcodec.h"
#include "platform/cells.h"
#include "platform/dirs.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "supervisor/files/fileshared.h"

namespace {
enum : int {
  K_CANCEL_CHAR = 26, K_CANCEL = 762,
  K_F2 = 316, K_F3 = 317,
  K_UP = 328, K_DOWN = 336, K_PGUP = 329, K_PGDN = 337, K_CTRL_PGUP = 388, K_CTRL_PGDN = 374,
  K_HOME = 327, K_END = 335, K_CTRL_HOME = 375, K_CTRL_END = 373,
  PRINT_PAGE_LINES = 66,  // a text page when the printer gives no length
  LIST_TEXT_MAX = 1024,   // a list parameter
};

int fcNoByte() { return -1; }
const char* fcNoText() { return nullptr; }
int fcDateOrder() { return 2; }
int fcZero() { return 0; }
constexpr FileCmdUpcalls fcDefaults = {fcNoByte, fcNoText, fcNoText, fcNoText, fcDateOrder, fcZero};

bool fcIsSep(char c) { return c == '/' || c == '\\'; }

// The file part of a path (after its last separator).
const char* fcFilePart(const char* path) {
  const char* p = path;
  for (const char* s = path; *s; ++s)
    if (fcIsSep(*s) || *s == ':') p = s + 1;
  return p;
}

// The formatted text of a message with one text argument.
void fcFormat(char* out, int size, int number, const char* arg) {
  const char* fmt = msgGetText(number, nullptr);
  if (!fmt) fmt = "";
  // The message texts of these questions hold a single "%s".
  if (std::strstr(fmt, "%s")) std::snprintf(out, static_cast<size_t>(size), fmt, arg ? arg : "");
  else std::snprintf(out, static_cast<size_t>(size), "%s", fmt);
}

// Asks a question with one text argument; the reply's position (0 Escape).
int fcAsk(int number, const char* arg) {
  char text[FILE_PATH_MAX + 256];
  fcFormat(text, sizeof text, number, arg);
  return askParen(text);
}

void fcErrorWith(int number, const char* arg) {
  char text[FILE_PATH_MAX + 256];
  fcFormat(text, sizeof text, number, arg);
  msgErrorf("%s", text);
}

// The next name of a list of names joined by "|": empty names (several
// separators in a row) are skipped. 0 at the end.
int fcNextName(const char** cursor, char* out, int size) {
  const char* p = *cursor;
  while (*p == '|') ++p;
  if (!*p) {
    *cursor = p;
    return 0;
  }
  const char* e = std::strchr(p, '|');
  if (!e) e = p + std::strlen(p);
  int n = static_cast<int>(e - p);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, p, static_cast<size_t>(n));
  out[n] = '\0';
  *cursor = e;
  return 1;
}

// Joins folder and name with one "/" between them (folder may be empty).
int fcJoin(char* out, int size, const char* folder, const char* name) {
  size_t n = std::strlen(folder);
  const char* sep = n && !fcIsSep(folder[n - 1]) ? "/" : "";
  int r = std::snprintf(out, static_cast<size_t>(size), "%s%s%s", folder, sep, name);
  return r >= 0 && r < size;
}

// Renames a file; a name already in use at the target by another file is
// refused, as the platform's own rename did, instead of being replaced.
int fcRename(const char* from, const char* to) {
  SysStat st{};
  if (sysStat(to, &st) == 0 && !fileSameFile(from, to)) return -1;
  return sysRenameChecked(from, to) == 0 ? 0 : -1;
}

}  // namespace

FileCmdUpcalls fileCmdUp = fcDefaults;
void fileCmdUpcallsReset() { fileCmdUp = fcDefaults; }

// ---- Services ----------------------------------------------------------------

const char* fileShortName(const char* path, int n) {
  static char buf[64];
  if (!path) path = "";
  int len = static_cast<int>(std::strlen(path));
  if (len <= n || len <= 12) return path;
  if (n < 12) n = 12;
  if (n > 46) n = 46;
  std::snprintf(buf, sizeof buf, "...%s", path + len - n);
  return buf;
}

int pathIsRelative(const char* text) {
  if (!text) return 1;
  if (fcIsSep(text[0])) return 0;
  unsigned char c = static_cast<unsigned char>(text[0]);
  if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && text[1] == ':') return 0;
  return 1;
}

char* pathFolderPart(char* out, const char* path) {
  strCopyN(out, path ? path : "", FILE_PATH_MAX - 1);
  char* cut = out;
  for (char* s = out; *s; ++s)
    if (fcIsSep(*s) || *s == ':') cut = s;
  *cut = '\0';
  size_t n = std::strlen(out);
  while (n > 0 && fcIsSep(out[n - 1])) out[--n] = '\0';
  // A path from the root keeps its root.
  if (!out[0] && path && fcIsSep(path[0])) std::strcpy(out, "/");
  return out;
}

int pathInUse(const char* path) {
  if (!path || !*path) return 0;
  if (fileInUseHook && fileInUseHook(path)) return 1;
  const char* rec = fileCmdUp.recordingFile();
  return rec && std::strcmp(rec, path) == 0;
}

int fileInUse(const FileRec* f) { return pathInUse(f->path); }

int fileAskStop() {
  int k = keyPeek();
  if (k != K_CANCEL_CHAR && k != K_CANCEL && k != K_ESC) return 0;
  keyTake(k);
  return askMsgParen(FCMD_MSG_STOP) == 1;
}

// Opens the file of f for reading in a record of its own: 1, or 0 after
// message 34889.
static int fcOpenSource(const FileRec* f, FileRec* in) {
  *in = *f;
  in->handle = -1;
  in->flags = 0;
  if (fileOpen(in, FM_READ)) return 1;
  fcErrorWith(FCMD_MSG_NOT_OPENED, fileShortName(f->path, 25));
  return 0;
}

// One attempt of a copy: 1 copied, 0 failed (reported), -1 a full disk.
static int fcCopyOnce(FileRec* src, FileRec* dst, unsigned timeWord, unsigned dateWord) {
  FileRec in;
  if (!fcOpenSource(src, &in)) return 0;
  // The new contents go to a work file beside the target; the target keeps
  // its old contents until the work file takes its name.
  FileRec work{};
  work.handle = -1;
  if (!updWorkPath(dst->path, work.path) || !fileCreate(&work)) {
    msgError(FCMD_MSG_NOT_CREATED);
    fileClose(&in);
    return 0;
  }
  fileTempMark(&work, 1);
  int result = 0;
  for (;;) {
    if (fileAskStop()) break;
    int got = fileRead(FCMD_COPY_BLOCK, fileXferBuf, &in);
    int n = fileCount;
    if (!got && fileStatus != FST_END) {
      msgError(FCMD_MSG_NOT_READ);
      break;
    }
    if (n > 0) {
      fileRetrySuppress = 1;  // a full disk is asked about here, not by the retry box
      int wrote = fileWrite(n, fileXferBuf, &work);
      fileRetrySuppress = 0;
      if (!wrote) {
        if (fileStatus == FST_FULL) result = -1;
        else msgError(FCMD_MSG_NOT_WRITTEN);
        break;
      }
    }
    if (!got || n < FCMD_COPY_BLOCK) {
      result = 1;
      break;
    }
  }
  fileClose(&in);
  int written = result == 1 && fileCommit(&work);
  fileClose(&work);
  if (written && sysRename(work.path, dst->path) == 0) {
    fileTempMark(&work, 0);
    fileSetTime(timeWord, dateWord, dst);
  } else {
    if (result == 1) {
      msgError(FCMD_MSG_NOT_WRITTEN);
      result = 0;
    }
    fileDelete(&work);
  }
  fileStatus = FST_OK;
  return result;
}

int fileCopy(FileRec* src, FileRec* dst, unsigned timeWord, unsigned dateWord) {
  if (!fileXferBuf) {
    msgError(34826);
    return 0;
  }
  for (;;) {
    int r = fcCopyOnce(src, dst, timeWord, dateWord);
    if (r >= 0) return r;
    if (askMsgParen(FCMD_MSG_DISK_FULL) != 1) return 0;
  }
}

namespace {

// The text of a file to print, in pieces of one line each of at most kPiece
// bytes, taken from blocks of 64 KiB: a line end is LF, CR LF or a lone CR;
// NUL bytes and a ^Z are text, except a ^Z that is the file's last byte. A
// line of any length comes whole, in as many pieces as it takes; a piece of
// UTF-8 text never ends inside a character.
class FcShowText {
 public:
  enum : long { kPiece = 1022, kBlock = 1 << 16 };
  FcShowText(FileRec* f, TcCoding coding) : f_(f), coding_(coding) {}
  ~FcShowText() { std::free(buf_); }
  // 1 with the next piece at *piece (*len bytes); *ended is 1 when its line
  // ends after it. 0 at the end of the data (fileStatus FST_END) or when the
  // file could not be read (fileStatus says why).
  int next(const char** piece, long* len, int* ended) {
    if (!fill(kPiece + 2, kBlock)) return 0;
    const char* p = buf_ + at_;
    long avail = end_ - at_;
    // The end mark: a ^Z that is the last byte of the file.
    if (ended_ && avail > 0 && p[avail - 1] == 26 && !failed_) --avail;
    if (avail == 0) {
      at_ = end_;
      return fail(failed_ ? failed_ : FST_END);
    }
    const long most = avail < kPiece ? avail : kPiece;
    for (long i = 0; i < most; ++i) {
      if (p[i] != '\n' && p[i] != '\r') continue;
      *piece = p;
      *len = i;
      *ended = 1;
      at_ += i + 1 + (p[i] == '\r' && i + 1 < avail && p[i + 1] == '\n');
      fileStatus = FST_OK;
      return 1;
    }
    long n = most;
    *ended = n == avail && ended_;  // the last line, without a line end
    if (!*ended && coding_ == TC_UTF8) {
      // Back to the start of the character that the cut would split.
      long k = n;
      while (k > n - 3 && k > 1 && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80) --k;
      if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) n = k;
    }
    *piece = p;
    *len = n;
    at_ += n;
    fileStatus = FST_OK;
    return 1;
  }

 private:
  int fail(int32_t status) {
    fileStatus = status;
    return 0;
  }
  // At least want bytes after at_ unless the data ends first; 0 when no
  // room could be had.
  int fill(long want, long block) {
    if (end_ - at_ >= want || ended_) return 1;
    if (at_ > 0) {
      std::memmove(buf_, buf_ + at_, static_cast<size_t>(end_ - at_));
      end_ -= at_;
      at_ = 0;
    }
    if (!buf_) {
      buf_ = static_cast<char*>(std::malloc(static_cast<size_t>(block)));
      if (!buf_) return fail(FST_FAIL);
      cap_ = block;
    }
    while (end_ < want && !ended_) {
      const int ok = fileRead(cap_ - end_, buf_ + end_, f_);
      end_ += fileCount > 0 ? fileCount : 0;
      if (!ok) {
        ended_ = 1;
        if (fileStatus != FST_END) failed_ = fileStatus;
      }
    }
    return 1;
  }
  FileRec* f_;
  TcCoding coding_;
  char* buf_ = nullptr;
  long cap_ = 0, at_ = 0, end_ = 0;
  int ended_ = 0;
  int32_t failed_ = 0;
};

// Reads the whole file once to learn its coding, then goes back to its start,
// past a UTF-8 byte-order mark. 0 when it could not be read.
int fcShowCoding(FileRec* f, TcCoding* coding) {
  TcScan scan;
  tcScanInit(&scan);
  char* block = static_cast<char*>(std::malloc(FcShowText::kBlock));
  if (!block) return 0;
  long first = -1;
  char head[3] = {};
  for (;;) {
    const int ok = fileRead(FcShowText::kBlock, block, f);
    const long got = fileCount > 0 ? fileCount : 0;
    if (first < 0) {
      first = got < 3 ? got : 3;
      std::memcpy(head, block, static_cast<size_t>(first));
    }
    tcScanFeed(&scan, block, static_cast<size_t>(got));
    if (!ok) break;
  }
  std::free(block);
  if (fileStatus != FST_END) return 0;
  *coding = tcScanResult(&scan);
  const long bom = *coding == TC_UTF8 ? static_cast<long>(tcBomLength(head, static_cast<size_t>(first))) : 0;
  return fileSeek(bom, f);
}

// A piece of the file as the printer takes it: UTF-8 turned into the
// program's characters (one that it lacks as "?", counted in *lost), a NUL
// as ^@ and a ^Z inside the text as ^Z, so that neither ends the text sent.
void fcShowPiece(const char* piece, long len, TcCoding coding, std::string& out, int* lost) {
  std::string decoded;
  if (coding == TC_UTF8) {
    tcFromUtf8(piece, static_cast<size_t>(len), decoded, lost);
    piece = decoded.data();
    len = static_cast<long>(decoded.size());
  }
  for (long i = 0; i < len; ++i) {
    if (piece[i] == '\0') out += "^@";
    else if (piece[i] == 26) out += "^Z";
    else out += piece[i];
  }
}

}  // namespace

int fileShow(FileRec* f) {
  FileRec in;
  if (!fcOpenSource(f, &in)) return 0;
  TcCoding coding = TC_CP1252;
  if (!fcShowCoding(&in, &coding)) {
    msgError(FCMD_MSG_NOT_READ);
    return fileClose(&in);
  }
  if (superPrint.jobOpenText(nullptr) < 0) {
    msgError(FCMD_MSG_NO_PRINT);
    return fileClose(&in);
  }
  msgInfo(FCMD_MSG_PRINTING);
  scrPutStringEol("", uiColour(ROLE_STANDARD), uiPromptRow(), 1);
  FcShowText text(&in, coding);
  std::string out;
  int lost = 0;
  for (;;) {
    if (msgAskAbort()) break;
    const char* piece;
    long len;
    int ended;
    if (!text.next(&piece, &len, &ended)) {
      if (fileStatus != FST_END) msgError(FCMD_MSG_NOT_READ);
      break;
    }
    out.clear();
    fcShowPiece(piece, len, coding, out, &lost);
    if (ended) out += '\n';
    if (!superPrint.textOut(out.c_str())) break;
  }
  superPrint.jobClose();
  if (lost) {
    char format[256];
    strCopyN(format, msgGetText(FCMD_MSG_PRINTED_AS_QUESTION, nullptr), sizeof format - 1);
    msgErrorf(format, lost);
  }
  return fileClose(&in);
}

int fileMoveMatching(const char* source, const char* target) {
  const char* srcPart = fcFilePart(source);
  if (!patHasWild(srcPart)) {
    if (pathInUse(source)) {
      msgError(FCMD_MSG_RENAME_IN_USE);
      return -1;
    }
    return fcRename(source, target);
  }
  char srcDir[FILE_PATH_MAX], dstDir[FILE_PATH_MAX], level[FILE_PATH_MAX] = "";
  std::snprintf(srcDir, sizeof srcDir, "%.*s", static_cast<int>(srcPart - source), source);
  const char* dstPart = fcFilePart(target);
  std::snprintf(dstDir, sizeof dstDir, "%.*s", static_cast<int>(dstPart - target), target);
  if (patHasWild(dstPart)) {
    // A target pattern must be the source's own: matches keep their names.
    if (std::strcmp(dstPart, srcPart) != 0) return -1;
  } else {
    strCopyN(level, dstPart, FILE_PATH_MAX - 1);
  }
  FindDir* d = findDirOpen(srcDir[0] ? srcDir : ".");
  if (!d) return -1;
  struct Pair {
    std::vector<char> from, to;
  };
  std::vector<Pair> pairs;
  int ok = 1;
  while (const FindDirEntry* e = findDirRead(d)) {
    if (!patMatch(e->name, srcPart)) continue;
    char from[FILE_PATH_MAX], to[FILE_PATH_MAX], folder[FILE_PATH_MAX];
    if (level[0]) ok = fcJoin(folder, sizeof folder, dstDir, level);
    else strCopyN(folder, dstDir, FILE_PATH_MAX - 1);
    ok = ok && fcJoin(from, sizeof from, srcDir, e->name) && fcJoin(to, sizeof to, folder, e->name);
    if (!ok) break;
    pairs.push_back({std::vector<char>(from, from + std::strlen(from) + 1), std::vector<char>(to, to + std::strlen(to) + 1)});
  }
  findDirClose(d);
  if (!ok) return -1;
  for (const Pair& p : pairs) {
    if (pathInUse(p.from.data())) {
      msgError(FCMD_MSG_RENAME_IN_USE);
      return -1;
    }
    if (fcRename(p.from.data(), p.to.data()) != 0) return -1;
  }
  return 0;
}

// ---- Copy and erase ----------------------------------------------------------

void fileCopyOrErase(const char* names, const char* target, int copy) {
  char targetPath[FILE_PATH_MAX] = "";
  int toFolder = 0;
  if (copy) {
    // A relative target is taken in the data folder, as the names are.
    const char* data = fileFolderTable[FOLDER_DATA];
    if (target && *target && data[0] && pathIsRelative(target)) fcJoin(targetPath, FILE_PATH_MAX - 2, data, target);
    else strCopyN(targetPath, target ? target : "", FILE_PATH_MAX - 2);
    strSqueeze(targetPath);
    toFolder = targetPath[0] && fileIsDir(targetPath);
    size_t n = std::strlen(targetPath);
    if (toFolder && !fcIsSep(targetPath[n - 1]) && targetPath[n - 1] != ':') std::strcat(targetPath, "/");
  }
  const char* cursor = names ? names : "";
  char name[FILE_PATH_MAX];
  while (fcNextName(&cursor, name, sizeof name)) {
    FileRec f;
    if (!fileBuildName(name, FOLDER_DATA, "+", &f)) {
      msgError(FCMD_MSG_BAD_NAME);
      return;
    }
    const char* rest = cursor;
    while (*rest == '|') ++rest;
    if (copy && !toFolder && (*rest || fileWildcard)) {
      msgError(FCMD_MSG_MANY_TO_FILE);
      return;
    }
    if (!copy && strCompareNoCase(fcFilePart(f.path), "*.*") == 0 && askMsgParen(FCMD_MSG_SURE) != 1) return;
    char pattern[FILE_PATH_MAX];
    strCopyN(pattern, f.path, FILE_PATH_MAX - 1);
    if (!fileFind(&f, 1, 0)) {
      if (fcAsk(FCMD_MSG_NO_MATCH, fileShortName(pattern, 25)) != 1) return;
      continue;
    }
    int stop = 0;
    do {
      // The match's stamp, before any other file operation finds a file.
      unsigned timeWord = fileFindRec.time, dateWord = fileFindRec.date;
      if (!copy) {
        if (fileInUse(&f)) {
          if (fcAsk(FCMD_MSG_OPEN_IN_MODULE, fileShortName(f.path, 25)) != 1) stop = 1;
        } else if (fileAskStop()) {
          stop = 1;
        } else if (!fileDelete(&f)) {
          if (fcAsk(FCMD_MSG_NOT_DELETED, f.path) != 1) stop = 1;
        }
        continue;
      }
      FileRec dst;
      char dstName[FILE_PATH_MAX];
      int built = toFolder ? fcJoin(dstName, sizeof dstName, targetPath, fcFilePart(f.path))
                           : (strCopyBounded(dstName, sizeof dstName, targetPath) ? 1 : 0);
      if (!built || !fileBuildName(dstName, FOLDER_DATA, nullptr, &dst)) {
        msgError(FCMD_MSG_NO_TARGET);
        stop = 1;
        continue;
      }
      if (fileSameFile(f.path, dst.path)) {
        msgError(FCMD_MSG_ONTO_ITSELF);
        stop = 1;
        continue;
      }
      char from[64], to[64];
      strCopyN(from, fileShortName(f.path, 25), sizeof from - 1);
      strCopyN(to, fileShortName(dst.path, 25), sizeof to - 1);
      msgInfo(FCMD_MSG_COPYING, from, to);
      if (!fileCopy(&f, &dst, timeWord, dateWord)) stop = 1;
    } while (!stop && fileFind(&f, 0, 0));
    mdlast();
    if (stop) return;
  }
}

void fileCmdCopy() {
  char names[LIST_TEXT_MAX];
  const char* p = fileCmdUp.paramText();
  strCopyN(names, p ? p : "", sizeof names - 1);
  const char* target = fileCmdUp.paramString();
  fileCopyOrErase(names, target ? target : "", 1);
}

void fileCmdErase() {
  const char* p = fileCmdUp.paramText();
  char names[LIST_TEXT_MAX];
  strCopyN(names, p ? p : "", sizeof names - 1);
  fileCopyOrErase(names, nullptr, 0);
}

// ---- Rename or move -----------------------------------------------------------

void fileRenameNames(const char* sources, const char* target) {
  if (!sources || !*sources || !target || !*target) {
    msgError(FCMD_MSG_BAD_NAME);
    return;
  }
  char dest[FILE_PATH_MAX];
  const char* data = fileFolderTable[FOLDER_DATA];
  if (data[0] && pathIsRelative(target)) {
    if (!fcJoin(dest, sizeof dest, data, target)) {
      msgError(FCMD_MSG_BAD_NAME);
      return;
    }
  } else {
    strCopyN(dest, target, FILE_PATH_MAX - 1);
  }
  strSqueeze(dest);
  int toFolder = fileIsDir(dest);
  // A pattern onto a pattern is the moving helper's to judge.
  if (!toFolder && (std::strchr(sources, '|') || (patHasWild(sources) && !patHasWild(fcFilePart(dest))))) {
    msgError(FCMD_MSG_BAD_FOLDER);
    return;
  }
  char folder[FILE_PATH_MAX];
  pathFolderPart(folder, data);
  if (!data[0]) folder[0] = '\0';
  const char* cursor = sources;
  char name[FILE_PATH_MAX];
  while (fcNextName(&cursor, name, sizeof name)) {
    strSqueeze(name);
    if (!name[0]) {
      msgError(FCMD_MSG_BAD_NAME);
      return;
    }
    char from[FILE_PATH_MAX], to[FILE_PATH_MAX];
    if (!pathIsRelative(name)) {
      pathFolderPart(folder, name);
      strCopyN(from, name, FILE_PATH_MAX - 1);
    } else if (!fcJoin(from, sizeof from, folder, name)) {
      msgError(FCMD_MSG_BAD_NAME);
      return;
    }
    int built = toFolder ? fcJoin(to, sizeof to, dest, fcFilePart(from)) : (strCopyBounded(to, sizeof to, dest) ? 1 : 0);
    if (!built || fileMoveMatching(from, to) != 0) {
      msgError(FCMD_MSG_NOT_MOVED);
      return;
    }
  }
}

void fileCmdRename() {
  char sources[LIST_TEXT_MAX];
  const char* p = fileCmdUp.paramString();
  strCopyN(sources, p ? p : "", sizeof sources - 1);
  const char* target = fileCmdUp.paramText();
  fileRenameNames(sources, target);
}

// ---- Folders ----------------------------------------------------------------------

void fileCmdSetFolder() {
  const char* text = fileCmdUp.paramText();
  char folder[FILE_DIR_MAX] = "";
  char typed[FILE_DIR_MAX];
  strCopyN(typed, text ? text : "", FILE_DIR_MAX - 1);
  strSqueeze(typed);
  if (typed[0] && !pathCheckDir(typed, folder)) return;
  // Entries 0 and 5 take the folder; 6 is forgotten. An empty text leaves the
  // data folder unset.
  fileFolderTable[FOLDER_DATA][0] = '\0';
  fileFolderTable[FOLDER_WORK][0] = '\0';
  fileFolderTable[FOLDER_DEFS_D][0] = '\0';
  if (folder[0]) {
    strCopyN(fileFolderTable[FOLDER_DATA], folder, FILE_DIR_MAX - 1);
    strCopyN(fileFolderTable[FOLDER_WORK], folder, FILE_DIR_MAX - 1);
  }
  if (superRefreshHook) superRefreshHook();
}

static void fcFolderCommand(int make) {
  const char* p = make ? fileCmdUp.paramText() : fileCmdUp.paramString();
  char typed[FILE_PATH_MAX];
  strCopyN(typed, p ? p : "", FILE_PATH_MAX - 1);
  strSqueeze(typed);
  size_t n = std::strlen(typed);
  while (n > 1 && fcIsSep(typed[n - 1])) typed[--n] = '\0';
  FileRec f;
  if (!typed[0] || !fileBuildName(typed, FOLDER_DATA, nullptr, &f)) {
    msgError(FCMD_MSG_BAD_FOLDER);
    return;
  }
  if (!(make ? fileMakeDir(f.path) : fileRemoveDir(f.path))) msgError(make ? FCMD_MSG_NOT_MADE : FCMD_MSG_NOT_REMOVED);
}

void fileCmdMakeDir() { fcFolderCommand(1); }
void fileCmdRemoveDir() { fcFolderCommand(0); }

// ---- Print -----------------------------------------------------------------------

void fileCmdPrint() {
  const char* name = fileCmdUp.paramString();
  FileRec f;
  if (!name || !*name || !fileBuildName(name, FOLDER_DATA, nullptr, &f)) {
    msgError(FCMD_MSG_BAD_NAME);
    return;
  }
  if (fileInUse(&f)) {
    msgError(FCMD_MSG_IN_USE);
    return;
  }
  fileShow(&f);
}

// ---- Listings ----------------------------------------------------------------------

int fileListCollect(FileList* list, FileRec* f) {
  do {
    if (list->count >= FCMD_LIST_MAX) {
      msgError(FCMD_MSG_LIST_FULL);
      return 1;
    }
    if (list->count == list->room) {
      int room = list->room ? list->room * 2 : 64;
      if (room > FCMD_LIST_MAX) room = FCMD_LIST_MAX;
      void* grown = std::realloc(list->entries, sizeof(FileListEntry) * static_cast<size_t>(room));
      if (!grown) {
        msgError(34826);
        return 0;
      }
      list->entries = static_cast<FileListEntry*>(grown);
      list->room = room;
    }
    FileListEntry& e = list->entries[list->count++];
    e = FileListEntry{};
    e.time = fileFindRec.time;
    e.date = fileFindRec.date;
    e.size = fileFindRec.size;
    const char* name = fileFindRec.name;
    const char* dot = std::strrchr(name, '.');
    if (dot == name) dot = nullptr;  // a name that starts with its only dot has no extension
    int stemLen = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
    std::snprintf(e.stem, sizeof e.stem, "%.*s", stemLen, name);
    std::snprintf(e.ext, sizeof e.ext, "%s", dot ? dot + 1 : "");
  } while (fileFind(f, 0, 0));
  return 1;
}

void fileListFree(FileList* list) {
  std::free(list->entries);
  *list = FileList{};
}

int fileListCompare(const FileListEntry* a, const FileListEntry* b, int key) {
  switch (key) {
    case 1: return std::strcmp(a->stem, b->stem);
    case 2: return std::strcmp(a->ext, b->ext);
    case 3:
      if (a->date != b->date) return a->date < b->date ? -1 : 1;
      return a->time < b->time ? -1 : a->time > b->time;
    case 4: return a->size < b->size ? -1 : a->size > b->size;
    default: return 0;
  }
}

namespace {
int fcSortPrimary, fcSortSecondary;
int fcSortCompare(const void* a, const void* b) {
  auto* x = static_cast<const FileListEntry*>(a);
  auto* y = static_cast<const FileListEntry*>(b);
  int r = fileListCompare(x, y, fcSortPrimary);
  if (r == 0 && fcSortSecondary != fcSortPrimary) r = fileListCompare(x, y, fcSortSecondary);
  return r;
}
}  // namespace

int fileListSort(FileList* list) {
  if (list->primary == list->sortedPrimary && list->secondary == list->sortedSecondary) return 0;
  std::vector<void*> order(static_cast<size_t>(list->count));
  for (int i = 0; i < list->count; ++i) order[static_cast<size_t>(i)] = &list->entries[i];
  fcSortPrimary = list->primary;
  fcSortSecondary = list->secondary;
  sortShell(order.data(), list->count, fcSortCompare);
  std::vector<FileListEntry> sorted(static_cast<size_t>(list->count));
  for (int i = 0; i < list->count; ++i) sorted[static_cast<size_t>(i)] = *static_cast<FileListEntry*>(order[static_cast<size_t>(i)]);
  for (int i = 0; i < list->count; ++i) list->entries[i] = sorted[static_cast<size_t>(i)];
  list->sortedPrimary = list->primary;
  list->sortedSecondary = list->secondary;
  return 1;
}

const char* fileSortKeyText(int key) {
  const char* t = msgGetText(FCMD_MSG_LIST_TITLE + key, nullptr);
  return t ? t : "";
}

void fileListDate(const FileListEntry* e, char* out, int size) {
  static const char* const kMonths[] = {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned month = (e->date >> 5) & 15;
  const char* name = "000";
  if (month >= 1 && month <= 12) name = sysMonthNames[month][0] ? sysMonthNames[month] : kMonths[month];
  std::snprintf(out, static_cast<size_t>(size), "%2u-%.3s-%u", e->date & 31u, name, (e->date >> 9) + 1980u);
}

void fileListTime(const FileListEntry* e, char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%2u:%02u", static_cast<unsigned>(e->time >> 11),
                static_cast<unsigned>((e->time >> 5) & 63));
}

namespace {
// The listing's printout: headings every page, one line an entry.
void fcListPrint(const FileList* list) {
  msgInfo(FCMD_MSG_PRINTING);
  if (superPrint.jobOpenText(nullptr) < 0) return;
  int perPage = PRINT_PAGE_LINES - 12;
  const char* headings = msgGetText(FCMD_MSG_HEADINGS, nullptr);
  char line[FCMD_NAME_MAX * 2 + 96];
  int ok = 1;
  for (int i = 0; ok && i < list->count; ++i) {
    if (i % perPage == 0) {
      std::snprintf(line, sizeof line, "%s %s\n", i ? "\f" : "", headings ? headings : "");
      ok = superPrint.textOut(i ? line : line + 1);
    }
    const FileListEntry* e = &list->entries[i];
    char date[32], time[16];
    fileListDate(e, date, sizeof date);
    fileListTime(e, time, sizeof time);
    std::snprintf(line, sizeof line, "  %.*s.%.3s   %s   %s   %9ld\n", 10, e->stem, e->ext, date, time,
                  static_cast<long>(e->size));
    ok = ok && superPrint.textOut(line);
  }
  if (ok) superPrint.textOut("\f");
  superPrint.jobClose();
}

// Asks for a sort key with the button row of message msg: 1..4, 0 cancelled.
int fcAskKey(int msg) {
  BtnRow* row = mbtnBarNewMsg(msg, 0, uiMessageRow(), uiColour(ROLE_INV_STANDARD), nullptr);
  if (row) mbtnBarPush(row);
  int key = 0;
  for (;;) {
    int k = keyGet();
    if (k >= K_F2 && k <= K_F5) {
      key = k - K_F2 + 1;
      break;
    }
    if (k == K_F10 || k == K_ESC) break;
    noiseError();
  }
  if (row) {
    mbtnBarPop();
    mbtnBarFree(row);
  }
  return key;
}

struct ListBox {
  int top, left, width, shown, first;  // box position, rows of entries, first entry shown
  bool scrolls;
};

void fcListDraw(const FileList* list, const char* title, const ListBox& b) {
  int attr = uiColour(ROLE_STANDARD);
  int bottom = b.top + b.shown + 4;
  popupUp.boxDraw(b.top, b.left, bottom, b.left + b.width - 1, attr, 0, 0);
  char text[FILE_PATH_MAX + 64];
  std::snprintf(text, sizeof text, "%s", title);
  text[b.width - 4] = '\0';
  scrPutString(text, attr, b.top, b.left + 2);
  char count[96];
  const char* fmt = msgGetText(FCMD_MSG_LIST_TITLE, nullptr);
  std::snprintf(count, sizeof count, fmt && *fmt ? fmt : "%d", list->count);
  scrPutStringEol("", attr, b.top + 1, b.left + 1);
  scrPutString(count, attr, b.top + 1, b.left + 2);
  // The sort keys beside the title row's count.
  std::snprintf(text, sizeof text, "%s %s", msgGetText(FCMD_MSG_SORTED_BY, nullptr), fileSortKeyText(list->primary));
  if (list->secondary != list->primary) {
    size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, ", %s", fileSortKeyText(list->secondary));
  }
  scrPutString(text, attr, b.top + 1, b.left + 30);
  // The headings, one word over each column.
  static const int kCols[] = {2, 14, 20, 33, 47};
  const char* h = msgGetText(FCMD_MSG_HEADINGS, nullptr);
  for (int c = 0; c < 5 && h && *h; ++c) {
    while (*h == ' ') ++h;
    const char* e = h;
    while (*e && *e != ' ') ++e;
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(e - h), h);
    scrPutString(text, attr, b.top + 2, b.left + kCols[c]);
    h = e;
  }
  for (int r = 0; r < b.shown; ++r) {
    int i = b.first + r;
    char row[128] = "";
    if (i < list->count) {
      const FileListEntry* e = &list->entries[i];
      char date[32], time[16];
      fileListDate(e, date, sizeof date);
      fileListTime(e, time, sizeof time);
      std::snprintf(row, sizeof row, " %-10.10s  %-5.5s %-12s %-8s %9ld", e->stem, e->ext, date, time,
                    static_cast<long>(e->size));
    }
    char padded[128];
    std::snprintf(padded, sizeof padded, "%-*.*s", b.width - 2, b.width - 2, row);
    scrPutString(padded, attr, b.top + 3 + r, b.left + 1);
  }
}
}  // namespace

void fileListView(FileList* list, const char* title) {
  BtnRow* buttons = mbtnBarNewMsg(FCMD_MSG_LIST_BUTTONS, 0, uiMessageRow(), uiColour(ROLE_INV_STANDARD), nullptr);
  if (buttons) mbtnBarPush(buttons);
  int rows = gioRows(), cols = gioColumns();
  ListBox b{};
  b.width = cols < 80 ? cols : 80;
  b.left = (cols - b.width) / 2 + 1;
  if (list->count < rows - 7) {
    b.shown = list->count;
    b.top = (rows - (b.shown + 5)) / 2 + 1;
    if (b.top < 1) b.top = 1;
  } else {
    b.shown = rows - 8 > 1 ? rows - 8 : 1;
    b.top = 1;
    b.scrolls = true;
  }
  int maxFirst = list->count > b.shown ? list->count - b.shown : 0;
  fileListSort(list);
  for (;;) {
    fcListDraw(list, title, b);
    int k = keyGet();
    if (k == K_F10 || k == K_ESC) break;
    int first = b.first;
    switch (k) {
      case K_F2: list->primary = 1, list->secondary = 2; fileListSort(list); continue;
      case K_F3: list->primary = 3, list->secondary = 3; fileListSort(list); continue;
      case K_F4: list->primary = 4, list->secondary = 4; fileListSort(list); continue;
      case K_F5: {
        int p = fcAskKey(FCMD_MSG_SORT_BY);
        int s = p ? fcAskKey(FCMD_MSG_THEN_BY) : 0;
        if (p && s) {
          list->primary = p, list->secondary = s;
          fileListSort(list);
        }
        continue;
      }
      case K_F6: fcListPrint(list); continue;
      case K_UP: first -= 1; break;
      case K_DOWN: first += 1; break;
      case K_PGUP: case K_CTRL_PGUP: first -= b.shown; break;
      case K_PGDN: case K_CTRL_PGDN: first += b.shown; break;
      case K_HOME: case K_CTRL_HOME: first = 0; break;
      case K_END: case K_CTRL_END: first = maxFirst; break;
      default: noiseError(); continue;
    }
    if (first < 0) first = 0;
    if (first > maxFirst) first = maxFirst;
    // A key that cannot move the list (at its end, or a list that fits) beeps.
    if (!b.scrolls || first == b.first) noiseError();
    else b.first = first;
  }
  if (buttons) {
    mbtnBarPop();
    mbtnBarFree(buttons);
  }
}

void fileListPattern(const char* pattern) {
  uiUp.cursorPush(0);
  FileList list{};
  list.primary = 1;
  list.secondary = 2;
  FileRec f;
  char typed[FILE_PATH_MAX];
  strCopyN(typed, pattern && *pattern ? pattern : "*", FILE_PATH_MAX - 1);
  strSqueeze(typed);
  if (!typed[0]) std::strcpy(typed, "*");
  // A folder lists all its files.
  size_t n = std::strlen(typed);
  if (fileIsDir(typed) && n + 2 < sizeof typed) std::strcat(typed, fcIsSep(typed[n - 1]) ? "*" : "/*");
  if (!fileBuildName(typed, FOLDER_DATA, "+", &f)) {
    msgError(FCMD_MSG_BAD_NAME);
    uiUp.cursorPop();
    return;
  }
  char folder[FILE_PATH_MAX];
  pathFolderPart(folder, f.path);
  if (!folder[0]) strCopyN(folder, fileFolderTable[FOLDER_START], FILE_PATH_MAX - 1);
  n = std::strlen(folder);
  if (n > 1 && fcIsSep(folder[n - 1]) && folder[n - 2] != ':') folder[n - 1] = '\0';
  char title[FILE_PATH_MAX + 64];
  std::snprintf(title, sizeof title, "%s %s", msgGetText(FCMD_MSG_FOLDER, nullptr), folder);
  int collected = 1, found = fileFind(&f, 1, 0);
  if (found) collected = fileListCollect(&list, &f);
  int status = fileStatus;
  if (found) mdlast();
  if (collected && (status == FST_OK || status == FST_FAIL || !found)) {
    if (list.count) {
      fileListView(&list, title);
      superRepaint = 1;
    } else {
      msgShowWaitNum(FCMD_MSG_NO_FILES);
    }
  }
  fileListFree(&list);
  uiUp.cursorPop();
}

void fileCmdList() {
  const char* p = fileCmdUp.paramString();
  char pattern[FILE_PATH_MAX];
  strCopyN(pattern, p ? p : "", FILE_PATH_MAX - 1);
  fileListPattern(pattern);
}

// ---- Dispatch ---------------------------------------------------------------------

const FileCmdHandler fileCmdTable[9] = {
    fileCmdCopy,       // 0 copy files
    fileCmdList,       // 1 list a folder
    fileCmdErase,      // 2 erase files
    fileCmdPrint,      // 3 print a text file
    fileCmdSetFolder,  // 4 set the data folder
    fileCmdRename,     // 5 rename or move
    fileCmdMakeDir,    // 6 make a folder
    fileCmdRemoveDir,  // 7 remove a folder
    fileCmdRename,     // 8 rename or move (the same as 5)
};

void fileCommand() {
  int sub = fileCmdUp.nextByte();
  if (sub < 0 || sub >= 9) {
    msgBadCommand();
    return;
  }
  fileCmdTable[sub]();
}
