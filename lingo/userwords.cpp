// The user's word lists as far as the spelling check reads them: the ignore
// list, the in-memory list of added words and the merged work file of the
// open user dictionaries, and the save that clears the lists and renews the
// work file. The work file is a temporary file of the program's own
// temporary folder.
#include <unistd.h>

#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "lingo/spell.h"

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

int saScSaveUserDict(int flags) {
  LingState& ls = lingState;
  if (!ls.lexLanguage || !ls.ver) return 0;
  if (!(flags & 4)) saScIgnoreClear();
  saScReplClear();
  if (flags & 2) return 0;
  VerifierState* v = ls.ver;
  // No user dictionary can be open yet: the work file holds no new words.
  for (int i = 0; i < LING_USER_DICTS; ++i) ls.userNames[i] = nullptr;
  if (v->workFile.flags & FILE_OPEN) {
    fileClose(&v->workFile);
    fileDelete(&v->workFile);
  }
  if (!(flags & 1) && saScOpenWorkFile() < 0) return -7;
  return 0;
}
