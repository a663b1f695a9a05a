// The least file chooser: the prompt on the message row, the name edited right
// after it starting from the current data folder, a folder typed in a file
// prompt opened as the new start text, and the name cut down to what the
// caller's room holds. The result always goes to the shared reply buffer; an
// empty reply with Escape as the last key means the user cancelled.
#include "supervisor/fileprompt.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/find.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/sys.h"
#include "platform/scr.h"
#include "supervisor/fti.h"
#include "supervisor/hooks.h"
#include "supervisor/key.h"
#include "supervisor/msgshow.h"
#include "supervisor/popup.h"
#include "supervisor/state.h"

namespace {
enum : int { K_ESC = 763 };

char fpOwnText[SUPER_REPLY_SIZE];  // the reply buffer until the edit field is installed

// The popups' small editor on the shared buffer.
int fpFallbackEdit(const char* start, int row, int col, int maxlen, int attr, int (*keyHook)()) {
  if (!popupUp.lineInput) popupUpcallsReset();
  char* out = filePromptUp.sharedText ? filePromptUp.sharedText : fpOwnText;
  if (maxlen > FILEP_TEXT_MAX) maxlen = FILEP_TEXT_MAX;
  if (maxlen < 0) maxlen = 0;
  strCopyN(out, start ? start : "", maxlen);
  int r = popupUp.lineInput(out, maxlen + 1, row, col, attr, keyHook);
  if (!r) keyCurrent = K_ESC;
  return r;
}

// Without the edit field the popups' editor cannot mask; the keys still stay
// out of every recording.
int fpFallbackSecret(int row, int col, int maxlen, int attr, int (*keyHook)()) {
  keySetSecret(1);
  int r = fpFallbackEdit("", row, col, maxlen, attr, keyHook);
  keySetSecret(0);
  return r;
}

constexpr FilePromptUpcalls fpDefaults = {fpFallbackEdit, fpFallbackSecret, fpOwnText};

bool fpIsFlag(char c) { return c == '$' || c == '%' || c == '^' || c == '<'; }

// Appends "/" when the text does not end in one and there is room.
void fpEndWithSlash(char* text, int size) {
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] != '/' && text[n - 1] != '\\' && n + 1 < static_cast<size_t>(size)) {
    text[n] = '/';
    text[n + 1] = '\0';
  }
}
}  // namespace

FilePromptUpcalls filePromptUp = fpDefaults;

void filePromptUpcallsReset() { filePromptUp = fpDefaults; }

void filePromptParse(const char* chooser, FilePromptParts* out) {
  *out = FilePromptParts{};
  const char* p = chooser ? chooser : "";
  if (*p == '|') ++p;
  // The flags stand in a fixed order; each may be missing.
  static const char order[] = "$%^<";
  int* flags[] = {&out->noFile, &out->showExt, &out->marking, &out->folder};
  for (int i = 0; i < 4; ++i)
    if (*p == order[i]) {
      *flags[i] = 1;
      ++p;
    }
  while (fpIsFlag(*p)) ++p;  // out of order: ignored
  const char* colon = std::strchr(p, ':');
  if (colon) {
    int n = static_cast<int>(colon - p);
    strCopyN(out->extensions, p, n < FILEP_TEXT_MAX ? n : FILEP_TEXT_MAX);
    out->prompt = colon + 1;
  } else {
    out->prompt = p;
  }
  if (out->folder) out->showExt = 1;
}

int filePromptFilter(const FilePromptParts* parts, char patterns[FILEP_PATTERNS][FILEP_PATTERN_MAX + 1]) {
  int n = 0;
  for (const char* p = parts->extensions; *p && n < FILEP_PATTERNS;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* e = p;
    while (*e && *e != ' ') ++e;
    int len = static_cast<int>(e - p);
    std::snprintf(patterns[n], FILEP_PATTERN_MAX + 1, "*.%.*s", len < 3 ? len : 3, p);
    if (!patcheck(patterns[n])) return -1;
    ++n;
    p = e;
  }
  return n;
}

char* filePromptFolder(char* out, int size) {
  if (size <= 0) return out;
  if (sysFolders[0] && sysFolders[0][0]) strCopyN(out, sysFolders[0], size - 1);
  else sysGetCwd(out, size);
  fpEndWithSlash(out, size);
  return out;
}

int filePrompt(const char* chooser, int maxLen) {
  if (!filePromptUp.lineEdit) filePromptUpcallsReset();
  char* reply = filePromptUp.sharedText ? filePromptUp.sharedText : fpOwnText;
  FilePromptParts s;
  filePromptParse(chooser, &s);
  char patterns[FILEP_PATTERNS][FILEP_PATTERN_MAX + 1];
  if (filePromptFilter(&s, patterns) < 0) {
    msgError(FILEP_MSG_BAD_FILTER);
    reply[0] = '\0';
    keyCurrent = K_ESC;
    return 0;
  }
  char prompt[FILEP_TEXT_MAX + 1];
  strCopyN(prompt, s.folder ? msgGetText(FILEP_MSG_FOLDER_PROMPT, nullptr) : s.prompt, FILEP_TEXT_MAX);
  char folder[FILEP_TEXT_MAX + 1];
  filePromptFolder(folder, sizeof folder);
  int folderLen = static_cast<int>(std::strlen(folder));

  char start[FILEP_TEXT_MAX + 1];
  strCopyN(start, folder, FILEP_TEXT_MAX);
  int row = uiMessageRow(), attr = uiColour(ROLE_STANDARD);
  int chosen = 0;
  uiUp.cursorPush(1);
  uiUp.speak(prompt, 1);
  for (;;) {
    scrPutStringEol("", attr, row, 1);
    scrPutString(prompt, attr, row, 1);
    int col = static_cast<int>(std::strlen(prompt)) + 2;
    if (!filePromptUp.lineEdit(start, row, col, FILEP_TEXT_MAX, attr, nullptr) || keyCurrent == K_ESC) break;
    char name[FILEP_TEXT_MAX + 1];
    strCopyN(name, reply, FILEP_TEXT_MAX);
    strSqueeze(name);
    if (!name[0]) {
      strCopyN(start, name, FILEP_TEXT_MAX);
      continue;  // nothing typed: ask again
    }
    // A folder: the result when a folder is asked for, else the new start.
    int wild = std::strpbrk(name, "*?") != nullptr;
    char path[2 * FILEP_TEXT_MAX + 2];
    if (name[0] == '/' || name[0] == '\\') strCopyN(path, name, FILEP_TEXT_MAX);
    else std::snprintf(path, sizeof path, "%s%s", folder, name);
    if (!wild && fileIsDir(path)) {
      fpEndWithSlash(path, sizeof path);
      // A folder whose path does not fit the field is refused, not cut.
      if (!strCopyBounded(s.folder ? name : start, FILEP_TEXT_MAX + 1, path)) {
        msgError(FILEP_MSG_TOO_LONG);
        continue;
      }
      if (!s.folder) continue;
    } else if (strCompareNoCaseN(name, folder, folderLen) == 0 && name[folderLen]) {
      // A name inside the starting folder is given without it.
      std::memmove(name, name + folderLen, std::strlen(name + folderLen) + 1);
      strSqueeze(name);
    }
    if (static_cast<int>(std::strlen(name)) > maxLen - 1) {
      msgError(FILEP_MSG_TOO_LONG);
      strCopyN(start, reply, FILEP_TEXT_MAX);
      continue;
    }
    strCopyBounded(reply, SUPER_REPLY_SIZE, name);  // at most maxLen - 1 characters: fits
    chosen = 1;
    break;
  }
  if (!chosen) {
    reply[0] = '\0';
    keyCurrent = K_ESC;
  }
  uiUp.cursorPop();
  scrPutStringEol("", attr, row, 1);
  scrPutStringEol("", uiColour(ROLE_STANDARD), uiPromptRow(), 1);
  msgDescLineClear();
  if (superRefreshHook) superRefreshHook();  // the module repaints what the prompt covered
  return chosen;
}
