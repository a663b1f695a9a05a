// The server and server-file pickers. A search asks the kit until the search
// time has passed (pausing after an empty answer) or the kit says it is done.
// Each folder request logs on through a temporary kit handle closed at once;
// the server's answers are read within their length, and lists longer than
// their tables are cut with a notice.
#include "db/commands/dbsrvpick.h"

#include <cstdio>
#include <cstring>
#include <string.h>  // explicit_bzero

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "db/commands/dbkeys.h"
#include "db/commands/dbparams.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"

char dbServerChoice[DB_SERVER_TEXT];
char dbServerUser[DB_SERVER_TEXT];
char dbServerPassword[DB_SERVER_TEXT];

namespace {

enum : int {
  SK_BLANK = 32, SK_F5 = 319, SK_F10 = 324, SK_BACKSPACE = 744, SK_ENTER = 749, SK_ESC = 763,
  SPM_PROMPT = 1453, SPM_BUTTONS = 1461, SPM_FILE_BUTTONS = 1462, SPM_TYPE_BUTTONS = 1463,
  SPM_FOLDER = 32872, SPM_PATTERN = 32878, SPM_LIST_CUT = 2371,
  SP_LIST_ROWS = 12, SP_PATTERN_MAX = 65, SP_NAME_MAX = 255,
  SP_LISTING_START = 512, SP_LISTING_MAX = 1 << 20,  // a larger listing is not asked for
  SP_SEARCH_PAUSE_MS = 50,
  SP_HELP_SERVER = 3632, SP_HELP_FILE = 3633,  // help contexts of the two pickers
};
const char kBlankEntry[] = "[blank]";

std::vector<std::string> spServers;  // the server list of the last search
BtnRow* spButtons;                   // the button row while it is on the stack
int spButtonsMsg;                    // the message it was built from
int spRepeat;                        // the step asked for another round
int spEntryCol;                      // where the edit starts on the message row
char spText[DB_SERVER_TEXT];         // the choice or name being edited

// The file picker's state.
struct SpFiles {
  std::string folder;   // empty: the server's default
  std::string pattern;  // "*." and the extension
  std::string title;
  std::vector<std::string> entries;
  int buttonsMsg = SPM_TYPE_BUTTONS;
};
SpFiles spF;

int spMessageRow() { return ScreenLayout[LAY_MSG_ROW]; }

void spButtonsDrop() {
  if (!spButtons) return;
  mbtnBarPop();
  mbtnBarFree(spButtons);
  spButtons = nullptr;
}

// The button row of msg on the prompt row: pushed once, redrawn after.
void spButtonsShow(int msg) {
  if (spButtons && spButtonsMsg == msg) {
    mbtnBarRedraw();
    return;
  }
  spButtonsDrop();
  spButtons = mbtnBarNewMsg(msg, 0, ScreenLayout[LAY_PROMPT_ROW], uiColour(ROLE_INV_STANDARD), nullptr);
  if (spButtons) {
    mbtnBarPush(spButtons);
    spButtonsMsg = msg;
  }
}

// Clears the message and prompt rows, shows the buttons and the prompt text.
void spPromptShow(int buttonsMsg, const char* text) {
  scrClearRows(spMessageRow(), spMessageRow());
  scrClearRows(ScreenLayout[LAY_PROMPT_ROW], ScreenLayout[LAY_PROMPT_ROW]);
  spButtonsShow(buttonsMsg);
  spEntryCol = msgInfof("%s", text);
  if (spEntryCol < 1) spEntryCol = static_cast<int>(std::strlen(text)) + 2;
}

void spFinish() {
  scrClearRows(ScreenLayout[LAY_MENU_ROW], ScreenLayout[LAY_MENU_ROW]);
  scrClearRows(ScreenLayout[LAY_PROMPT_ROW], ScreenLayout[LAY_PROMPT_ROW]);
  scrClearRows(spMessageRow(), spMessageRow());
  dbStatusPaint();
  spButtonsDrop();
}

// The edit ends on every key that is not part of a name: a blank, Enter,
// Escape, F10 and the other special keys.
int spFilter(EdField*) {
  const int k = static_cast<int>(keyCurrent);
  if (k == SK_BACKSPACE || (k > SK_BLANK && k < 256 && k != 127)) return 3;
  return 4;
}

// Edits spText at col of the message row; the key that ended the edit.
int spEdit(int col) {
  strCopyN(edSharedText, spText, SP_NAME_MAX);
  edLineScratch(spMessageRow(), col, SP_NAME_MAX, spFilter);
  strCopyN(spText, edSharedText, SP_NAME_MAX);
  return static_cast<int>(keyCurrent);
}

// What the list does after a step's key: 1 it acts on the key, 0 it ends.
int spAfterKey(int k) {
  if (k == SK_ESC) {
    spText[0] = '\0';
    return 1;
  }
  if (k == SK_ENTER || k == SK_F10 || k == SK_BLANK) {
    if (spText[0]) return 0;  // the typed name is the choice
    keyCurrent = SK_ENTER;    // the list's entry is
    return 1;
  }
  // Other keys move in the list while nothing is typed.
  return spText[0] ? 0 : 1;
}

// "name|address|..." becomes "name@address".
std::string spAnswerEntry(const char* answer) {
  std::string s(answer);
  size_t bar = s.find('|');
  if (bar != std::string::npos) {
    s[bar] = '@';
    size_t end = s.find('|', bar + 1);
    if (end != std::string::npos) s.resize(end);
  }
  return s;
}

void spSearch() {
  spServers.assign(1, kBlankEntry);
  const uint64_t start = sysClock.monoMs();
  const uint64_t limit = dbServerSeconds > 0 ? static_cast<uint64_t>(dbServerSeconds) * 1000u : 0u;
  char answer[DB_SERVER_ANSWER + 1];
  int cut = 0;
  do {
    answer[0] = '\0';
    const int complete = dbKit.serverSearch(dbServerPort, answer, DB_SERVER_ANSWER);
    answer[DB_SERVER_ANSWER] = '\0';
    const std::string entry = spAnswerEntry(answer);
    int listed = entry.empty();
    for (const std::string& s : spServers) listed = listed || s == entry;
    if (!listed) {
      if (spServers.size() < DB_SERVER_LIST_MAX) spServers.push_back(entry);
      else cut = 1;
    }
    if (complete) break;
    if (entry.empty()) sysClock.sleepMs(SP_SEARCH_PAUSE_MS);
  } while (sysClock.monoMs() - start < limit);
  if (cut) dbUp.message(SPM_LIST_CUT, DB_MSG_ERROR, nullptr);
}

// The server picker's step: the list goes on with keyCurrent (1) or ends (0).
int spServerStep() {
  const int k = spEdit(spEntryCol);
  if (k == SK_F5) {
    spSearch();
    spRepeat = 1;
    spButtonsShow(SPM_BUTTONS);
    spText[0] = '\0';
    keyCurrent = SK_ESC;
    return 0;
  }
  return spAfterKey(k);
}

// Runs the list prompter over the lower rows of the work area with step as
// its key source; a chosen entry is copied into spText when none was typed.
void spListRun(std::vector<std::string>& list, const char* title, ListKeySource step, int firstChoosable) {
  std::vector<char*> entries;
  for (std::string& s : list) entries.push_back(s.data());
  const int bottom = ScreenLayout[LAY_LAST_ROW];
  int top = bottom - SP_LIST_ROWS + 1;
  if (top < ScreenLayout[LAY_FIRST_ROW]) top = ScreenLayout[LAY_FIRST_ROW];
  promptListEx(entries.data(), 0, uiColour(ROLE_PLEASING), top, ScreenLayout[LAY_FIRST_COL], bottom,
               ScreenLayout[LAY_LAST_COL], step, static_cast<int>(entries.size()), title, 0, 0, nullptr, 0);
  const int cur = promptListCurrent;
  if (!spText[0] && !spRepeat && keyCurrent != SK_ESC && cur >= firstChoosable &&
      cur < static_cast<int>(list.size()))
    strCopyN(spText, list[static_cast<size_t>(cur)].c_str(), SP_NAME_MAX);
}

// ---- The file picker

// A temporary handle logged on to the chosen server; null when it cannot be.
DbHandle* spLogon() {
  DbHandle* h = dbHandleCreate("", DB_STORE_KIT, 1);
  if (!h) return nullptr;
  DbFileState* fs = h->fileState;
  strCopyN(fs->serverName, dbServerChoice, sizeof fs->serverName - 1);
  strCopyN(fs->userName, dbServerUser, sizeof fs->userName - 1);
  strCopyN(fs->password, dbServerPassword, sizeof fs->password - 1);
  fs->logonQuiet = 1;
  fs->onServer = 1;
  const int r = fcFilesOpen(fs, 0);
  if (r == 0) {
    // The log-on prompts may have changed them: the next request uses them.
    strCopyN(dbServerUser, fs->userName, DB_SERVER_TEXT - 1);
    strCopyN(dbServerPassword, fs->password, DB_SERVER_TEXT - 1);
  }
  std::memset(fs->password, 0, sizeof fs->password);
  if (r != 0) {
    fcFilesClose(fs);
    dbHandleClose(h);
    memFree(&h);
    return nullptr;
  }
  return h;
}

void spLogoff(DbHandle* h) {
  fcFilesClose(h->fileState);
  dbHandleClose(h);
  memFree(&h);
}

// The session of h when its server answers the listing question.
void* spListingSession(DbHandle* h) {
  void* s = fcSession(h->fileState);
  return s && dbKit.serverDir(s, DB_KIT_DIR_QUESTION, nullptr, 0) == DB_KIT_LISTING ? s : nullptr;
}

void spListFolder() {
  spF.entries.clear();
  spF.buttonsMsg = SPM_TYPE_BUTTONS;
  DbHandle* h = spLogon();
  if (!h) return;
  if (void* s = spListingSession(h)) {
    spF.buttonsMsg = SPM_FILE_BUTTONS;
    std::string request = spF.pattern;
    request += DB_KIT_DIR_LIST;
    request += spF.folder;
    std::vector<char> buf(SP_LISTING_START);
    int r = 0;
    for (int round = 0; round < 4; ++round) {
      r = dbKit.serverDir(s, request.c_str(), buf.data(), static_cast<int>(buf.size()));
      // A nonzero answer larger than the buffer is the size the listing needs.
      if (r <= static_cast<int>(buf.size()) || r > SP_LISTING_MAX) break;
      buf.assign(static_cast<size_t>(r), '\0');
    }
    if (r == 0) {
      std::string folder;
      if (dbServerListingRead(buf.data(), static_cast<int>(buf.size()), &folder, &spF.entries))
        dbUp.message(SPM_LIST_CUT, DB_MSG_ERROR, nullptr);
      if (!folder.empty()) spF.folder = folder;
    }
  }
  spLogoff(h);
}

int spIsFolder(const std::string& path) {
  DbHandle* h = spLogon();
  if (!h) return 0;
  int folder = 0;
  if (void* s = spListingSession(h)) {
    std::string request(1, DB_KIT_DIR_CHECK);
    request += path;
    folder = dbKit.serverDir(s, request.c_str(), nullptr, 0) == 0;
  }
  spLogoff(h);
  return folder;
}

// The file picker's step: the folder before the name on the message row; F5
// asks for another pattern while the server lists folders.
int spNameStep() {
  std::string label = msgGetText(SPM_FOLDER, nullptr);
  label += ' ';
  label += spF.folder;
  scrPutStringEol(label.c_str(), uiColour(ROLE_STANDARD), spMessageRow(), 1);
  const int k = spEdit(static_cast<int>(label.size()) + 2);
  if (k == SK_F5 && spF.buttonsMsg == SPM_FILE_BUTTONS) {
    if (edLineEnter(msgGetText(SPM_PATTERN, nullptr), spF.pattern.c_str(), SP_PATTERN_MAX) && edSharedText[0])
      spF.pattern = edSharedText;
    spRepeat = 1;
    spText[0] = '\0';
    keyCurrent = SK_ESC;
    return 0;
  }
  return spAfterKey(k);
}

bool spHasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

const std::vector<std::string>& dbServerList() { return spServers; }

int dbServerListingRead(const char* buf, int size, std::string* folder, std::vector<std::string>* entries) {
  int cut = 0;
  int named = 0;
  int at = 0;
  while (buf && at < size) {
    const void* end = std::memchr(buf + at, 0, static_cast<size_t>(size - at));
    if (!end) break;  // not ended within the answer
    const int len = static_cast<int>(static_cast<const char*>(end) - (buf + at));
    if (len == 0) break;  // the empty entry ends the listing
    if (buf[at] == DB_KIT_DIR_LIST) {
      if (!named && folder) *folder = std::string(buf + at + 1, static_cast<size_t>(len - 1));
      named = 1;
    } else if (entries->size() < DB_SERVER_FILES_MAX) {
      entries->emplace_back(buf + at, static_cast<size_t>(len));
    } else {
      cut = 1;
    }
    at += len + 1;
  }
  return cut;
}

int dbServerNameResolve(std::string* name, std::string* folder, int (*isFolder)(const std::string& path)) {
  if (spHasWildcard(*name)) return 0;
  if (!folder->empty() && folder->back() != '/') *folder += '/';
  if (*name == "." || *name == "./") return 2;
  if (*name == ".." || *name == "../") {
    if (folder->empty() || *folder == "/") return 2;
    const size_t slash = folder->find_last_of('/', folder->size() - 2);
    *folder = slash == std::string::npos ? std::string("/") : folder->substr(0, slash + 1);
    return 1;
  }
  std::string path = (*name)[0] == '/' ? *name : (folder->empty() ? "/" : *folder) + *name;
  if (isFolder && isFolder(path)) {
    if (path.back() != '/') path += '/';
    *folder = path;
    return 1;
  }
  *name = path;
  return 0;
}

void dbServerPick() {
  const uint16_t savedHelp = helpContext;
  helpContext = SP_HELP_SERVER;
  spText[0] = '\0';
  spRepeat = 0;
  const std::string prompt = msgGetText(SPM_PROMPT, nullptr);
  spPromptShow(SPM_BUTTONS, prompt.c_str());
  do {
    spRepeat = 0;
    if (!spServers.empty()) spListRun(spServers, prompt.c_str(), spServerStep, 1);
    else spServerStep();
    if (spRepeat) spPromptShow(SPM_BUTTONS, prompt.c_str());
  } while (spRepeat);
  const int escaped = keyCurrent == SK_ESC;
  spFinish();
  strCopyN(dbServerChoice, spText, DB_SERVER_TEXT - 1);
  strCopyBounded(superReplyText(), SUPER_REPLY_SIZE, dbServerChoice);
  keyCurrent = escaped ? SK_ESC : SK_ENTER;
  helpContext = savedHelp;
}

void dbServerFilePick(const char* extTitle) {
  const uint16_t savedHelp = helpContext;
  helpContext = SP_HELP_FILE;
  const char* a = extTitle ? extTitle : "";
  if (*a == '$') ++a;
  const char* colon = std::strchr(a, ':');
  spF = SpFiles{};
  spF.pattern = "*." + (colon ? std::string(a, colon) : std::string(a));
  spF.title = colon ? colon + 1 : "";
  std::string name;
  int escaped = 0;
  for (;;) {
    spListFolder();
    spPromptShow(spF.buttonsMsg, spF.title.c_str());
    spRepeat = 0;
    spText[0] = '\0';
    if (!spF.entries.empty()) spListRun(spF.entries, spF.title.c_str(), spNameStep, 0);
    else spNameStep();
    if (spRepeat) continue;
    escaped = keyCurrent == SK_ESC;
    name = spText;
    if (name.empty() || dbServerNameResolve(&name, &spF.folder, spIsFolder) == 0) break;
  }
  spFinish();
  if (escaped || name.empty()) name.clear();
  if (!strCopyBounded(superReplyText(), SUPER_REPLY_SIZE, name.c_str())) name.clear();
  if (name.empty()) superReplyText()[0] = '\0';
  keyCurrent = name.empty() ? SK_ESC : SK_ENTER;
  helpContext = savedHelp;
}

void dbServerFilePickLogon(const char* extTitle, const char* user, const char* password) {
  if (!user || !password) {
    dbServerFilePick(extTitle);
    return;
  }
  // The command carries its password on: the picker keeps none of it, and
  // the log-on held before (a procedure's, for its later picks) comes back.
  char heldUser[DB_SERVER_TEXT], heldPassword[DB_SERVER_TEXT];
  std::memcpy(heldUser, dbServerUser, sizeof heldUser);
  std::memcpy(heldPassword, dbServerPassword, sizeof heldPassword);
  strCopyN(dbServerUser, user, DB_SERVER_TEXT - 1);
  strCopyN(dbServerPassword, password, DB_SERVER_TEXT - 1);
  dbServerFilePick(extTitle);
  std::memcpy(dbServerUser, heldUser, sizeof heldUser);
  std::memcpy(dbServerPassword, heldPassword, sizeof heldPassword);
  explicit_bzero(heldPassword, sizeof heldPassword);  // a copy on the stack: not left behind
}
