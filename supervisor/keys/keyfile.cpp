// Keystroke files: typed keys recorded as text ("name<TAB>= " and a list of
// quoted character runs and key names) and replayed as if typed. Lines and
// names are bounded (255 and 31 characters): a longer one ends the replay
// with message 34893 instead of being cut. Nothing typed while secret input
// is on reaches the file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "platform/window.h"
#include "platform/winproc.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"

KeyFileState keyFile;
GioEvent keyReplayAhead{KEY_NONE, 0, 0, 0, 0, 0, 0, 0, nullptr};

namespace {
enum : int {
  KF_LINE = 255,        // longest line the replay reads
  KF_BUF = 256,
  KF_WRAP = 71,         // a key from this column on starts a new line
  KF_SHOW_TEXT = 79,    // longest text of a show-text key
  MSG_READ_FAILED = 34893,
  MSG_NO_FILE = 35135,
};

FILE* stream() { return static_cast<FILE*>(keyFile.stream); }

void put(const char* s) {
  if (fputs(s, stream()) < 0) keyFile.error = 1;
  keyFile.column += static_cast<int>(strlen(s));
}

int isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

int ensureBuffer() {
  if (!keyFile.buf) keyFile.buf = static_cast<char*>(memAllocZero(KF_BUF));
  return keyFile.buf != nullptr;
}

// Asks for a file name after message msg on the third row from the bottom;
// the name comes back squeezed of blanks. 1 with a name, 0 when left.
int askName(int msg, char* name) {
  keyUp.rowsSave(1);
  keyUp.outputSuppress(0);
  keyFile.inPrompt = 1;
  name[0] = 0;
  int ok = keyUp.askLineAt(3, msg, name, KF_BUF);
  keyFile.inPrompt = 0;
  keyUp.rowsSave(0);
  char* w = name;
  for (const char* r = name; *r; ++r)
    if (*r != ' ' && *r != '\t') *w++ = *r;
  *w = 0;
  return ok && name[0];
}

// Any event, as a key (the key a new recording is named after).
int waitAnyKey() {
  GioEvent ev{};
  ev.code = KEY_NONE;
  evGet(&ev);
  return keyCtrlMap(keyMouseTranslate(ev.code));
}

void replayFail() {
  keyUp.message(MSG_READ_FAILED, keyFile.name, 0, 0);
  keyFile.error = 1;
  keyFileReplayClose();
  keyFile.mode = 0;
}

// Reads a quoted text at the cursor (after separators) into out (at most cap
// characters); the reader stays after its closing quote.
void readQuoted(char* out, int cap) {
  char* p = keyFile.buf + keyFile.cursor;
  while (isSeparator(*p)) ++p;
  int n = 0;
  if (*p == '"') {
    for (++p; *p; ++p) {
      if (*p == '"') {
        if (p[1] != '"') {
          ++p;
          break;
        }
        ++p;
      }
      if (n < cap) out[n++] = *p;
    }
  }
  out[n] = 0;
  keyFile.cursor = static_cast<int>(p - keyFile.buf);
}
}  // namespace

// ---------------------------------------------------------------------------
// Recording

int keyFileRecordOpen(const char* path, int append, int headerKey) {
  if (keyFile.mode == 1) return 0;
  FILE* f = fopen(path, append ? "ab" : "wb");
  if (!f) return 0;
  char* name = memStrDup(path);
  if (!name) {
    fclose(f);
    return 0;
  }
  memFree(&keyFile.name);
  keyFile.name = name;
  keyFile.stream = f;
  keyFile.inQuote = 0;
  keyFile.error = 0;
  keyFile.mode = 1;
  if (append) {
    keyFile.column = KF_WRAP;
  } else {
    keyFile.column = 0;
    put(keyCodeToName(headerKey, 2));
    put("\t= ");
    keyFile.column = -1;
  }
  return 1;
}

void keyFileRecordToggle() {
  if (keyFile.mode == 1) {
    keyFileRecordEnd(1);
    fclose(stream());
    keyFile.stream = nullptr;
    keyFile.mode = 0;
    keyUp.message(34175, keyFile.name, 0, 0);
    return;
  }
  if (keyFile.mode != 0 || !ensureBuffer()) return;
  char name[KF_BUF];
  if (!askName(34174, name)) return;
  int append = 0;
  if (FILE* f = fopen(name, "rb")) {
    fclose(f);
    append = keyUp.ask(33918) != 1;
  }
  int headerKey = 0;
  if (!append) {
    keyUp.rowsSave(1);
    keyUp.rowText(3, nullptr);
    keyUp.message(34173, nullptr, 0, 0);
    keyFile.inPrompt = 1;
    headerKey = waitAnyKey();
    keyFile.inPrompt = 0;
    keyUp.rowsSave(0);
  }
  keyFileRecordOpen(name, append, headerKey);
}

void keyFileRecordKey(const GioEvent* ev) {
  if (keyFile.mode != 1 || keyFile.inPrompt || keySecretInput || !keyFile.stream) return;
  int k = ev ? ev->code : KEY_NONE;
  int isChar = (k >= 33 && k <= 254 && k != 127) || (k == ' ' && keyFile.inQuote);
  if (keyFile.column < 0) {
    // The first key after a header; the line counts from here.
    keyFile.column = 0;
    if (isChar) {
      put("\"");
      keyFile.inQuote = 1;
    }
  } else if (keyFile.column < KF_WRAP) {
    if (isChar && !keyFile.inQuote) {
      put(",\"");
      keyFile.inQuote = 1;
    } else if (!isChar && keyFile.inQuote) {
      put("\",");
      keyFile.inQuote = 0;
    } else if (!isChar) {
      put(",");
    }
  } else {
    if (keyFile.inQuote) put("\"");
    put(",\n\t");
    keyFile.inQuote = 0;
    keyFile.column = 0;
    if (isChar) {
      put("\"");
      keyFile.inQuote = 1;
    }
  }
  if (isChar) {
    char c[3] = {static_cast<char>(k), 0, 0};
    if (k == '"') c[1] = '"';
    put(c);
    return;
  }
  put(keyCodeToName(k, 2));
  if (ev && k >= KEY_MOUSE_FIRST && k <= KEY_MOUSE_LAST) {
    char pos[32];
    snprintf(pos, sizeof pos, "(%d:%d)", ev->x, ev->y);
    put(pos);
  }
}

void keyFileRecordEnd(int newline) {
  if (!keyFile.stream || keyFile.mode != 1) return;
  if (keyFile.inQuote) put("\"");
  keyFile.inQuote = 0;
  if (newline) put("\n");
  fflush(stream());
}

// ---------------------------------------------------------------------------
// Replay

int keyFileReplayOpen(const char* path) {
  keyFileReplayClose();
  if (!ensureBuffer()) return 0;
  FILE* f = fopen(path, "rb");
  if (!f) {
    keyUp.message(MSG_NO_FILE, path, 0, 0);
    memFree(&keyFile.name);
    keyFile.mode = 0;
    return 0;
  }
  if (keyFile.name != path) {
    char* name = memStrDup(path);
    memFree(&keyFile.name);
    keyFile.name = name;
  }
  keyFile.stream = f;
  keyFile.mode = 2;
  keyFile.readQuote = 0;
  keyFile.comment = 0;
  keyFile.error = 0;
  keyReplayAhead.code = KEY_NONE;
  if (!keyFileReadLine()) return keyFile.mode == 2;
  // Skip the name part: up to a blank, a tab or "=", then "=", tabs and blanks.
  char* p = keyFile.buf + keyFile.cursor;
  while (*p && *p != ' ' && *p != '\t' && *p != '=') ++p;
  while (*p == '=' || *p == ' ' || *p == '\t') ++p;
  keyFile.cursor = static_cast<int>(p - keyFile.buf);
  return 1;
}

void keyFileReplayStart() {
  if (keyFile.mode == 3 && keyFile.name) {
    char* name = keyFile.name;
    keyFile.name = nullptr;
    keyFile.mode = 0;
    keyFileReplayOpen(name);
    memFree(&name);
    return;
  }
  if (!ensureBuffer()) return;
  char name[KF_BUF];
  if (!askName(34176, name)) return;
  keyFileReplayOpen(name);
}

int keyFileReadLine() {
  keyFile.cursor = -1;
  keyFile.comment = 0;
  keyFile.readQuote = 0;
  if (!keyFile.stream || !keyFile.buf) return 0;
  for (;;) {
    int n = 0;
    int c;
    while ((c = fgetc(stream())) != EOF && c != '\n') {
      if (n >= KF_LINE) {
        replayFail();
        return 0;
      }
      keyFile.buf[n++] = static_cast<char>(c);
    }
    if (c == EOF && n == 0) {
      fclose(stream());
      keyFile.stream = nullptr;
      return 0;
    }
    while (n > 0 && (keyFile.buf[n - 1] == '\r' || keyFile.buf[n - 1] == '\n')) --n;
    keyFile.buf[n] = 0;
    char* p = keyFile.buf;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0 || *p == ';') continue;
    keyFile.cursor = static_cast<int>(p - keyFile.buf);
    return 1;
  }
}

int keyFileReplayNext(GioEvent* ev) {
  *ev = GioEvent{};
  ev->code = KEY_NONE;
  ev->source = EV_SRC_KEYBOARD;
  ev->col = 1;
  ev->row = 1;
  if (keyFile.mode != 2) return KEY_NONE;
  for (;;) {
    if (keyFile.cursor < 0) {
      if (!keyFile.stream) {
        keyFile.mode = 0;  // the replay ran out at the last read
        return KEY_NONE;
      }
      if (!keyFileReadLine()) return KEY_NONE;
    }
    char* p = keyFile.buf + keyFile.cursor;
    if (keyFile.readQuote) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == 0) {
        keyFile.readQuote = 0;
        keyFile.cursor = -1;
        continue;
      }
      if (c == '"') {
        if (p[1] != '"') {
          keyFile.readQuote = 0;
          ++keyFile.cursor;
          continue;
        }
        ++keyFile.cursor;
      }
      ++keyFile.cursor;
      if (keyFile.comment) continue;
      ev->code = c;
      return c;
    }
    while (isSeparator(*p)) ++p;
    keyFile.cursor = static_cast<int>(p - keyFile.buf);
    if (*p == 0) {
      keyFile.cursor = -1;
      continue;
    }
    if (*p == '"') {
      keyFile.readQuote = 1;
      ++keyFile.cursor;
      continue;
    }
    // A key name, maybe followed by a pointer position "(x:y)".
    char name[KEY_NAME_MAX + 1];
    int n = 0;
    while (*p && !isSeparator(*p) && *p != '(') {
      if (n >= KEY_NAME_MAX) {
        replayFail();
        return KEY_NONE;
      }
      name[n++] = *p++;
    }
    name[n] = 0;
    int hasPos = 0;
    long x = 0, y = 0;
    if (*p == '(') {
      char* end = nullptr;
      x = strtol(p + 1, &end, 10);
      if (!end || *end != ':') {
        replayFail();
        return KEY_NONE;
      }
      y = strtol(end + 1, &end, 10);
      if (!end || *end != ')' || x < -100000 || x > 100000 || y < -100000 || y > 100000) {
        replayFail();
        return KEY_NONE;
      }
      p = end + 1;
      hasPos = 1;
    }
    keyFile.cursor = static_cast<int>(p - keyFile.buf);
    int code = keyNameToCode(name);
    if (keyFile.comment) {
      if (code == 0xF001) keyFile.comment = 0;
      continue;
    }
    if (hasPos) {
      ev->window = gioCurrent;
      if ((code >= 0xF200 && code <= 0xF21F) || (code >= 0xF220 && code <= 0xF22F)) ev->source = EV_SRC_POINTER;
      GioWindow* w = gioCurrent;
      if (w) gioEventAtPixel(ev, static_cast<int>(x) + w->areax, static_cast<int>(y) + w->areay, 0);
      else {
        ev->x = static_cast<int>(x);
        ev->y = static_cast<int>(y);
      }
    }
    if (code == 0xF001) {
      char skip[2];
      readQuoted(skip, 0);
      keyFile.comment = 1;
      ev->code = KEY_NONE;
      return KEY_NONE;
    }
    if (code == 0xF016) {
      char text[KF_SHOW_TEXT + 1];
      readQuoted(text, KF_SHOW_TEXT);
      keyUp.rowsSave(1);
      keyUp.outputSuppress(0);
      keyUp.rowText(3, text);
      waitAnyKey();
      keyUp.rowsSave(0);
      ev->code = KEY_NONE;
      return KEY_NONE;
    }
    ev->code = code;
    return code;
  }
}

void keyFileReplayClose() {
  if (keyFile.mode == 2 || keyFile.mode == 3) {
    if (keyFile.stream) fclose(stream());
    keyFile.stream = nullptr;
    keyFile.cursor = -1;
  }
}
