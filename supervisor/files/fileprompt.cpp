// The file chooser: the name typed on the message row above a list of the
// current folder's sub-folders and matching files, with keys to change
// folders, set a filter, search the folder tree and mark several files. The
// result always goes to the shared reply buffer, and a result that does not
// fit the caller's room is refused and asked again, never cut; an empty reply
// with Escape as the last key means the user cancelled.
#include "supervisor/files/fileprompt.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/chartab.h"
#include "core/file.h"
#include "core/find.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/sys.h"
#include "platform/cells.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/files/fileshared.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

namespace {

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
  if (fileFolderTable[FOLDER_DATA][0]) strCopyN(out, fileFolderTable[FOLDER_DATA], size - 1);
  else sysGetCwd(out, size);
  fpEndWithSlash(out, size);
  return out;
}

// ---- The chooser -----------------------------------------------------------

namespace {
enum : int {
  K_BACKSPACE = 744, K_ENTER = 749, K_TAKE = 746, K_F7 = 321, K_F8 = 322,
  MS_CLICK = 0xF204, MS_CLICK2 = 0xF20C,
  FP_MSG_INFO = 32872, FP_MSG_SEARCH_ASK = 32873, FP_MSG_FOUND = 32875, FP_MSG_SEARCHING = 32876,
  FP_MSG_BUTTONS = 32877, FP_MSG_FILTER_ASK = 32878, FP_MSG_NO_FILE = 32879, FP_MSG_MARK_BUTTON = 32881,
  FP_MSG_FILES = 32889, FP_MSG_FOLDERS = 32890, FP_MSG_FILE_BUTTONS = 32897, FP_MSG_FOLDER_BUTTONS = 32898,
  FP_MSG_NO_MEMORY = 34826,
  FP_TYPEABLE = 0x4001,  // class bits of a character that goes into the name
};

struct FpEntry {
  std::string name;  // as shown; folders end in "/"
  int folder;        // 1 folder, 0 file
  int special;       // the "no file" entry, ".", ".." or "/"
  int dated;         // the entry carries a size, date and time
  int32_t size;
  int16_t year, month, day, hour, minute;
  int marked;
};

// What a key of the name edit asks the chooser to do.
enum FpAction { FP_NONE, FP_ACCEPT, FP_ENTER_FOLDER, FP_TAKE, FP_SEARCH, FP_FILTER, FP_CANCEL };

struct Chooser {
  FilePromptParts parts;
  char patterns[FILEP_PATTERNS][FILEP_PATTERN_MAX + 1];
  int npatterns;
  char start[FILE_PATH_MAX];   // the folder the chooser started in, ending in "/"
  char folder[FILE_PATH_MAX];  // the current folder, ending in "/"
  char typed[FILEP_TEXT_MAX + 1];
  char prompt[FILEP_TEXT_MAX + 1];
  std::vector<FpEntry> entries;
  std::vector<char*> shown;
  std::vector<uint16_t> colours;
  int current;  // the highlighted entry when the name edit ended
  FpAction action;
};
Chooser* fp;  // the running chooser (they do not nest)

int fpTypeable(int k) {
  if (k < 32 || k >= 256) return 0;
  if (chrClassTable) return (chrClassTable[k] & FP_TYPEABLE) != 0;
  return k != 0x7F;
}

// "\" typed in a name is read as "/".
void fpSlashes(char* text) {
  for (char* p = text; *p; ++p)
    if (*p == '\\') *p = '/';
}

int fpMatches(const char* name) {
  for (int i = 0; i < fp->npatterns; ++i)
    if (patMatch(name, fp->patterns[i])) return 1;
  return fp->npatterns == 0;  // no extensions asked for: every file
}

void fpDated(FpEntry* e, const FindDirEntry* d) {
  e->dated = 1;
  e->size = d->size;
  e->year = d->year, e->month = d->month, e->day = d->day, e->hour = d->hour, e->minute = d->minute;
}

// Builds the entry list of the current folder.
void fpBuild() {
  fp->entries.clear();
  auto add = [](const std::string& name, int folder, int special) {
    FpEntry e{};
    e.name = name;
    e.folder = folder;
    e.special = special;
    fp->entries.push_back(e);
  };
  if (fp->parts.noFile) add(msgGetText(FP_MSG_NO_FILE, nullptr), 0, 1);
  if (fp->parts.folder) add("./", 1, 1);
  if (std::strcmp(fp->folder, "/") != 0) {
    add("../", 1, 1);
    add("/", 1, 1);
  }
  size_t firstSorted = fp->entries.size();
  if (FindDir* d = findDirOpen(fp->folder)) {
    while (const FindDirEntry* de = findDirRead(d)) {
      FpEntry e{};
      if (de->attrib & FIND_FOLDER) {
        if (de->name[0] == '.') continue;
        e.name = std::string(de->name) + "/";
        e.folder = 1;
      } else {
        if (fp->parts.folder || !fpMatches(de->name)) continue;
        e.name = de->name;
        if (!fp->parts.showExt) {
          size_t dot = e.name.find('.');
          if (dot != std::string::npos && dot > 0) e.name.resize(dot);
        }
      }
      fpDated(&e, de);
      fp->entries.push_back(e);
    }
    findDirClose(d);
  }
  // Files before folders, each in byte order of their names.
  std::stable_sort(fp->entries.begin() + static_cast<long>(firstSorted), fp->entries.end(),
                   [](const FpEntry& a, const FpEntry& b) {
                     if (a.folder != b.folder) return a.folder < b.folder;
                     return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
                   });
  fp->shown.clear();
  fp->colours.clear();
  for (FpEntry& e : fp->entries) {
    fp->shown.push_back(e.name.data());
    fp->colours.push_back(static_cast<uint16_t>(uiColour(ROLE_STANDARD)));
  }
}

// The information line: the current folder, and the highlighted entry's size,
// date and time at the line's end.
void fpInfoLine(int cur) {
  int row = ScreenLayout[LAY_LAST_ROW], cols = gioColumns(), attr = uiColour(ROLE_STANDARD);
  char stamp[64] = "";
  if (cur >= 0 && cur < static_cast<int>(fp->entries.size()) && fp->entries[static_cast<size_t>(cur)].dated) {
    const FpEntry& e = fp->entries[static_cast<size_t>(cur)];
    int a = e.year, b = e.month, c = e.day;
    int order = fileCmdUp.dateOrder();
    if (order == 1) a = e.month, b = e.day, c = e.year;
    if (order == 2) a = e.day, b = e.month, c = e.year;
    int hour = e.hour;
    char ampm = ' ';
    if (fileCmdUp.clock12()) {
      ampm = hour >= 12 ? 'p' : 'a';
      hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    std::snprintf(stamp, sizeof stamp, "%10ld  %2d-%02d-%02d  %2d:%02d%c", static_cast<long>(e.size), a, b, c, hour,
                  e.minute, ampm);
  }
  char text[FILE_PATH_MAX + 64];
  const char* label = msgGetText(FP_MSG_INFO, nullptr);
  int room = cols - static_cast<int>(std::strlen(stamp)) - static_cast<int>(std::strlen(label)) - 3;
  int len = static_cast<int>(std::strlen(fp->folder));
  if (room < 8) room = 8;
  if (len > room) std::snprintf(text, sizeof text, "%s ... %s", label, fp->folder + len - (room - 4));
  else std::snprintf(text, sizeof text, "%s %s", label, fp->folder);
  scrPutStringEol(text, attr, row, 1);
  if (stamp[0]) scrPutString(stamp, attr, row, cols - static_cast<int>(std::strlen(stamp)) + 1);
}

// The prompt and the typed name on the message row, the cursor after the name.
void fpNameLine() {
  int row = uiMessageRow(), attr = uiColour(ROLE_STANDARD);
  scrPutStringEol(fp->prompt, attr, row, 1);
  int col = static_cast<int>(std::strlen(fp->prompt)) + 2;
  scrPutString(fp->typed, attr, row, col);
  scrCursorSet(row, col + static_cast<int>(std::strlen(fp->typed)));
}

void fpMark(int i) {
  if (i < 0 || i >= static_cast<int>(fp->entries.size())) return;
  FpEntry& e = fp->entries[static_cast<size_t>(i)];
  if (e.folder || e.special) {
    noiseError();
    return;
  }
  e.marked = !e.marked;
  fp->colours[static_cast<size_t>(i)] = static_cast<uint16_t>(uiColour(e.marked ? ROLE_INV_STANDARD : ROLE_STANDARD));
  promptListDraw(i, i);
}

// The key source of the list: edits the name, and ends the list with an
// action for the chooser's own keys; other keys move the highlight.
int fpKeys() {
  int listed = !fp->entries.empty();
  for (;;) {
    fp->current = listed ? promptListCurrent : -1;
    fpInfoLine(fp->current);
    fpNameLine();
    int k = keyGet();
    FpAction act = FP_NONE;
    switch (k) {
      case K_ENTER: act = FP_ACCEPT; break;
      case K_F7: act = FP_ENTER_FOLDER; break;
      case K_F10: act = FP_TAKE; break;
      case K_F4: act = FP_SEARCH; break;
      case K_ESC: act = FP_CANCEL; break;
      case K_F5:
        if (fp->parts.folder) noiseError();
        else act = FP_FILTER;
        break;
      case K_F6:
        if (fp->parts.marking && listed) fpMark(fp->current);
        else noiseError();
        continue;
      case K_F8: fp->typed[0] = '\0'; continue;
      case K_BACKSPACE: {
        size_t n = std::strlen(fp->typed);
        if (n) fp->typed[n - 1] = '\0';
        else noiseError();
        continue;
      }
      case MS_CLICK:
      case MS_CLICK2:
        if (fp->parts.marking && listed) {
          fpMark(promptListHit(keyEvent.row, keyEvent.col));
          continue;
        }
        break;
      default: break;
    }
    if (k == K_TAKE && fp->parts.folder) act = FP_TAKE;
    if (act != FP_NONE) {
      fp->action = act;
      keyCurrent = K_ESC;  // the list ends; the chooser acts on its own record
      return 0;
    }
    if (fpTypeable(k) && !(k == ' ' && !fp->typed[0] && listed)) {
      size_t n = std::strlen(fp->typed);
      if (n < FILEP_TEXT_MAX) {
        fp->typed[n] = static_cast<char>(k);
        fp->typed[n + 1] = '\0';
      } else {
        noiseError();
      }
      continue;
    }
    if (listed) return 1;  // a list key
    noiseError();
  }
}

// Runs the name edit, over the list when there are entries.
void fpEdit() {
  fp->action = FP_NONE;
  if (fp->entries.empty()) {
    fpKeys();
    return;
  }
  PopupLayout lay = popupLayout();
  int initial = fp->current >= 0 && fp->current < static_cast<int>(fp->entries.size()) ? fp->current : 0;
  int picked = promptListEx(fp->shown.data(), initial, uiColour(ROLE_STANDARD), lay.workTop, lay.workLeft,
               ScreenLayout[LAY_LAST_ROW] - 1, lay.workRight, fpKeys, static_cast<int>(fp->shown.size()),
               msgGetText(fp->parts.folder ? FP_MSG_FOLDERS : FP_MSG_FILES, nullptr), 0, 0, fp->colours.data(), 0);
  // A double click chose an entry in the list itself: as Enter on it.
  if (fp->action == FP_NONE && picked >= 0) {
    fp->current = picked;
    fp->action = FP_ACCEPT;
  }
}

// The filter from blank-separated patterns; 0 (35144 shown, the filter kept)
// when one is not usable.
int fpSetFilter(const char* text) {
  char pats[FILEP_PATTERNS][FILEP_PATTERN_MAX + 1];
  int n = 0;
  for (const char* p = text; *p && n < FILEP_PATTERNS;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* e = p;
    while (*e && *e != ' ') ++e;
    std::snprintf(pats[n], FILEP_PATTERN_MAX + 1, "%.*s", static_cast<int>(e - p), p);
    if (!patcheck(pats[n])) {
      msgErrorf("%s %s", msgGetText(FILEP_MSG_BAD_FILTER, nullptr), pats[n]);
      return 0;
    }
    ++n;
    p = e;
  }
  if (n == 0) return 0;
  std::memcpy(fp->patterns, pats, sizeof pats);
  fp->npatterns = n;
  fp->parts.showExt = 1;
  return 1;
}

// Asks a line on the message row; 1 with the answer in out.
int fpAskLine(int msg, const char* start, char* out, int size) {
  const char* prompt = msgGetText(msg, nullptr);
  int row = uiMessageRow(), attr = uiColour(ROLE_STANDARD);
  scrPutStringEol(prompt, attr, row, 1);
  char* reply = filePromptUp.sharedText;
  int ok = filePromptUp.lineEdit(start, row, static_cast<int>(std::strlen(prompt)) + 2, FILEP_TEXT_MAX, attr, nullptr);
  if (!ok || keyCurrent == K_ESC) return 0;
  strCopyN(out, reply, size - 1);
  return 1;
}

void fpFilter() {
  if (std::strpbrk(fp->typed, "*?[")) {
    if (fpSetFilter(fp->typed)) fp->typed[0] = '\0';
  } else {
    // The current patterns joined by blanks, as many as the field holds.
    char text[FILEP_TEXT_MAX + 1] = "";
    for (int i = 0; i < fp->npatterns; ++i) {
      size_t used = std::strlen(text), need = std::strlen(fp->patterns[i]) + (i ? 1 : 0);
      if (used + need > FILEP_TEXT_MAX) break;
      std::snprintf(text + used, sizeof text - used, "%s%s", i ? " " : "", fp->patterns[i]);
    }
    char answer[FILEP_TEXT_MAX + 1];
    while (fpAskLine(FP_MSG_FILTER_ASK, text, answer, sizeof answer))
      if (fpSetFilter(answer)) break;
  }
  fpBuild();
}

// Walks folder and its sub-folders (not through links) for files matching
// pattern; 1 when one was taken (its path in found), -1 when the user ended it.
int fpSearchIn(const char* folder, const char* pattern, char* found, int size) {
  FindDir* d = findDirOpen(folder);
  if (!d) return 0;
  std::vector<std::string> subs;
  int r = 0;
  while (const FindDirEntry* e = findDirRead(d)) {
    std::string path = std::string(folder) + e->name;
    if (e->attrib & FIND_FOLDER) {
      char host[4 * FILE_PATH_MAX];
      struct stat st{};
      if (sysHostName(path.c_str(), host, sizeof host, 1) == 0 && lstat(host, &st) == 0 && !S_ISLNK(st.st_mode))
        subs.push_back(path + "/");
      continue;
    }
    if (!patMatch(e->name, pattern)) continue;
    scrPutStringEol(path.c_str(), uiColour(ROLE_STANDARD), uiPromptRow(), 1);
    int reply = askMsgParen(FP_MSG_FOUND);
    if (reply == 1) continue;
    if (reply == 2) {
      strCopyN(found, path.c_str(), size - 1);
      r = 1;
    } else {
      r = -1;
    }
    break;
  }
  findDirClose(d);
  for (size_t i = 0; r == 0 && i < subs.size(); ++i) r = fpSearchIn(subs[i].c_str(), pattern, found, size);
  return r;
}

void fpSearch() {
  char pattern[FILEP_TEXT_MAX + 1];
  if (!fpAskLine(FP_MSG_SEARCH_ASK, "", pattern, sizeof pattern)) return;
  strSqueeze(pattern);
  if (!pattern[0] || !patcheck(pattern)) {
    msgError(FILEP_MSG_BAD_FILTER);
    return;
  }
  msgInfo(FP_MSG_SEARCHING);
  char found[FILE_PATH_MAX];
  if (fpSearchIn(fp->folder, pattern, found, sizeof found) == 1) {
    if (fp->parts.folder) {
      char dir[FILE_PATH_MAX];
      pathFolderPart(dir, found);
      std::snprintf(found, sizeof found, "%s", dir);
    }
    strCopyN(fp->typed, found, FILEP_TEXT_MAX);
  }
  scrPutStringEol("", uiColour(ROLE_STANDARD), uiPromptRow(), 1);
}

// The entry highlighted first: the first file or folder of the listing in a
// file prompt, the folder itself in a folder prompt.
int fpFirstEntry() {
  if (fp->parts.folder) return 0;
  for (size_t i = 0; i < fp->entries.size(); ++i)
    if (!fp->entries[i].special) return static_cast<int>(i);
  return 0;
}

// The parent of a folder ending in "/"; the root keeps itself.
void fpUp(char* folder) {
  size_t n = std::strlen(folder);
  if (n <= 1) return;
  folder[n - 1] = '\0';
  char* slash = std::strrchr(folder, '/');
  if (slash) slash[1] = '\0';
  else std::strcpy(folder, "/");
}

// Puts the result in out: 1 done, 0 when it does not fit.
int fpResult(char* out, int maxLen, const std::string& result) {
  if (static_cast<int>(result.size()) > maxLen - 1 || !strCopyBounded(out, SUPER_REPLY_SIZE, result.c_str())) {
    msgError(FILEP_MSG_TOO_LONG);
    return 0;
  }
  return 1;
}

// A typed file name made ready to return.
std::string fpTypedResult(char* name) {
  strSqueeze(name);
  size_t n = std::strlen(fp->folder);
  if (strCompareNoCaseN(name, fp->folder, static_cast<int>(n)) == 0 && name[n]) {
    std::memmove(name, name + n, std::strlen(name + n) + 1);
    strSqueeze(name);
  }
  if (sysStrICmp(fp->folder, fp->start) != 0 && name[0] != '/' && name[0] != '.') return std::string(fp->folder) + name;
  return name;
}

// The chosen entries: the marked ones joined by "|", else the highlighted one.
std::string fpEntryResult() {
  std::string prefix = sysStrICmp(fp->folder, fp->start) != 0 ? fp->folder : "";
  std::string r;
  for (const FpEntry& e : fp->entries)
    if (e.marked) r += (r.empty() ? "" : "|") + prefix + e.name;
  if (r.empty() && fp->current >= 0) r = prefix + fp->entries[static_cast<size_t>(fp->current)].name;
  return r;
}

}  // namespace

int filePrompt(const char* chooser, int maxLen) { return filePromptIn(chooser, maxLen, nullptr); }

int filePromptIn(const char* chooser, int maxLen, const char* folder) {
  if (!filePromptUp.lineEdit) filePromptUpcallsReset();
  char* reply = superReplyText();
  reply[0] = '\0';
  Chooser state{};
  filePromptParse(chooser, &state.parts);
  state.npatterns = filePromptFilter(&state.parts, state.patterns);
  if (state.npatterns < 0) {
    msgError(FILEP_MSG_BAD_FILTER);
    keyCurrent = K_ESC;
    return 0;
  }
  // Several patterns, or none (every file), show the names whole.
  if (state.npatterns != 1) state.parts.showExt = 1;
  strCopyN(state.prompt, state.parts.folder ? msgGetText(FILEP_MSG_FOLDER_PROMPT, nullptr) : state.parts.prompt,
           FILEP_TEXT_MAX);
  if (folder && *folder) {
    strCopyN(state.start, folder, FILE_DIR_MAX - 1);
    fpEndWithSlash(state.start, FILE_DIR_MAX);
  } else {
    filePromptFolder(state.start, FILE_DIR_MAX);
  }
  fpSlashes(state.start);
  std::strcpy(state.folder, state.start);
  Chooser* outer = fp;
  fp = &state;

  std::string buttons = msgGetText(FP_MSG_BUTTONS, nullptr);
  buttons += ' ';
  buttons += msgGetText(state.parts.folder ? FP_MSG_FOLDER_BUTTONS : FP_MSG_FILE_BUTTONS, nullptr);
  if (state.parts.marking) buttons += std::string(" ") + msgGetText(FP_MSG_MARK_BUTTON, nullptr);
  BtnRow* row = mbtnBarNew(buttons.c_str(), nullptr, uiMenuRow(), uiColour(ROLE_INV_STANDARD), nullptr);
  if (row) mbtnBarPush(row);
  uiUp.cursorPush(1);
  uiUp.speak(state.prompt, 1);

  int chosen = 0;
  fpBuild();
  state.current = fpFirstEntry();
  while (!chosen) {
    fpEdit();
    FpAction act = state.action;
    if (act == FP_CANCEL || act == FP_NONE) break;
    if (act == FP_SEARCH) {
      fpSearch();
      continue;
    }
    if (act == FP_FILTER) {
      fpFilter();
      state.current = fpFirstEntry();
      continue;
    }
    int hasEntry = state.current >= 0 && state.current < static_cast<int>(state.entries.size());
    const FpEntry* entry = hasEntry ? &state.entries[static_cast<size_t>(state.current)] : nullptr;
    char name[FILE_PATH_MAX];
    int typed = 0;
    if (act == FP_TAKE && (!entry || !entry->folder)) {
      // F10 on a file is Enter on it with nothing typed.
      if (!entry) {
        noiseError();
        continue;
      }
      state.typed[0] = '\0';
    }
    if (act == FP_TAKE && entry->folder) {
      strCopyN(name, entry->name.c_str(), FILE_PATH_MAX - 1);
      typed = state.parts.folder;  // a folder taken is the result
    } else if (state.typed[0]) {
      strCopyN(name, state.typed, FILE_PATH_MAX - 1);
      typed = 1;
    } else if (entry && state.parts.noFile && state.current == 0) {
      chosen = fpResult(reply, maxLen, "[]");
      continue;
    } else if (entry && !entry->folder) {
      // A highlighted file is taken as it is.
      chosen = fpResult(reply, maxLen, fpEntryResult());
      continue;
    } else if (entry) {
      strCopyN(name, entry->name.c_str(), FILE_PATH_MAX - 1);
    } else {
      noiseError();
      continue;
    }
    fpSlashes(name);
    strSqueeze(name);
    if (!std::strpbrk(name, "*?") && name[0]) {
      // Taken as a folder first.
      char path[FILE_PATH_MAX];
      size_t n = std::strlen(name);
      int ok = 1;
      int here = std::strcmp(name, "./") == 0 || std::strcmp(name, ".") == 0;
      if (here) {
        std::strcpy(path, state.folder);
      } else if (std::strcmp(name, "../") == 0 || std::strcmp(name, "..") == 0) {
        std::strcpy(path, state.folder);
        fpUp(path);
      } else {
        ok = std::snprintf(path, sizeof path, "%s%s%s", name[0] == '/' ? "" : state.folder, name,
                           name[n - 1] == '/' ? "" : "/") < static_cast<int>(sizeof path);
      }
      if (ok && fileIsDir(path)) {
        std::strcpy(state.folder, path);
        state.typed[0] = '\0';
        // In a folder prompt a typed folder, and the folder itself, are the answer.
        if (state.parts.folder && (typed || here) && act != FP_ENTER_FOLDER) {
          chosen = fpResult(reply, maxLen, path);
          if (!chosen) std::strcpy(state.folder, path);
          continue;
        }
        fpBuild();
        state.current = fpFirstEntry();
        continue;
      }
      if (!typed) continue;  // an entry that is no folder any more
      if (n > 1 && name[n - 1] == '/') name[n - 1] = '\0';
    }
    if (!typed) continue;
    std::string result = fpTypedResult(name);
    if (result.empty()) continue;
    chosen = fpResult(reply, maxLen, result);
    if (chosen) state.typed[0] = '\0';
  }

  // The caller reads the last key: Escape means cancelled, Enter chosen.
  if (!chosen) reply[0] = '\0';
  keyCurrent = chosen ? static_cast<int>(K_ENTER) : static_cast<int>(K_ESC);
  if (row) {
    mbtnBarPop();
    mbtnBarFree(row);
  }
  uiUp.cursorPop();
  int attr = uiColour(ROLE_STANDARD);
  scrPutStringEol("", attr, uiMessageRow(), 1);
  scrPutStringEol("", attr, uiPromptRow(), 1);
  scrPutStringEol("", attr, ScreenLayout[LAY_LAST_ROW], 1);
  msgDescLineClear();
  fp = outer;
  if (superRefreshHook) superRefreshHook();  // the module repaints what the chooser covered
  return chosen;
}

int fileChooserFunction(const char* prompt, const char* extensions, int noFile, int showExt, int marking, int folder) {
  std::string request;
  if (noFile) request += '$';
  if (showExt) request += '%';
  if (marking) request += '^';
  if (folder) request += '<';
  request += extensions ? extensions : "";
  request += ':';
  request += prompt ? prompt : "";
  return filePrompt(request.c_str(), FILEP_TEXT_MAX + 1);
}
