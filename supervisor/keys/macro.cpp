// Keyboard macros: the compact keystroke text, the store of macros on keys
// 0..1023 (16 buckets and a defined-key bitmap), recording typed keys, the
// key list text of macro files and the editor, and the macro command.
// A macro that is playing sits in the key reader's playback list: undefining
// it empties that list first, so no freed node is ever read.
#include "supervisor/keys/macro.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

uint16_t macChanged;
uint16_t macDefinedBits[64];
MacroNode* macBuckets[16];
int macCaptureState;
int macCaptureMenuMode;
int macPaused;

namespace {
constexpr int MAC_HEAD = 16;           // the head a capacity counts besides the text
constexpr int MAC_FILL_CAP = 64;      // the recording block being filled: 48 bytes of text
constexpr int MAC_FILE_LINE = 512;     // line reader buffer of macro files
constexpr int MAC_CONT_INDENT = 13;
constexpr int MAC_EDIT_MAX = 6067;
constexpr int MAC_PATH = FILE_PATH_MAX;

// A full recording block moved out of the way: text with its zero.
struct MacChunk {
  MacChunk* next;
  uint8_t* text() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct {
  MacChunk* first;
  MacChunk* last;
  MacBuf fill;
  uint8_t text[MAC_FILL_CAP - MAC_HEAD];
} rec;

int bitOf(int key) { return 15 - key % 16; }

void setBit(int key, int on) {
  uint16_t m = static_cast<uint16_t>(1u << bitOf(key));
  if (on) macDefinedBits[key / 16] |= m;
  else macDefinedBits[key / 16] &= static_cast<uint16_t>(~m);
}

void freeChunks() {
  while (rec.first) {
    MacChunk* next = rec.first->next;
    memFree(&rec.first);
    rec.first = next;
  }
  rec.last = nullptr;
}

// The path of a macro file name: the data folder unless the name has a folder
// of its own, ".mac" unless it has an extension. 0 for an unusable name or a
// path that does not fit.
int withExtension(const char* name, char* out, int cap) {
  FileRec f{};
  if (!name || !fileBuildName(name, 0, "mac", &f)) return 0;
  size_t n = strlen(f.path);
  if (n >= static_cast<size_t>(cap)) return 0;
  memcpy(out, f.path, n + 1);
  return 1;
}

int fileExists(const char* path) { return access(path, F_OK) == 0; }

// Writes every macro as macro-file text; the number written, -1 when a write failed.
int writeAll(FILE* f) {
  int count = 0;
  char line[MAC_LINE + 2];
  for (int b = 0; b < 16; ++b) {
    for (MacroNode* n = macBuckets[b]; n; n = n->bucket) {
      n->pos = 0;
      n->flags &= static_cast<uint8_t>(~MAC_PAGE);
      // The name is padded to 10 but never cut: a cut name would not read back.
      int len = snprintf(line, sizeof line, "%-10s = ", keyCodeToName(n->key, 2));
      for (;;) {
        uint16_t before = n->pos;
        int done = macKeysToText(n, line + len, MAC_LINE - len + 1);
        if (fputs(line, f) < 0 || fputc('\n', f) < 0) return -1;
        if (done) break;
        if (n->pos == before) return -1;  // a key that fits on no line
        len = MAC_CONT_INDENT;
        memset(line, ' ', MAC_CONT_INDENT);
        line[len] = 0;
      }
      if (fputc('\n', f) < 0) return -1;
      ++count;
    }
  }
  if (count && keyUp.ctrlZSettingOn() && fputc(26, f) < 0) return -1;
  return count;
}

// Reads one line of at most MAC_FILE_LINE - 1 bytes; byte 26 ends the data.
// 1 with a line, 0 at the end, -1 for a line that does not fit.
int readLine(FILE* f, char* out) {
  int n = 0;
  int c;
  while ((c = fgetc(f)) != EOF && c != '\n' && c != 26) {
    if (n >= MAC_FILE_LINE - 1) return -1;
    out[n++] = static_cast<char>(c);
  }
  if (c == 26) {
    fseek(f, 0, SEEK_END);
    if (n == 0) return 0;
  }
  if (c == EOF && n == 0) return 0;
  while (n > 0 && out[n - 1] == '\r') --n;
  out[n] = 0;
  return 1;
}

int blank(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  return *s == 0;
}
}  // namespace

// ---------------------------------------------------------------------------
// Compact text

// Walks the keys: a zero after a page byte is a low byte, not the end.
size_t macTextLen(const uint8_t* text) {
  if (!text) return 0;
  size_t p = 0;
  int page = 0;
  for (;;) {
    if (text[p] == 0) return p;
    size_t q = p;
    int pg = page;
    if (text[q] >= 0xFB) {
      pg = text[q] - 0xFB;
      if (text[++q] == 0 && pg == 0) return p;
    }
    if (pg == 4 && text[++q] == 0) return p;  // a missing high byte ends a damaged text
    p = q + 1;
    page = pg;
  }
}

MacroNode* macNodeNew(int key, const uint8_t* text, size_t len) {
  MacroNode* n = static_cast<MacroNode*>(memAllocZero(sizeof(MacroNode) + len + 1));
  if (!n) return nullptr;
  n->text = reinterpret_cast<uint8_t*>(n + 1);
  if (len) memcpy(n->text, text, len);
  n->text[len] = 0;
  n->key = static_cast<uint16_t>(key);
  return n;
}

// Page byte 0xFB + page before a key whose page differs, whose low byte is
// above 250, or whose low byte is 0 (a bare 0 would end the text).
int macKeyAppend(MacBuf* buf, int key, int capacity) {
  if (key <= 0 || key > 0xFFFF) return key == 0;  // key 0 cannot be stored; dropped
  int page = key < MAC_KEYS ? key >> 8 : 4;
  int low = key & 0xFF;
  int needPage = page != buf->page || low > 250 || low == 0;
  int size = (page == 4 ? 2 : 1) + needPage;
  if (buf->used + size + 1 + MAC_HEAD > capacity) return 0;  // the zero must fit too
  uint8_t* p = buf->text + buf->used;
  if (needPage) *p++ = static_cast<uint8_t>(0xFB + page);
  *p++ = static_cast<uint8_t>(low);
  if (page == 4) *p++ = static_cast<uint8_t>(key >> 8);
  *p = 0;
  buf->used = static_cast<uint16_t>(buf->used + size);
  buf->page = static_cast<uint8_t>(page);
  return 1;
}

int macKeyNext(MacroNode* node) {
  node->prevPos = node->pos;
  node->prevPage = node->flags & MAC_PAGE;
  const uint8_t* t = node->text;
  int p = node->pos;
  int page = node->flags & MAC_PAGE;
  int b = t[p];
  if (b == 0) return 0;
  if (b >= 0xFB) {
    page = b - 0xFB;
    b = t[++p];
    if (b == 0 && page == 0) return 0;
  }
  int key;
  if (page == 4) {
    int high = t[++p];
    if (high == 0) return 0;  // a damaged text: a missing high byte ends it
    key = high << 8 | b;
  } else {
    key = page << 8 | b;
  }
  node->pos = static_cast<uint16_t>(p + 1);
  node->flags = static_cast<uint8_t>((node->flags & ~MAC_PAGE) | page);
  return key;
}

// ---------------------------------------------------------------------------
// Store

MacroNode* macFind(int key) {
  if (key < 0 || key >= MAC_KEYS) return nullptr;
  if (!(macDefinedBits[key / 16] >> bitOf(key) & 1)) return nullptr;
  for (MacroNode* n = macBuckets[key / 64]; n; n = n->bucket)
    if (n->key == key) return n;
  return nullptr;
}

MacroNode* macDefine(int key, const uint8_t* text) {
  macUndefine(key);
  if (key < 0 || key >= MAC_KEYS) {
    keyUp.message(34959, nullptr, key, 0);
    return nullptr;
  }
  MacroNode* n = macNodeNew(key, text, macTextLen(text));
  if (!n) return nullptr;  // the allocator has shown the memory message
  n->bucket = macBuckets[key / 64];
  macBuckets[key / 64] = n;
  setBit(key, 1);
  if (key < KEY_MACRO_FIRST) macChanged = 1;
  return n;
}

void macUndefine(int key) {
  MacroNode* n = macFind(key);
  if (!n) return;
  if (n->flags & MAC_PLAYING) keyPlayClear();
  MacroNode** p = &macBuckets[key / 64];
  while (*p != n) p = &(*p)->bucket;
  *p = n->bucket;
  memFree(&n);
  setBit(key, 0);
  int any = 0;
  for (int w = 0; w < 48; ++w) any |= macDefinedBits[w];
  if (!any) macChanged = 0;
}

void macUndefineAll() {
  for (int b = 15; b >= 0; --b)
    while (macBuckets[b]) macUndefine(macBuckets[b]->key);
  macChanged = 0;
}

// ---------------------------------------------------------------------------
// Recording

void macCaptureStart(int state, int key) {
  freeChunks();
  rec.fill = MacBuf{};
  rec.fill.text = rec.text;
  rec.fill.key = static_cast<uint16_t>(key);
  rec.text[0] = 0;
  macCaptureState = state;
  macPaused = 0;
}

void macRecordKey(int key) {
  if (macCaptureState == 0 || macPaused || keySecretInput || keyUp.recSuspended() || keyUp.procRunning()) return;
  if (!rec.fill.text) macCaptureStart(macCaptureState, rec.fill.key);
  if (!rec.first && rec.fill.used == 0) macCaptureMenuMode = superMenuMode;
  if (macKeyAppend(&rec.fill, key, MAC_FILL_CAP)) return;
  MacChunk* c = static_cast<MacChunk*>(memAlloc(sizeof(MacChunk) + rec.fill.used + 1u));
  if (!c) {
    macPaused = 1;
    keyUp.indicatorSet(33790);
    *keyIndicatorError |= 1;
    return;
  }
  c->next = nullptr;
  memcpy(c->text(), rec.text, rec.fill.used + 1u);
  if (rec.last) rec.last->next = c;
  else rec.first = c;
  rec.last = c;
  rec.fill.used = 0;
  rec.fill.page = MAC_PAGE;  // no page: each block starts with a page byte, so it reads alone
  rec.text[0] = 0;
  macKeyAppend(&rec.fill, key, MAC_FILL_CAP);
}

int macCaptureJoin(uint8_t* out, int cap) {
  size_t total = rec.fill.used + 1u;
  for (MacChunk* c = rec.first; c; c = c->next) total += macTextLen(c->text());
  uint8_t* all = static_cast<uint8_t*>(memAlloc(total));
  MacBuf dst{};
  dst.text = out;
  out[0] = 0;
  if (all) {
    size_t n = 0;
    for (MacChunk* c = rec.first; c; c = c->next) {
      size_t len = macTextLen(c->text());
      memcpy(all + n, c->text(), len);
      n += len;
    }
    memcpy(all + n, rec.text, rec.fill.used);
    all[n + rec.fill.used] = 0;
    // Copied key by key, so a text that is too long is cut between keys.
    MacroNode reader{};
    reader.text = all;
    int limit = cap < MAC_WORK_TEXT + 1 ? cap : MAC_WORK_TEXT + 1;
    for (int k = macKeyNext(&reader); k; k = macKeyNext(&reader)) {
      if (!macKeyAppend(&dst, k, limit + MAC_HEAD)) {
        keyUp.message(34864, nullptr, 0, 0);
        break;
      }
    }
    memFree(&all);
  }
  freeChunks();
  rec.fill.used = 0;
  rec.text[0] = 0;
  macCaptureState = 0;
  return dst.used;
}

void macRecordEnd() {
  if (macCaptureState != 1) return;
  int key = rec.fill.key;
  uint8_t* work = static_cast<uint8_t*>(memAlloc(MAC_WORK_TEXT + 1));
  if (!work) {
    freeChunks();
    macCaptureState = 0;
    return;
  }
  macCaptureJoin(work, MAC_WORK_TEXT + 1);
  macDefine(key, work);
  memFree(&work);
  keyUp.indicatorSet(0);
}

// ---------------------------------------------------------------------------
// Key list text

int macKeysToText(MacroNode* node, char* out, int room) {
  // Extra characters by case: name/char, after name/char, last or not.
  static const int extra[2][2][2] = {
      // [this is char][previous was char][last]
      {{1, 0}, {3, 2}},
      {{3, 2}, {2, 1}},
  };
  int n = 0;
  int prevChar = 0;
  int argNext = 0;
  out[0] = 0;
  for (int k = macKeyNext(node); k; k = macKeyNext(node)) {
    uint16_t pos = node->pos, prevPos = node->prevPos;
    uint8_t flags = node->flags, prevPage = node->prevPage;
    int last = macKeyNext(node) == 0;
    node->pos = pos;
    node->flags = flags;
    node->prevPos = prevPos;
    node->prevPage = prevPage;

    const char* name = keyCodeToName(k, argNext ? 1 : 0);
    int isChar = !argNext && name[1] == 0;
    argNext = k == 0xF002 || k == 0xF007;
    char text[40];
    if (isChar && name[0] == '"') snprintf(text, sizeof text, "\"\"");
    else snprintf(text, sizeof text, "%s", name);
    int len = static_cast<int>(strlen(text));
    if (n + len + extra[isChar][prevChar][last] >= room) {
      node->pos = node->prevPos;
      node->flags = static_cast<uint8_t>((node->flags & ~MAC_PAGE) | node->prevPage);
      if (prevChar) n += snprintf(out + n, static_cast<size_t>(room - n), "\",");
      return 0;
    }
    const char* before = isChar ? (prevChar ? "" : "\"") : (prevChar ? "\"," : "");
    const char* after = isChar ? (last ? "\"" : "") : (last ? "" : ",");
    n += snprintf(out + n, static_cast<size_t>(room - n), "%s%s%s", before, text, after);
    prevChar = isChar;
  }
  return 1;
}

int macTextToKeys(MacBuf* buf, const char* text, int capacity, int* status) {
  const char* p = text;
  int afterComma = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0 || *p == '\'') {
      *status = afterComma ? 0 : 1;
      return 1;
    }
    const char* start = p;
    if (*p == '"') {
      for (++p;; ++p) {
        if (*p == 0) {
          *status = static_cast<int>(start - text);
          return 0;
        }
        if (*p == '"') {
          if (p[1] != '"') {
            ++p;
            break;
          }
          ++p;
        }
        if (!macKeyAppend(buf, static_cast<unsigned char>(*p), capacity)) {
          *status = 0xFFFF;
          return 0;
        }
      }
    } else {
      char name[KEY_NAME_MAX + 1];
      int n = 0;
      while (*p && *p != ' ' && *p != '\t' && *p != ',') {
        if (n < KEY_NAME_MAX + 1) name[n] = *p;
        ++n;
        ++p;
      }
      int code = n <= KEY_NAME_MAX ? (name[n] = 0, keyNameToCode(name)) : 0;
      if (code == 0) {
        *status = static_cast<int>(start - text);
        return 0;
      }
      if (!macKeyAppend(buf, code, capacity)) {
        *status = 0xFFFF;
        return 0;
      }
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == ',') {
      ++p;
      afterComma = 1;
      continue;
    }
    if (*p == 0 || *p == '\'') {
      *status = 1;
      return 1;
    }
    *status = static_cast<int>(p - text);
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Files

int macLoadFile(const char* name) {
  char path[MAC_PATH];
  FILE* f = withExtension(name, path, sizeof path) ? fopen(path, "rb") : nullptr;
  if (!f) {
    keyUp.message(34861, name, 0, 0);
    return 0;
  }
  uint16_t changed = macChanged;
  char* line = static_cast<char*>(memAlloc(MAC_FILE_LINE));
  uint8_t* work = static_cast<uint8_t*>(memAlloc(MAC_WORK_TEXT + 1));
  int ok = line && work;
  MacBuf buf{};
  int key = 0;
  int continuing = 0;
  int r = 0;
  for (int lineNo = 1; ok && (r = readLine(f, line)) > 0; ++lineNo) {
    if (blank(line)) continue;
    const char* list = line;
    if (!continuing) {
      buf = MacBuf{};
      buf.text = work;
      work[0] = 0;
      const char* p = line;
      while (*p == ' ' || *p == '\t') ++p;
      char keyName[KEY_NAME_MAX + 2];
      int n = 0;
      while (*p && *p != ' ' && *p != '\t' && *p != '=') {
        if (n <= KEY_NAME_MAX) keyName[n++] = *p;
        ++p;
      }
      keyName[n] = 0;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p != '=') {
        keyUp.message(34927, nullptr, lineNo, 0);
        ok = 0;
        break;
      }
      key = n <= KEY_NAME_MAX ? keyNameToCode(keyName) : 0;
      if (key <= 0 || key >= MAC_KEYS) {
        keyUp.message(34928, keyName, 0, 0);
        ok = 0;
        break;
      }
      list = p + 1;
    }
    int status = 0;
    if (!macTextToKeys(&buf, list, MAC_WORK_TEXT + MAC_HEAD + 1, &status)) {
      if (status == 0xFFFF) keyUp.message(34929, keyCodeToName(key, 2), 0, 0);
      else keyUp.message(34930, nullptr, lineNo, static_cast<int>(list - line) + status + 1);
      ok = 0;
      break;
    }
    continuing = status == 0;
    if (!continuing && !macDefine(key, work)) ok = 0;
  }
  if (ok && r < 0) {
    keyUp.message(34893, name, 0, 0);
    ok = 0;
  }
  if (ok && continuing && !macDefine(key, work)) ok = 0;
  memFree(&line);
  memFree(&work);
  fclose(f);
  macChanged = changed;
  return ok;
}

// Written to a work file beside the target and renamed over it, so a failed
// save leaves the old file as it was.
int macSaveFile(const char* path) {
  int any = 0;
  for (MacroNode* b : macBuckets) any |= b != nullptr;
  if (!any) {
    keyUp.message(34940, nullptr, 0, 0);
    return 0;
  }
  char work[MAC_PATH + 16];
  if (snprintf(work, sizeof work, "%s.XXXXXX", path) >= static_cast<int>(sizeof work)) {
    keyUp.message(34863, path, 0, 0);
    return 0;
  }
  int fd = mkstemp(work);
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    keyUp.message(34863, path, 0, 0);
    return 0;
  }
  // The work file gets the old file's permissions, or the usual ones for a new file.
  struct stat old {};
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, stat(path, &old) == 0 ? old.st_mode & 07777 : 0666 & ~mask);
  int count = writeAll(f);
  int failed = count < 0;
  if (fflush(f) != 0 || fsync(fileno(f)) != 0) failed = 1;
  if (fclose(f) != 0) failed = 1;
  if (!failed && rename(work, path) != 0) failed = 1;
  if (failed) {
    unlink(work);
    keyUp.message(34863, path, 0, 0);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Commands

// The prompt is information on the message row, not an error: an error would
// wait for a key of its own before the key that is asked for.
int macAskKey(int msg) {
  keyUp.cursorPush(1);
  int col = msgInfo(msg);
  keyUp.cursorPlace(uiMessageRow(), col + 1);
  int k = keySourceEvents(1);
  msgInfof("");
  keyUp.cursorPop();
  static const int refused[] = {KEY_F10, KEY_PREFIX_LITERAL, KEY_PAUSE_REC, KEY_PREFIX_RAW, KEY_ENTER, KEY_ESCAPE};
  for (int r : refused)
    if (k == r) k = MAC_KEYS;
  if (k < 0 || k >= KEY_MACRO_FIRST) {
    keyUp.message(34865, nullptr, 0, 0);
    return KEY_NONE;
  }
  return k;
}

int macEditParse(int key, const char* text, int* line, int* col) {
  uint8_t* work = static_cast<uint8_t*>(memAlloc(MAC_EDIT_CAP));
  char* one = static_cast<char*>(memAlloc(MAC_EDIT_CAP));
  if (!work || !one) {
    memFree(&work);
    memFree(&one);
    return 0;
  }
  MacBuf buf{};
  buf.text = work;
  work[0] = 0;
  int done = 0;
  int ok = 1;
  int lineNo = 1;
  for (const char* p = text ? text : ""; ok; ++lineNo) {
    size_t len = strcspn(p, "~\n");
    if (len >= MAC_EDIT_CAP) len = MAC_EDIT_CAP - 1;
    memcpy(one, p, len);
    one[len] = 0;
    if (len && one[len - 1] == '\r') one[--len] = 0;
    if (done) {
      if (!blank(one)) {
        keyUp.message(34930, nullptr, lineNo, static_cast<int>(len));
        *line = lineNo;
        *col = static_cast<int>(len);
        ok = 0;
      }
    } else if (!(lineNo > 1 && blank(one))) {
      int status = 0;
      if (!macTextToKeys(&buf, one, MAC_EDIT_CAP, &status)) {
        if (status == 0xFFFF) {
          keyUp.message(34860, nullptr, 0, 0);
          *line = 1;
          *col = 1;
        } else {
          keyUp.message(34930, nullptr, lineNo, status + 1);
          *line = lineNo;
          *col = status + 1;
        }
        ok = 0;
      } else {
        done = status == 1;
      }
    }
    p += strcspn(p, "~\n");
    if (!*p) break;
    ++p;
  }
  if (ok && !done) {
    keyUp.message(35056, nullptr, 0, 0);
    *line = lineNo;
    *col = 1;
    ok = 0;
  }
  if (ok) ok = macDefine(key, work) != nullptr;
  memFree(&work);
  memFree(&one);
  return ok;
}

namespace {
void macEdit() {
  int key = macAskKey(32808);
  if (key == KEY_NONE) return;
  char* text = static_cast<char*>(memAllocZero(MAC_EDIT_MAX + MAC_LINE + 2));
  if (!text) return;
  if (MacroNode* n = macFind(key)) {
    n->pos = 0;
    n->flags &= static_cast<uint8_t>(~MAC_PAGE);
    int len = 0;
    char line[MAC_LINE + 2];
    for (;;) {
      uint16_t before = n->pos;
      int done = macKeysToText(n, line, MAC_LINE + 1);
      int l = static_cast<int>(strlen(line));
      if (len + l + 1 > MAC_EDIT_MAX) {
        keyUp.message(34864, nullptr, 0, 0);
        memFree(&text);
        return;
      }
      if (len) text[len++] = '~';
      memcpy(text + len, line, static_cast<size_t>(l) + 1);
      len += l;
      if (done || n->pos == before) break;
    }
  } else if (keyUp.ask(33792) != 1) {
    memFree(&text);
    return;
  }
  // After an error the editor runs again on the edited text, at the error.
  int line = 0, col = 0;
  for (;;) {
    char* edited = keyUp.edit(text, 33793, 33795, 1, line, col);
    memFree(&text);
    if (!edited) return;
    if (macEditParse(key, edited, &line, &col)) {
      memFree(&edited);
      return;
    }
    text = edited;
  }
}

// The listing goes to a new file of the program's temporary folder, made
// exclusively there, and is deleted once it has been shown (or when the
// program is ended meanwhile).
void macView() {
  char path[MAC_PATH], host[4 * MAC_PATH];
  int fd = fileTempCreate("mac_view", ".tmp", path, sizeof path);  // 35045 shown when it fails
  if (fd < 0) return;
  FILE* f = fdopen(fd, "wb");
  if (!f || sysHostName(path, host, sizeof host, 1) != 0) {
    if (f) fclose(f);
    else close(fd);
    sysRemove(path);
    keyUp.message(35045, nullptr, 0, 0);
    return;
  }
  sysTempKeep(host);
  int count = writeAll(f);
  fclose(f);
  if (count < 0 || !keyUp.viewFile(path, 33794, 33796)) keyUp.message(34893, path, 0, 0);
  sysRemove(path);
  sysTempDrop(host);
}

int askReplace(const char* path) { return !fileExists(path) || keyUp.ask(33918) == 1; }
}  // namespace

int macCommand(int op, const char* text) {
  switch (op) {
    case 1: return macLoadFile(text);
    case 2: macRecordEnd(); return 1;
    case 3: macOfferSave(); return 1;
    default: break;
  }
  switch (keyUp.cmdNextByte()) {
    case 0: {
      int k = macAskKey(32806);
      if (k != KEY_NONE) macUndefine(k);
      return 1;
    }
    case 1: {
      if (macCaptureState) {
        keyUp.message(34862, nullptr, 0, 0);
        return 0;
      }
      if (keyUp.procRunning()) {
        keyUp.message(34843, nullptr, 0, 0);
        return 0;
      }
      int k = macAskKey(32807);
      if (k == KEY_NONE) return 0;
      macUndefine(k);
      macCaptureStart(1, k);
      keyUp.indicatorSet(0xFFFF);
      return 1;
    }
    case 2: return macLoadFile(keyUp.prmText());
    case 3:
      if (keyUp.procRunning() || keyUp.ask(33787) == 1) macUndefineAll();
      return 1;
    case 4: {
      char path[MAC_PATH];
      if (!keyUp.prmFileName("mac", path, sizeof path)) {
        keyUp.message(34884, nullptr, 0, 0);
        return 0;
      }
      if (!askReplace(path) || !macSaveFile(path)) return 0;
      macChanged = 0;
      return 1;
    }
    case 5: macView(); return 1;
    case 6: macEdit(); return 1;
    case 7: macRecordEnd(); return 1;
    default: return 0;
  }
}

void macOfferSave() {
  // Bounded: a prompt layer that never lets the user leave cannot hang the exit.
  for (int round = 0; round < 32; ++round) {
    int r = keyUp.ask(33788);
    if (r == 0 || r == 2) break;
    char name[MAC_PATH] = "";
    if (!keyUp.askEnter(33789, name, sizeof name)) continue;
    char path[MAC_PATH];
    if (!withExtension(name, path, sizeof path)) {
      keyUp.message(34884, nullptr, 0, 0);
      continue;
    }
    if (!askReplace(path)) continue;
    if (macSaveFile(path)) break;
  }
  macChanged = 0;
}
