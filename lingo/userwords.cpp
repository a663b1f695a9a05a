// The user's word lists: the ignore list, the in-memory list of added words,
// the merged work file of the open user dictionaries and the dictionaries
// themselves (open, add, remove, add a word, save). The work file is a
// temporary file of the program's own temporary folder; it is rebuilt by
// merging into a new file beside it that replaces it in one rename, and the
// user's dictionary files are rewritten through the safe update only. A
// dictionary is a text file of the user's: UTF-8 unless it was read as code
// page 850, its own line ends kept (LF for a new one), its old lines written
// back byte for byte, and the end byte 26 only when the setting asks for it.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/sys.h"
#include "core/textcodec.h"
#include "lingo/cp850.h"
#include "lingo/spell.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"

namespace {

void userWorkClose() {
  VerifierState* v = lingState.ver;
  if (v->workFile.flags & FILE_OPEN) fileClose(&v->workFile);
}

// Compares a line of the work file (tag and line end behind the word) with the word.
bool userLineIs(const char* line, int lineLen, const char* word, int len, int number) {
  if (lineLen != len + 1 || std::memcmp(line, word, static_cast<size_t>(len)) != 0) return false;
  return number == 0 || static_cast<uint8_t>(line[len]) == number;
}

}  // namespace

int saScOpenWorkFile() {
  LingState& ls = lingState;
  VerifierState* v = ls.ver;
  userWorkClose();
  // Only a file of the program's temporary folder is reused; any other name
  // gets a new temporary file, so a user's file is never taken over.
  bool open = false;
  if (ls.workName && fileInTempDir(ls.workName) && fileBuildName(ls.workName, FOLDER_AS_TYPED, nullptr, &v->workFile))
    open = fileOpen(&v->workFile, FM_RW_EXCL) != 0;
  if (!open) {
    char path[FILE_PATH_MAX];
    const int fd = fileTempCreate("kvud", ".VUD", path, sizeof path);
    if (fd < 0) return -30;
    ::close(fd);
    if (ls.workName) nstrncpy(ls.workName, path, LING_WORK_NAME_SIZE - 1);
    if (!fileBuildName(path, FOLDER_AS_TYPED, nullptr, &v->workFile) || !fileOpen(&v->workFile, FM_RW_EXCL)) return -30;
  }
  const long size = fileSeekEnd(&v->workFile);
  if (size < 0) return -31;
  const long from = size > 256 ? size - 256 : 0;
  uint8_t tail[256];
  const long n = size - from;
  if (n > 0 && (!fileReadAt(from, n, tail, &v->workFile) || fileCount != n)) return -33;
  long at = -1;
  for (long i = 0; i < n; ++i)
    if (tail[i] == 0x1A) {
      at = i;
      break;
    }
  if (at >= 0) {
    v->workLength = static_cast<int32_t>(from + at + 1);
  } else {
    const uint8_t end = 0x1A;
    if (!fileWriteAt(size, 1, &end, &v->workFile)) return -34;
    v->workLength = static_cast<int32_t>(size + 1);
  }
  std::memset(v->userMem, 0xFF, static_cast<size_t>(VE_USER_AREA_MAX));
  v->userMem[VE_USER_AREA_MAX] = 0;
  return 0;
}

int veUserFind(const char* word, int len, int number) {
  VerifierState* v = lingState.ver;
  // The ignore list.
  for (int at = 0; at < VE_IGNORE_SIZE && static_cast<uint8_t>(v->ignore[at]) != 0xFF;) {
    const int n = static_cast<int>(strnlen(v->ignore + at, static_cast<size_t>(VE_IGNORE_SIZE - at)));
    if (n == len && std::memcmp(v->ignore + at, word, static_cast<size_t>(len)) == 0) return 16;
    at += n + 1;
  }
  if (len > v->maxUserWord) return -500;
  // The words added while the service is open: word, tag, zero.
  const int area = v->userArea;
  for (int at = 0; at < area && v->userMem[at] != 0xFF;) {
    const char* e = reinterpret_cast<const char*>(v->userMem + at);
    const int n = static_cast<int>(strnlen(e, static_cast<size_t>(area - at)));
    if (n >= 1 && userLineIs(e, n, word, len, number)) return 15;
    at += n + 1;
  }
  // The work file: sorted lines of a word, a tag and CR LF, up to the end byte.
  if (!(v->workFile.flags & FILE_OPEN) || v->workLength <= 1) return -500;
  char buf[512 + VE_WORD_SIZE + 4];
  int have = 0;
  long pos = 0;
  const long end = v->workLength - 1;
  while (pos < end || have > 0) {
    if (pos < end && have < VE_WORD_SIZE + 4) {
      long want = static_cast<long>(sizeof buf) - have;
      if (want > end - pos) want = end - pos;
      if (!fileReadAt(pos, want, buf + have, &v->workFile) || fileCount != want) return -500;
      pos += want;
      have += static_cast<int>(want);
    }
    const char* lf = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(have)));
    if (!lf) return -500;
    int lineLen = static_cast<int>(lf - buf);
    if (lineLen > 0 && buf[lineLen - 1] == '\r') --lineLen;
    if (userLineIs(buf, lineLen, word, len, number)) return 15;
    // Sorted: a line past the word ends the search.
    const int cmpLen = lineLen - 1 < len ? lineLen - 1 : len;
    const int c = std::memcmp(buf, word, static_cast<size_t>(cmpLen > 0 ? cmpLen : 0));
    if (c > 0 || (c == 0 && lineLen - 1 > len)) return -500;
    const int used = static_cast<int>(lf - buf) + 1;
    std::memmove(buf, buf + used, static_cast<size_t>(have - used));
    have -= used;
  }
  return -500;
}

// ---- user dictionaries ----
namespace {

constexpr int kMergeChunk = 2048;

std::string lineKey(const std::string& word) { return word + "\r\n"; }

// How a dictionary file is written: UTF-8 unless its bytes are not (then code
// page 850, as the engines keep words), and CR LF when its first line ends so.
struct UserForm {
  bool utf8 = true;
  bool crlf = false;
};
UserForm userFormOf(const std::string& data) {
  UserForm f;
  TcScan scan;
  tcScanInit(&scan);
  tcScanFeed(&scan, data.data(), data.size());
  f.utf8 = !scan.bad && !scan.need;
  const size_t lf = data.find('\n');
  f.crlf = lf != std::string::npos && lf > 0 && data[lf - 1] == '\r';
  return f;
}

// A line of a dictionary file as the engines' word (code page 850).
std::string userWordOf(const std::string& line, bool utf8) {
  if (!utf8) return line;
  std::string word;
  tcFromUtf8(line.data(), line.size(), word);
  cp850FromAnsi(word.c_str(), word.data());
  word.resize(std::strlen(word.c_str()));
  return word;
}

// An engines' word as a line of a dictionary file.
std::string userLineOf(const std::string& word, bool utf8) {
  if (!utf8) return word;
  std::string line;
  for (char c : word) {
    char b[4];
    line.append(b, tcPutUtf8(kCp850ToUnicode[static_cast<uint8_t>(c)], b));
  }
  return line;
}

// Splits data into lines without their CR LF.
std::vector<std::string> userLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < data.size()) {
    size_t lf = data.find('\n', at);
    if (lf == std::string::npos) lf = data.size();
    size_t len = lf - at;
    if (len > 0 && data[at + len - 1] == '\r') --len;
    if (len > 0) lines.emplace_back(data, at, len);
    at = lf + 1;
  }
  return lines;
}

// Reads lines of a sorted list through a buffer of kMergeChunk bytes: a
// chunk is cut at the first end byte 0x1A and only lines up to its last line
// feed are taken; the next chunk starts right after it. A line that does not
// end within one chunk (and is not the list's last) makes the read fail.
// A user's dictionary (mode 0) is read whole instead: its lines become the
// engines' words, sorted, as the merge needs them whatever order the file
// keeps (the order of UTF-8 bytes is not the order of the words' 850 bytes).
struct ListReader {
  FileRec file{};
  long offset = 0;
  char buf[kMergeChunk];
  int have = 0, at = 0;
  bool lastChunk = false, ended = false;
  int mode = 0;  // 0: each line gets the tag 0x10, 1: lines keep their tags
  long size = 0;
  std::vector<std::string> words;  // mode 0: the dictionary's words, sorted
  size_t nextWord = 0;
  bool broken = false;  // mode 0: a line longer than the merge's buffer

  // Mode 0: the whole dictionary as sorted words; false when it cannot be read.
  bool loadWords() {
    std::string data(static_cast<size_t>(size), '\0');
    if (size > 0 && (!fileReadAt(0, size, data.data(), &file) || fileCount != size)) return false;
    const size_t eof = data.find('\x1A');
    if (eof != std::string::npos) data.resize(eof);
    const bool utf8 = userFormOf(data).utf8;
    for (const std::string& l : userLines(data)) {
      broken = broken || l.size() + 3 > static_cast<size_t>(kMergeChunk);
      words.push_back(userWordOf(l, utf8));
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return true;
  }

  // 1 with line set, 0 at the end, -1 on a failure.
  int next(std::string* line) {
    if (mode == 0) {
      if (broken) return -1;
      while (nextWord < words.size() && words[nextWord].empty()) ++nextWord;
      if (nextWord >= words.size()) return 0;
      *line = words[nextWord++] + "\x10\r\n";
      return 1;
    }
    for (;;) {
      if (ended) return 0;
      const char* from = buf + at;
      const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(have - at)));
      int len;
      if (lf) {
        len = static_cast<int>(lf - from);
        at += len + 1;
      } else if (lastChunk) {
        // The rest of the list: a last line without its line feed counts too.
        len = have - at;
        at = have;
        ended = true;
        if (len == 0) return 0;
      } else {
        if (at == 0 && have == kMergeChunk) return -1;  // no line end within the buffer
        offset += at;
        long want = size - offset < kMergeChunk ? size - offset : kMergeChunk;
        if (want < 0) want = 0;
        const long got = want == 0 ? 0 : fileReadAt(offset, want, buf, &file) && fileCount == want ? want : -1;
        if (got < 0) return -1;
        have = static_cast<int>(got);
        at = 0;
        const char* eof = static_cast<const char*>(std::memchr(buf, 0x1A, static_cast<size_t>(have)));
        if (eof) have = static_cast<int>(eof - buf);
        lastChunk = eof != nullptr || offset + got >= size;
        // Only lines up to the last line feed of a chunk that is not the last.
        if (!lastChunk) {
          const char* last = nullptr;
          for (int i = have - 1; i >= 0; --i)
            if (buf[i] == '\n') {
              last = buf + i;
              break;
            }
          if (!last) return -1;
          have = static_cast<int>(last - buf) + 1;
        }
        continue;
      }
      if (len > 0 && from[len - 1] == '\r') --len;
      if (len == 0) continue;  // an empty line holds no word
      line->assign(from, static_cast<size_t>(len));
      if (mode == 1) *line += "\r\n";
      else *line += "\x10\r\n";
      return 1;
    }
  }
};

// Opens a list by its full path for reading (a dictionary is read whole).
bool userOpenList(const char* path, ListReader* r) {
  if (!fileBuildName(path, FOLDER_AS_TYPED, nullptr, &r->file) || !fileOpen(&r->file, FM_READ)) return false;
  r->size = fileSeekEnd(&r->file);
  if (r->size >= 0 && (r->mode != 0 || r->loadWords())) return true;
  fileClose(&r->file);
  return false;
}

// Creates the merge output beside the target, exclusively.
char userMergeOut[FILE_PATH_MAX];
int userCreateOut(char* path, int) {
  const int fd = sysOpen(userMergeOut, SYS_O_RDWR | SYS_O_CREAT | SYS_O_EXCL | SYS_O_NOINHERIT);
  if (fd >= 0) std::memcpy(path, userMergeOut, std::strlen(userMergeOut) + 1);
  return fd;
}

int userCount() {
  int n = 0;
  while (n < LING_USER_DICTS && lingState.userNames[n]) ++n;
  return n;
}

// The full path of a dictionary name (the user-dictionary extension rule).
bool userFullPath(const char* name, char* out) {
  char ext[16];
  msgGetText(LING_MSG_USER_DICT_EXT, ext, sizeof ext);
  FileRec f{};
  if (!fileBuildName(name, FOLDER_DATA, ext, &f)) return false;
  nstrncpy(out, f.path, LING_USER_NAME_SIZE - 1);
  return std::strlen(f.path) < LING_USER_NAME_SIZE;
}

void userSetSlot(int k, const char* path) {
  LingState& ls = lingState;
  char* slot = ls.userSlots + k * LING_USER_NAME_SIZE;
  nstrncpy(slot, path, LING_USER_NAME_SIZE - 1);
  ls.userNames[k] = slot;
}

// The whole data of the work file, without its end byte.
bool userWorkData(std::string* out) {
  VerifierState* v = lingState.ver;
  out->clear();
  if (!(v->workFile.flags & FILE_OPEN)) return false;
  const long n = v->workLength > 0 ? v->workLength - 1 : 0;
  out->resize(static_cast<size_t>(n));
  return n == 0 || (fileReadAt(0, n, out->data(), &v->workFile) && fileCount == n);
}

}  // namespace

int userListMerge(const char* first, const char* second, const char* target, int mode1, int mode2) {
  ListReader a, b;
  a.mode = mode1;
  b.mode = mode2;
  if (!userOpenList(first, &a)) return -1;
  const bool two = second && *second;
  if (two && !userOpenList(second, &b)) {
    fileClose(&a.file);
    return -2;
  }
  auto closeLists = [&] {
    fileClose(&a.file);
    if (two) fileClose(&b.file);
  };
  // The output: a new file beside the target, made exclusively, that then
  // replaces the target in one rename.
  FileRec out{};
  if (!updWorkPath(target, userMergeOut) || !fileBuildName(userMergeOut, FOLDER_AS_TYPED, nullptr, &out) ||
      !fileCreateWith(&out, userCreateOut)) {
    closeLists();
    return -3;
  }
  std::string data, la, lb;
  int ra = a.next(&la), rb = two ? b.next(&lb) : 0;
  bool ok = true;
  while (ok && (ra > 0 || rb > 0)) {
    if (ra < 0 || rb < 0) {
      ok = false;
      break;
    }
    if (rb <= 0 || (ra > 0 && la < lb)) {
      data += la;
      ra = a.next(&la);
    } else if (ra <= 0 || lb < la) {
      data += lb;
      rb = b.next(&lb);
    } else {
      rb = b.next(&lb);  // equal lines: the second list's goes
    }
  }
  if (ra < 0 || rb < 0) ok = false;
  closeLists();
  if (!ok) {
    fileClose(&out);
    fileDelete(&out);
    return -5;
  }
  data += '\x1A';
  const bool written = fileWriteAt(0, static_cast<long>(data.size()), data.data(), &out) != 0;
  const bool closed = fileClose(&out) != 0;
  if (!written || !closed || sysRename(out.path, target) != 0) {
    fileDelete(&out);
    return -4;
  }
  return 0;
}

int veUserAdd(const char* word, int len, int number) {
  VerifierState* v = lingState.ver;
  if (len >= v->maxUserWord) return -3;
  // A word the memory list holds already (for any dictionary) gives -2; one
  // the work file holds for this dictionary is there already.
  const int area = v->userArea;
  int at = 0;
  while (at < area && v->userMem[at] != 0xFF) {
    const char* e = reinterpret_cast<const char*>(v->userMem + at);
    const int n = static_cast<int>(strnlen(e, static_cast<size_t>(area - at)));
    if (n == len + 1 && std::memcmp(e, word, static_cast<size_t>(len)) == 0) return -2;
    at += n + 1;
  }
  if (veUserFind(word, len, number) == 15) return 0;
  if (at + len + 2 > area) return -1;
  std::memcpy(v->userMem + at, word, static_cast<size_t>(len));
  v->userMem[at + len] = static_cast<uint8_t>(number);
  v->userMem[at + len + 1] = 0;
  return 0;
}

int veUserFlush() {
  VerifierState* v = lingState.ver;
  const int area = v->userArea;
  std::vector<std::string> mem;
  for (int at = 0; at < area && v->userMem[at] != 0xFF;) {
    const char* e = reinterpret_cast<const char*>(v->userMem + at);
    const int n = static_cast<int>(strnlen(e, static_cast<size_t>(area - at)));
    if (n > 0) mem.emplace_back(std::string(e, static_cast<size_t>(n)) + "\r\n");
    at += n + 1;
  }
  if (mem.empty()) return 0;
  if (!(v->workFile.flags & FILE_OPEN)) return -1;
  std::string data;
  if (!userWorkData(&data)) return -2;
  // The work file's lines and the new entries, in ascending byte order; an
  // entry equal to a line of the file is dropped.
  std::vector<std::string> lines;
  for (const std::string& l : userLines(data)) lines.push_back(l + "\r\n");
  std::sort(mem.begin(), mem.end());
  std::string out;
  size_t i = 0, j = 0;
  while (i < lines.size() || j < mem.size()) {
    if (j >= mem.size() || (i < lines.size() && lines[i] <= mem[j])) {
      if (j < mem.size() && lines[i] == mem[j]) ++j;
      out += lines[i++];
    } else {
      out += mem[j++];
    }
  }
  out += '\x1A';
  if (!fileWriteAt(0, static_cast<long>(out.size()), out.data(), &v->workFile)) return -3;
  v->workLength = static_cast<int32_t>(out.size());
  std::memset(v->userMem, 0xFF, static_cast<size_t>(VE_USER_AREA_MAX));
  v->userMem[VE_USER_AREA_MAX] = 0;
  return 0;
}

int veUserSave() {
  LingState& ls = lingState;
  const int count = userCount();
  std::string data;
  if (!userWorkData(&data)) return -12;
  std::vector<std::string> added[LING_USER_DICTS];
  for (const std::string& l : userLines(data)) {
    const int tag = static_cast<uint8_t>(l.back());
    if (tag >= 1 && tag <= count) added[tag - 1].push_back(l.substr(0, l.size() - 1));
  }
  // Every dictionary with new words is rewritten through the safe update;
  // the new files replace the old ones only when all were written.
  FileRec files[LING_USER_DICTS]{}, works[LING_USER_DICTS]{};
  int created[LING_USER_DICTS]{};
  bool open[LING_USER_DICTS]{};
  int r = 0;
  for (int k = 0; k < count && r == 0; ++k) {
    if (added[k].empty()) continue;
    if (!fileBuildName(ls.userNames[k], FOLDER_AS_TYPED, nullptr, &files[k]) ||
        !updOpenFile(&files[k], &works[k], nullptr, UPD_REWRITE, &created[k])) {
      r = -11;
      break;
    }
    open[k] = true;
    // The dictionary's lines up to its end byte.
    const long size = fileSeekEnd(&files[k]);
    std::string old(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size < 0 || (size > 0 && (!fileReadAt(0, size, old.data(), &files[k]) || fileCount != size))) {
      r = -11;
      break;
    }
    const size_t eof = old.find('\x1A');
    if (eof != std::string::npos) old.resize(eof);
    // The old lines stay as their bytes stand; they are compared as the
    // engines' words, and a new word is written in the file's coding.
    const UserForm form = userFormOf(old);
    std::vector<std::string> lines, keys;
    for (const std::string& l : userLines(old)) {
      lines.push_back(l);
      keys.push_back(lineKey(userWordOf(l, form.utf8)));
    }
    // Each word goes right after the last line before it (walking back from
    // the end), or at the start; an equal line leaves the file as it is.
    for (const std::string& w : added[k]) {
      const std::string key = lineKey(w);
      size_t at = lines.size();
      bool same = false;
      while (at > 0) {
        if (keys[at - 1] == key) {
          same = true;
          break;
        }
        if (keys[at - 1] < key) break;
        --at;
      }
      if (same) continue;
      lines.insert(lines.begin() + static_cast<long>(at), userLineOf(w, form.utf8));
      keys.insert(keys.begin() + static_cast<long>(at), key);
    }
    std::string out;
    for (const std::string& l : lines) out += l + (form.crlf ? "\r\n" : "\n");
    if (SysSettings[SET_EOF_MARK]) out += '\x1A';
    if (!fileWriteAt(0, static_cast<long>(out.size()), out.data(), &works[k])) r = -13;
  }
  for (int k = 0; k < count; ++k) {
    if (!open[k]) continue;
    if (r == 0) {
      if (!updCommit(&files[k], &works[k], nullptr)) r = -13;
      fileClose(&files[k]);
    } else {
      updAbandonFile(&files[k], &works[k], nullptr, created[k]);
    }
  }
  return r;
}

int saScCreateUserDict(const char* name) {
  char path[LING_USER_NAME_SIZE];
  if (!userFullPath(name, path)) return 0;
  FileRec f{};
  if (!fileBuildName(path, FOLDER_AS_TYPED, nullptr, &f) || !fileCreate(&f)) return 0;
  const uint8_t end = 0x1A;
  const int ok = !SysSettings[SET_EOF_MARK] || fileWrite(1, &end, &f);
  return fileClose(&f) && ok ? 1 : 0;
}

int saScFindUserDict(const char* name) {
  char path[LING_USER_NAME_SIZE];
  if (!lingState.userNames || !userFullPath(name, path)) return 0;
  for (int k = 0; k < LING_USER_DICTS && lingState.userNames[k]; ++k)
    if (strCompareNoCase(lingState.userNames[k], path) == 0) return k + 1;
  return 0;
}

int saScUserDictCount() { return lingState.userNames ? userCount() : 0; }

void saScClearUserDicts(int k) {
  LingState& ls = lingState;
  for (int i = k < 0 ? 0 : k; i < LING_USER_DICTS; ++i) {
    ls.userNames[i] = nullptr;
    ls.userSlots[i * LING_USER_NAME_SIZE] = '\0';
  }
}

int saScAddUserDict(const char* name) {
  LingState& ls = lingState;
  VerifierState* v = ls.ver;
  if (saScFindUserDict(name)) return 0;
  const int count = userCount();
  if (count >= v->userLimit) return -12;
  char path[LING_USER_NAME_SIZE];
  if (!userFullPath(name, path)) return -7;
  if (veUserFlush() != 0) return -11;
  char work[LING_WORK_NAME_SIZE];
  nstrncpy(work, ls.workName, sizeof work - 1);
  if (v->workFile.flags & FILE_OPEN) fileClose(&v->workFile);
  const int m = userListMerge(path, count > 0 ? work : "", work, 0, 1);
  if (m != 0) {
    saScOpenWorkFile();
    return m == -1 ? -7 : -11;
  }
  userSetSlot(count, path);
  return saScOpenWorkFile() == 0 ? 0 : -11;
}

int saScRemoveUserDict(const char* name) {
  LingState& ls = lingState;
  VerifierState* v = ls.ver;
  const int k = saScFindUserDict(name);
  if (!k) return -13;
  if (veUserFlush() != 0) return -14;
  if (veUserSave() != 0) return -10;
  char work[LING_WORK_NAME_SIZE];
  nstrncpy(work, ls.workName, sizeof work - 1);
  if (v->workFile.flags & FILE_OPEN) {
    fileClose(&v->workFile);
    fileDelete(&v->workFile);
  }
  int r = 0;
  const int count = userCount();
  if (count == 1) {
    saScClearUserDicts(0);
  } else {
    for (int i = k - 1; i + 1 < count; ++i) userSetSlot(i, ls.userNames[i + 1]);
    saScClearUserDicts(count - 1);
    // Rebuilt from the dictionaries still open; those from a failed merge on
    // are closed, so the open dictionaries are those in the work file.
    for (int i = 0; i < count - 1; ++i) {
      if (userListMerge(ls.userNames[i], i ? work : "", work, 0, 1) != 0) {
        saScClearUserDicts(i);
        r = -11;
        break;
      }
    }
  }
  if (saScOpenWorkFile() != 0 && r == 0) r = -14;
  return r;
}

int saScAddWord(const char* name, const char* word) {
  const int k = saScFindUserDict(name);
  if (!k) return -13;
  char w[VE_WORD_SIZE];
  if (std::strlen(word) >= sizeof w) return -5;
  cp850FromAnsi(word, w);
  const int len = static_cast<int>(std::strlen(w));
  int r = veUserAdd(w, len, k);
  if (r == -1) {
    if (veUserFlush() != 0) return -15;
    r = veUserAdd(w, len, k);
  }
  if (r == -3) return -5;
  if (r == -1) return -15;
  return 0;
}

int saScSaveUserDict(int flags) {
  LingState& ls = lingState;
  if (!ls.lexLanguage || !ls.ver) return 0;
  if (!(flags & 4)) saScIgnoreClear();
  saScReplClear();
  if (flags & 2) return 0;
  VerifierState* v = ls.ver;
  if (userCount() > 0) {
    // A failure keeps the dictionaries open and the work file with its new
    // words, so nothing added is lost and the save can be tried again.
    if (veUserFlush() != 0) return -9;
    if (veUserSave() != 0) return -10;
    saScClearUserDicts(0);
  }
  if (v->workFile.flags & FILE_OPEN) {
    fileClose(&v->workFile);
    fileDelete(&v->workFile);
  }
  if (!(flags & 1) && saScOpenWorkFile() < 0) return -7;
  return 0;
}
