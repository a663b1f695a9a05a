// The command menu line: each level of the current command-word table is a
// menu line of its visible words (or a prompt for its parameter); the chosen
// words and answers build cmdLineBuffer, and Escape goes back one level,
// cutting the line back to its length there. Node reads are bounded by the
// table's arrays; a damaged link ends the walk instead of reading past them.
// Every parameter's answer passes through the shared reply buffer.
#include "supervisor/loop/cmdmenu.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/keys/macro.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/update.h"

CmdMenuLevel cmdMenuLevels[CMDM_LEVELS];
int cmdMenuLevel;
int cmdMenuItem;
int16_t cmdPromptQuiet;
int16_t cmdMenuEscaped;

namespace {
int cmdmZero() { return 0; }
uint16_t cmdmNoMask() { return 0; }
const char* cmdmUnknownWord(int) { return "?"; }
const char* cmdmNoText() { return ""; }
void cmdmNoPicker() {
  noiseError();
  keyCurrent = 763;
}
void cmdmNoFilePicker(const char*, const char*, const char*) { cmdmNoPicker(); }
constexpr CmdMenuUpcalls cmdmDefaults = {cmdmZero, cmdmZero, cmdmNoMask, cmdmUnknownWord, cmdmNoText,
                                         cmdmNoPicker, cmdmNoPicker, cmdmNoFilePicker};
}  // namespace

CmdMenuUpcalls cmdMenuUp = cmdmDefaults;
void cmdMenuUpcallsReset() { cmdMenuUp = cmdmDefaults; }

// Flags of one call.
static struct {
  int takeDefault;
  int firstMenu;
  int escapes;
  int keyProcs;
  int result;
  int endKey;  // the key that ended the last menu line
  int keepMessage;  // the last command's message stands on the message row
} cm;

enum : uint8_t { N_KEYWORD = 0x80, N_HIDDEN = 0x40, N_EMIT = 0x20, N_TERMINAL = 0x10, N_HINT = 0x08,
                 N_OPTIONAL = 0x04, N_ADDED = 0x02, N_CURRENT = 0x01 };
// Parameter kinds; KIND_SECRET is a quoted text that is a password: asked in a
// masked field with key recording off, and a line that carries one is kept out
// of the history and the recorder (cmdLineSecret).
enum { KIND_QUOTED = 2, KIND_FILE = 6, KIND_NONE = 7, KIND_SECRET = 8,
       CM_ENTER = 749, CM_ESC = 763, CM_BS = 744, NO_KEY = 0xFFFF };
static int cmdmQuotedKind(int kind) { return kind == KIND_QUOTED || kind == KIND_FILE || kind == KIND_SECRET; }

// Where a password sits in cmdLineBuffer ([from, to), -1 none): the prompt row
// shows asterisks there.
static int cmdmSecretFrom = -1, cmdmSecretTo = -1;

// The answer given at each level of this call's walk, quotes taken off: a
// server-file picker logs on with the user and password answered just
// before it. Wiped when the call ends (one of them may be a password).
static char cmdmAnswers[CMDM_LEVELS][SUPER_LINE];

static void cmdmAnswerKeep(int level, const char* answer, int typedQuoted) {
  if (level < 0 || level >= CMDM_LEVELS) return;
  char* out = cmdmAnswers[level];
  size_t n = std::strlen(answer);
  if (typedQuoted && n >= 2 && answer[0] == '"' && answer[n - 1] == '"') {
    // A typed text keeps its quotes and doubles those inside.
    size_t o = 0;
    for (size_t i = 1; i + 1 < n && o + 1 < SUPER_LINE; ++i) {
      if (answer[i] == '"' && answer[i + 1] == '"' && i + 2 < n) ++i;
      out[o++] = answer[i];
    }
    out[o] = '\0';
    return;
  }
  strCopyN(out, answer, SUPER_LINE - 1);
}

static void cmdmAnswersWipe() { std::memset(cmdmAnswers, 0, sizeof cmdmAnswers); }

// The command line on the prompt row, a password masked.
static void cmdmEcho() {
  if (!cmdLineSecret || cmdmSecretFrom < 0) {
    msgPromptLine(cmdLineBuffer);
    return;
  }
  char shown[SUPER_LINE];
  std::memcpy(shown, cmdLineBuffer, sizeof shown);
  shown[SUPER_LINE - 1] = '\0';
  for (int i = cmdmSecretFrom; i < cmdmSecretTo && i < SUPER_LINE - 1 && shown[i]; ++i) shown[i] = '*';
  msgPromptLine(shown);
}

// Cuts the command line back to len characters (Escape to an earlier level);
// a password cut off goes with it.
static void cmdmCutLine(int len) {
  if (len < 0 || len >= SUPER_LINE) return;
  if (cmdmSecretFrom >= len) {
    std::memset(cmdLineBuffer + len, 0, SUPER_LINE - len);
    cmdmSecretFrom = cmdmSecretTo = -1;
    cmdLineSecret = 0;
  }
  cmdLineBuffer[len] = '\0';
}

// ---------------------------------------------------------------------------
// Node fields: 8 bytes each, {description offset 16, length 8, flags 8,
// link 16, word field 16}, little-endian.

int cmdmNodeCount(const MenuTable* t) {
  if (!t || !t->array[MENU_ITEMS]) return 0;
  uint32_t n = t->arraySize[MENU_ITEMS] / 8;
  return static_cast<int>(n < t->head[5] ? n : t->head[5]);
}
static const uint8_t* cmdmNode(const MenuTable* t, int n) {
  return n >= 0 && n < cmdmNodeCount(t) ? t->array[MENU_ITEMS] + 8 * n : nullptr;
}
uint8_t cmdmFlags(const MenuTable* t, int n) {
  const uint8_t* p = cmdmNode(t, n);
  return p ? p[3] : 0;
}
uint16_t cmdmLink(const MenuTable* t, int n) {
  const uint8_t* p = cmdmNode(t, n);
  return p ? static_cast<uint16_t>(memGetShort(p + 4)) : 0;
}
uint16_t cmdmWordField(const MenuTable* t, int n) {
  const uint8_t* p = cmdmNode(t, n);
  return p ? static_cast<uint16_t>(memGetShort(p + 6)) : 0;
}
static void cmdmSetFlags(const MenuTable* t, int n, uint8_t flags) {
  if (cmdmNode(t, n)) t->array[MENU_ITEMS][8 * n + 3] = flags;
}

// Text number i of a pool through its 16-bit offsets; "" when out of range.
static const char* cmdmPoolText(const MenuTable* t, int offs, int pool, uint32_t count, unsigned i) {
  if (!t->array[offs] || !t->array[pool] || i >= count || 2 * (i + 1) > t->arraySize[offs]) return "";
  uint16_t at = static_cast<uint16_t>(memGetShort(t->array[offs] + 2 * i));
  if (at >= t->arraySize[pool]) return "";
  // Each array block is one byte longer than its size and zeroed: the text ends.
  return reinterpret_cast<const char*>(t->array[pool] + at);
}
const char* cmdmWord(const MenuTable* t, int n) {
  return t ? cmdmPoolText(t, MENU_WORD_OFFSETS, MENU_WORD_POOL, t->head[0], cmdmWordField(t, n) & 0x1FF) : "";
}
const char* cmdmPrompt(const MenuTable* t, int n) {
  return t ? cmdmPoolText(t, MENU_ARRAY_B, MENU_POOL_B, t->head[2], cmdmWordField(t, n) & 0xFF) : "";
}
static int cmdmKind(const MenuTable* t, int n) { return cmdmLink(t, n) >> 12; }

int cmdmLevelSize(const MenuTable* t, int n) {
  uint8_t f = cmdmFlags(t, n);
  int size = 1;
  if ((f & N_KEYWORD) || (!(f & N_EMIT) && cmdmKind(t, n) == KIND_NONE)) size = cmdmWordField(t, n) >> 9;
  if (size < 1) size = 1;
  int room = cmdmNodeCount(t) - n;
  return size < room ? size : (room > 0 ? room : 0);
}

// An added-word node's slot (the first byte of its word) when the active
// module has a word there, else 0.
static int cmdmAddedSlot(const MenuTable* t, int n) {
  int slot = static_cast<uint8_t>(cmdmWord(t, n)[0]);
  if (slot < 1 || slot > 16) return 0;
  return cmdMenuUp.addedMask() & (1u << (16 - slot)) ? slot : 0;
}

const char* cmdmItemWord(const MenuTable* t, int n) {
  uint8_t f = cmdmFlags(t, n);
  if (!(f & N_KEYWORD) || (f & N_HIDDEN)) return nullptr;
  if (!(f & N_ADDED)) return cmdmWord(t, n);
  int slot = cmdmAddedSlot(t, n);
  if (!slot) return nullptr;
  const char* w = cmdMenuUp.addedWord(slot);
  return w && *w ? w : "?";
}

// The words a menu line offers: keyword nodes not hidden, added words only
// where the module has one.
static bool cmdmVisible(const MenuTable* t, int n) { return cmdmItemWord(t, n) != nullptr; }

// ---------------------------------------------------------------------------
// The command line

int cmdLineAppend(const char* text, int quote, int quiet) {
  if (!text) text = "";
  size_t len = std::strlen(cmdLineBuffer);
  char add[SUPER_LINE * 2 + 4];
  size_t n = 0;
  if (len > 0 && (quote || *text)) add[n++] = ' ';
  if (quote) add[n++] = '"';
  for (const char* p = text; *p && n < sizeof add - 3; ++p) {
    if (quote && *p == '"') add[n++] = '"';
    add[n++] = *p;
  }
  if (quote) add[n++] = '"';
  add[n] = '\0';
  if (!strCopyBounded(cmdLineBuffer + len, SUPER_LINE - len, add)) {
    msgError(CMDM_MSG_TOO_LONG);
    return 0;
  }
  int interactive = cmdMenuUp.menuDisplay() || !macPlaying();
  if (!quiet && !cmdPromptQuiet && interactive && (superModule != 0 || !cmdMenuActive)) cmdmEcho();
  return 1;
}

// ---------------------------------------------------------------------------
// Selection

int cmdMenuIndex(int visibleIndex) {
  const CmdMenuLevel& L = cmdMenuLevels[cmdMenuLevel];
  int seen = 0;
  for (int i = 0; i < L.count; ++i) {
    int n = L.first + i;
    if (!cmdmVisible(ovTable, n)) continue;
    if (seen++ == visibleIndex) return n;
  }
  return -1;
}

// The description of the highlighted item: an added word's comes from the
// added-word list when it is selected; a node's own is a record after the
// table's arrays, {u16 help number, text, 0}, read once per reference.
static struct {
  char added[SUPER_LINE];     // the added word's description
  const MenuTable* table;     // the reference loaded below
  uint32_t pos;
  int length;                 // -1 none loaded
  int help;
  char text[SUPER_LINE];
} cmdmDesc = {{0}, nullptr, 0, -1, 0, {0}};

void cmdMenuSelect(int visibleIndex) {
  int n = cmdMenuIndex(visibleIndex);
  if (n < 0) return;
  const CmdMenuLevel& L = cmdMenuLevels[cmdMenuLevel];
  for (int i = 0; i < L.count; ++i) {
    int m = L.first + i;
    cmdmSetFlags(ovTable, m, static_cast<uint8_t>(cmdmFlags(ovTable, m) & ~N_CURRENT));
  }
  cmdmSetFlags(ovTable, n, static_cast<uint8_t>(cmdmFlags(ovTable, n) | N_CURRENT));
  cmdMenuItem = n;
  if (cmdmFlags(ovTable, n) & N_ADDED) {
    int slot = cmdmAddedSlot(ovTable, n);
    if (slot) cmdMenuUp.addedWord(slot);
    const char* d = slot ? cmdMenuUp.addedDescription() : "";
    strCopyN(cmdmDesc.added, d ? d : "", SUPER_LINE - 1);
  }
  msgDescLineDraw();
}

// Reads the description record of a reference into cmdmDesc; 0 when it
// cannot be read (then there is no reference).
static int cmdmDescRead(const MenuTable* t, uint32_t pos, int length) {
  if (cmdmDesc.table == t && cmdmDesc.pos == pos && cmdmDesc.length == length && !ovDescStale) return 1;
  cmdmDesc.length = -1;
  ovDescStale = 0;
  FILE* f = t->overlay ? t->overlay->file : nullptr;
  uint8_t rec[SUPER_LINE + 3];
  size_t want = static_cast<size_t>(length) + 3;
  if (!f || std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(rec, 1, want, f) != want) return 0;
  cmdmDesc.help = static_cast<uint16_t>(memGetShort(rec));
  txtExpand(cmdmDesc.text, sizeof cmdmDesc.text, reinterpret_cast<const char*>(rec + 2), length);
  cmdmDesc.table = t;
  cmdmDesc.pos = pos;
  cmdmDesc.length = length;
  return 1;
}

int cmdMenuDescription(char* text, int cap, int* help) {
  if (!cmdMenuActive || !ovTable || cap <= 0) return 0;
  const MenuTable* t = ovTable;
  int n = cmdMenuItem;
  *help = 0;
  text[0] = '\0';
  if (cmdmFlags(t, n) & N_ADDED) {
    strCopyN(text, cmdmDesc.added, cap - 1);
    return 1;
  }
  const uint8_t* node = cmdmNode(t, n);
  unsigned off = node ? static_cast<uint16_t>(memGetShort(node)) : 0;
  int length = node ? node[2] : 0;
  if (off == 0 && cmdMenuLevel > 0) {
    // An item without a description of its own shows its parent's.
    const uint8_t* parent = cmdmNode(t, cmdMenuLevels[cmdMenuLevel - 1].chosen);
    off = parent ? static_cast<uint16_t>(memGetShort(parent)) : 0;
    length = parent ? parent[2] : 0;
  }
  if (off == 0 || !cmdmDescRead(t, t->endPos + off, length)) return 1;
  strCopyN(text, cmdmDesc.text, cap - 1);
  *help = cmdmDesc.help;
  return 1;
}

// ---------------------------------------------------------------------------
// Keys

int cmdMenuKeys() {
  for (;;) {
    const int16_t waiting = superMenuWaiting;
    superMenuWaiting = 1;
    int k = keyGet();
    superMenuWaiting = waiting;
    if (k < 256 && chrClassTable && (chrClassTable[k] & 0x606)) return 1;
    if (k < 256 && !chrClassTable && ((k >= '0' && k <= '9') || ((k | 32) >= 'a' && (k | 32) <= 'z'))) return 1;
    switch (k) {
      case ' ': case '+': case '-': case CM_BS: case CM_ENTER: return 1;
      case CMDM_KEY_LEAVE: case CMDM_KEY_RESTART: cm.endKey = k; return 0;
      case CMDM_KEY_DEFAULT:
        cm.takeDefault = 1;
        keyCurrent = CM_ENTER;
        return 1;
      case CM_ESC:
        ++cm.escapes;
        cm.endKey = k;
        return 0;
      case 328: case 336:  // up and down move the highlight of the main menu's boxes
        if (superModule == 0) return 1;
        break;
      case 331: case 333:
        // Left and right move it along a module's own menu line; a designer
        // that pushed its menu keeps them for the cursor on its screen.
        if (superModule != 0 && ovTableIsBase) return 1;
        break;
      default: break;
    }
    if (keyBindRun(k)) {
      ++cm.keyProcs;
      cm.endKey = k;
      return 0;
    }
    int r = moduleHooks.commandKeys ? moduleHooks.commandKeys(k) : 6;
    cm.result = r;
    if (r == 5) return 1;
    if (r == 6) {
      if (!superViewMoved) msgDescLineDraw();
      superViewMoved = 0;
      keyCurrent = NO_KEY;  // nothing for the menu line to act on
      return 1;
    }
    cm.endKey = k;
    return 0;
  }
}

int cmdPromptKeys() {
  if (keyCurrent == CMDM_KEY_DEFAULT) {
    cm.takeDefault = 1;
    keyCurrent = CM_ENTER;
    return 4;  // accept as Enter does
  }
  return 3;
}

// ---------------------------------------------------------------------------
// The walk

static void cmdmCloseBoxes() {
  for (int i = 0; i < PULL_LEVELS && menuPull.depth > 0; ++i) menuPullDown(MENU_CLOSE_TOP, 0, 0, 0, nullptr, nullptr, 0);
}

// Builds the item line of the current level; the visible count, the current
// item's visible index in *current.
static int cmdmItemLine(char* line, size_t cap, int* current) {
  const CmdMenuLevel& L = cmdMenuLevels[cmdMenuLevel];
  size_t len = 0;
  int visible = 0;
  *current = 0;
  line[0] = '\0';
  for (int i = 0; i < L.count; ++i) {
    int n = L.first + i;
    if (!cmdmVisible(ovTable, n)) continue;
    const char* w = cmdmItemWord(ovTable, n);
    size_t wl = std::strlen(w);
    if (len + wl + 2 > cap) break;  // the menu line's own limits refuse more
    if (cmdmFlags(ovTable, n) & N_CURRENT) *current = visible;
    std::memcpy(line + len, w, wl);
    len += wl;
    line[len++] = ' ';
    ++visible;
  }
  if (len > 0) --len;
  line[len] = '\0';
  return visible;
}

// The shared reply buffer every prompt and picker leaves its answer in.
static char* cmdmReply() {
  if (!filePromptUp.sharedText) filePromptUpcallsReset();
  return filePromptUp.sharedText;
}

// The plain prompt: the label on a one-button row of the message row, the
// command line on the prompt row, the answer edited right after the label
// (masked, with no key recorded, for a password).
static void cmdmEditAnswer(const char* prompt, int room, int secret) {
  int msgRow = ScreenLayout[LAY_MSG_ROW];
  int attr = scrColorRoles[ROLE_STANDARD];
  scrFillRow(msgRow, attr);
  scrPutString(prompt, attr, msgRow, 1);
  char label[SUPER_LINE];
  strCopyN(label, prompt, SUPER_LINE - 1);
  for (char* p = label; *p; ++p)
    if (*p == '"') *p = '\'';  // a quote would end the caption
  char layout[SUPER_LINE + 32];
  std::snprintf(layout, sizeof layout, "[[ENTER],\"%s\"/-2]", label);
  BtnRow* row = mbtnBarNew(layout, "", msgRow, attr, nullptr);
  if (row) mbtnBarPush(row);
  if (!cmdPromptQuiet) cmdmEcho();
  int col = static_cast<int>(std::strlen(prompt)) + 2;
  if (secret) filePromptUp.secretEdit(msgRow, col, room - 1, attr, cmdPromptKeys);
  else filePromptUp.lineEdit("", msgRow, col, room - 1, attr, cmdPromptKeys);
  if (row) {
    mbtnBarPop();
    mbtnBarFree(row);
  }
  scrFillRow(msgRow, attr);
}

enum { ASK_ANSWERED, ASK_ESCAPE, ASK_SKIPPED, ASK_DONE, ASK_RESTART, ASK_TOO_LONG };

// Asks for the answer of a parameter node into answer (SUPER_LINE bytes):
// through the module's picker for a hint, a picker chosen by the prompt's
// first character for a file name, else the plain prompt.
static int cmdmAsk(int node, char* answer) {
  uint8_t f = cmdmFlags(ovTable, node);
  int kind = cmdmKind(ovTable, node);
  int quoted = cmdmQuotedKind(kind);
  int optional = (f & N_OPTIONAL) != 0;
  const char* stored = cmdmPrompt(ovTable, node);
  char prompt[SUPER_LINE];
  txtExpand(prompt, sizeof prompt, stored, static_cast<int>(std::strlen(stored)));
  cmdMenuItem = node;
  msgDescLineDraw();
  char* reply = cmdmReply();
  reply[0] = '\0';
  answer[0] = '\0';
  keyCurrent = 0;
  if (f & N_HINT) {
    int hint = cmdmWordField(ovTable, node) >> 8;
    int pushed = cm.takeDefault;
    if (pushed) keyUnget(CM_ENTER);
    superRequest(hint, prompt);  // the result is not used; the cancel word counts as Escape
    if (pushed && keyPushedBack() == CM_ENTER) keyUngetTake();  // the picker did not want it
    if (hint == CMDM_HINT_QUIET) cmdPromptQuiet = 1;
    if (superReplyCancel) keyCurrent = CM_ESC;
  } else {
    // Optional parameters are not asked for once the defaults are taken.
    if (cm.takeDefault && optional) return ASK_SKIPPED;
    int used = static_cast<int>(std::strlen(cmdLineBuffer)) + (quoted ? 3 : 1);
    if (used >= SUPER_LINE - 1) {
      msgError(CMDM_MSG_TOO_LONG);
      return ASK_RESTART;
    }
    int room = SUPER_LINE - used;
    if (kind == KIND_FILE) {
      switch (prompt[0]) {
        case '|':
          if (cmdMenuUp.pausedForUser()) return ASK_DONE;  // the procedure goes on without it
          filePrompt(prompt, room);
          break;
        case '#': cmdMenuUp.pickProcedure(); break;
        case '@': cmdMenuUp.pickServer(); break;
        case '^': {
          // The log-on the command was given just before: the user, then the
          // password (a secret parameter), so the picker does not ask again.
          const int at = cmdMenuLevel;
          const bool logon = at >= 2 && cmdmKind(ovTable, cmdMenuLevels[at - 1].chosen) == KIND_SECRET &&
                             cmdmQuotedKind(cmdmKind(ovTable, cmdMenuLevels[at - 2].chosen));
          cmdMenuUp.pickServerFile(prompt + 1, logon ? cmdmAnswers[at - 2] : nullptr,
                                   logon ? cmdmAnswers[at - 1] : nullptr);
          break;
        }
        case '!': break;  // nothing to offer here
        default: filePrompt(prompt, room); break;
      }
    } else {
      cmdmEditAnswer(prompt, room, kind == KIND_SECRET);
    }
  }
  if (keyCurrent == CM_ESC) return ASK_ESCAPE;
  // A module's answer may be longer than a command line holds: refused, asked again.
  if (!strCopyBounded(answer, SUPER_LINE, reply)) {
    msgError(CMDM_MSG_TOO_LONG);
    return ASK_TOO_LONG;
  }
  return ASK_ANSWERED;
}

// 1 when the current level puts a question to the user: a parameter, or a
// menu line of more than one word. A level of one word is walked through
// without a key, so going back to it would only come forward again.
static int cmdmLevelAsks() {
  const CmdMenuLevel& L = cmdMenuLevels[cmdMenuLevel];
  if (!(cmdmFlags(ovTable, L.first) & N_KEYWORD)) return 1;
  int visible = 0;
  for (int i = 0; i < L.count; ++i) visible += cmdmVisible(ovTable, L.first + i);
  return visible > 1;
}

// Escape: back to the last level that asked something. 1 to show that level
// again, 0 to end the call, -1 to restart at the root.
static int cmdmBack() {
  if (cmdMenuLevel == 0) return 0;
  do {
    --cmdMenuLevel;
    if (cmdMenuLevels[cmdMenuLevel].boxed) menuPullDown(MENU_CLOSE_TOP, 0, 0, 0, nullptr, nullptr, 0);
    cmdMenuLevels[cmdMenuLevel].boxed = 0;
    if (cmdMenuLevel == 0) return -1;
  } while (!cmdmLevelAsks());
  cm.takeDefault = 0;
  return 1;
}

// The steps of a typed line that stopped short (cmdMenuContinue): the walk
// takes them, in order, instead of asking, as long as each fits the level it
// reaches; the first that does not drops the rest, and the walk asks from
// there as usual. A restart drops them too.
static struct {
  char line[SUPER_LINE];
  CmdLineStep steps[SUPER_LINE_STEPS];
  int count, next;
} cmdmSeed;

static void cmdmSeedDrop() { cmdmSeed.next = cmdmSeed.count; }

// The node the next step chose when it is one of the count nodes from first
// (a keyword node when keyword is set), with the text it took in text
// (SUPER_LINE bytes); -1 when none is left or it does not fit here.
static int cmdmSeedNext(int first, int count, int keyword, char* text) {
  if (cmdmSeed.next >= cmdmSeed.count) return -1;
  const CmdLineStep& s = cmdmSeed.steps[cmdmSeed.next];
  bool isKeyword = (cmdmFlags(ovTable, s.node) & N_KEYWORD) != 0;
  if (s.node < first || s.node >= first + count || isKeyword != (keyword != 0)) {
    cmdmSeedDrop();
    return -1;
  }
  ++cmdmSeed.next;
  int n = s.to - s.from;  // checked against the line when the steps came
  std::memcpy(text, cmdmSeed.line + s.from, static_cast<size_t>(n));
  text[n] = '\0';
  return s.node;
}

// The visible index of node n at the current level (-1 when it is hidden).
static int cmdmVisibleIndex(int n) {
  const CmdMenuLevel& L = cmdMenuLevels[cmdMenuLevel];
  int seen = 0;
  for (int i = 0; i < L.count; ++i) {
    int m = L.first + i;
    if (!cmdmVisible(ovTable, m)) continue;
    if (m == n) return seen;
    ++seen;
  }
  return -1;
}

// The first menu of a call that comes back after a command which left its
// message on the message row: the message stays while the menu is offered on
// the prompt and menu rows; the key that ends that menu clears all three.
static void cmdmRowsBelow(int on) {
  static int32_t saved[2];
  static int shiftSaved;
  if (on) {
    saved[0] = ScreenLayout[LAY_MSG_ROW];
    saved[1] = ScreenLayout[LAY_PROMPT_ROW];
    ScreenLayout[LAY_MSG_ROW] = saved[1];
    ScreenLayout[LAY_PROMPT_ROW] = saved[1] + 1;
    shiftSaved = msgRowShiftSet(1);
    return;
  }
  msgRowShiftSet(shiftSaved);
  ScreenLayout[LAY_MSG_ROW] = saved[0];
  ScreenLayout[LAY_PROMPT_ROW] = saved[1];
  const int attr = scrColorRoles[ROLE_STANDARD];
  for (int row = saved[0]; row <= saved[1] + 1; ++row) scrFillRow(row, attr);
}

static void cmdmEnter(int level, int first) {
  cmdMenuLevels[level].first = first;
  cmdMenuLevels[level].count = cmdmLevelSize(ovTable, first);
  cmdMenuLevels[level].lineLen = static_cast<int>(std::strlen(cmdLineBuffer));
  cmdMenuLevels[level].boxed = 0;
  cmdMenuLevels[level].chosen = -1;
}

// The call's walk; the result code before the end-of-call rule.
static int cmdmWalk() {
  bool fresh = true;
restart:
  if (!fresh) cmdmSeedDrop();
  fresh = false;
  cmdMenuLevel = 0;
  cmdMenuLevels[0].first = 0;
  cmdMenuLevels[0].count = ovTable ? static_cast<int>(ovTable->head[9]) : 0;
  if (cmdMenuLevels[0].count > cmdmNodeCount(ovTable)) cmdMenuLevels[0].count = cmdmNodeCount(ovTable);
  cmdMenuLevels[0].lineLen = 0;
  cmdMenuLevels[0].boxed = 0;
  cmdMenuLevels[0].chosen = -1;
  cmdmCloseBoxes();
  cm.takeDefault = 0;
  cm.firstMenu = 1;
  if (cmdMenuLevels[0].count <= 0) return 0;
  for (int steps = 0; steps < 4096; ++steps) {
    CmdMenuLevel& L = cmdMenuLevels[cmdMenuLevel];
    cmdmCutLine(L.lineLen);
    cm.escapes = 0;
    int chosen = L.first;
    char typed[SUPER_LINE];  // what a step of a typed line took here
    int seeded = -1;
    if (cmdmFlags(ovTable, L.first) & N_KEYWORD) seeded = cmdmSeedNext(L.first, L.count, 1, typed);
    if (seeded >= 0) {
      int visible = cmdmVisibleIndex(seeded);
      if (visible >= 0) cmdMenuSelect(visible);
      chosen = seeded;
    } else if (cmdmFlags(ovTable, L.first) & N_KEYWORD) {
      char line[SUPER_LINE];
      int current = 0;
      int visible = cmdmItemLine(line, sizeof line, &current);
      if (visible == 0) return 0;
      cmdMenuSelect(current);
      int r = current;
      if (visible > 1 && !cm.takeDefault) {
        cm.keyProcs = 0;
        int header = cm.firstMenu && ovTableIsBase ? CMDM_MSG_FIRST : CMDM_MSG_NEXT;
        const char* head = msgGetText(header, nullptr);
        const int below = cm.firstMenu && cm.keepMessage;
        if (below) cmdmRowsBelow(1);
        int msgRow = ScreenLayout[LAY_MSG_ROW], promptRow = ScreenLayout[LAY_PROMPT_ROW];
        int col = (head ? static_cast<int>(std::strlen(head)) : 0) + 2;
        int normal = scrColorRoles[ROLE_STANDARD], high = scrColorRoles[ROLE_INV_STANDARD];
        if (superModule != 0) {
          scrFillRow(msgRow, normal);
          scrPutString(head ? head : "", normal, msgRow, 1);
        }
        r = menuRun(line, current, normal, high, msgRow, col, promptRow, ScreenLayout[LAY_LAST_COL], cmdMenuSelect,
                    cmdMenuKeys, 0);
        if (r == MENU_NO_FIT)
          r = menuRun(line, current, normal, high, msgRow, col, promptRow, ScreenLayout[LAY_COLUMNS], cmdMenuSelect,
                      cmdMenuKeys, MENU_WHAT_FITS);
        if (below) {
          cmdmRowsBelow(0);
          cm.keepMessage = 0;
        }
        cm.firstMenu = 0;
        if (r >= 0 && superModule == 0 && menuPull.depth > 0) L.boxed = 1;
        if (r < 0) {
          if (cm.escapes == 0) {
            if (cm.endKey == CMDM_KEY_LEAVE) {
              ++cm.escapes;
              return 0;
            }
            if (cm.endKey == CMDM_KEY_RESTART) goto restart;
            return cm.result;
          }
          int back = cmdmBack();
          if (back == 0) return 0;
          if (back < 0) goto restart;
          continue;
        }
      }
      chosen = cmdMenuIndex(r);
      if (chosen < 0) return 0;
    }
    L.chosen = chosen;
    uint8_t f = cmdmFlags(ovTable, chosen);
    int advance = 0;
    if (f & N_EMIT) {
      // adds nothing to the line
    } else if (f & N_KEYWORD) {
      const char* word = seeded >= 0 ? typed : cmdmItemWord(ovTable, chosen);
      if (!cmdLineAppend(word ? word : "", 0, 0)) goto restart;
      advance = L.count > 1;
    } else if (cmdmKind(ovTable, chosen) != KIND_NONE) {
      advance = 1;
      int kind = cmdmKind(ovTable, chosen);
      int quoted = cmdmQuotedKind(kind);
      int optional = (f & N_OPTIONAL) != 0;
      char answer[SUPER_LINE];
      for (;;) {
        // A typed parameter is taken as it was typed (quotes and all).
        int q = quoted;
        int r;
        if (cmdmSeedNext(chosen, 1, 0, answer) >= 0) {
          r = ASK_ANSWERED;
          q = 0;
        } else {
          r = cmdmAsk(chosen, answer);
        }
        if (r == ASK_DONE) return 2;
        if (r == ASK_RESTART) goto restart;
        if (r == ASK_SKIPPED) break;
        if (r == ASK_TOO_LONG) continue;
        if (r == ASK_ESCAPE) {
          int back = cmdmBack();
          if (back == 0) return 0;
          if (back < 0) goto restart;
          goto next;
        }
        if (!*answer && (optional || !quoted)) break;
        cmdmAnswerKeep(cmdMenuLevel, answer, quoted && !q);
        if (kind == KIND_SECRET) {
          // Marked before it is added, so that no echo shows it.
          int from = static_cast<int>(std::strlen(cmdLineBuffer));
          cmdLineSecret = 1;
          cmdmSecretFrom = from;
          cmdmSecretTo = SUPER_LINE;  // all of what follows, until its end is known
          int added = cmdLineAppend(answer, q, 0);
          std::memset(answer, 0, sizeof answer);
          if (added) {
            cmdmSecretTo = static_cast<int>(std::strlen(cmdLineBuffer));
            break;
          }
          cmdmSecretFrom = cmdmSecretTo = -1;
          cmdLineSecret = 0;
          goto restart;  // a password that does not fit is not cut: the command starts again
        }
        if (cmdLineAppend(answer, q, 0)) break;
        if (!*answer) goto restart;  // not even an empty answer fits: asking again cannot help
      }
    }
    if (f & N_TERMINAL) return 2;
    {
      int child = cmdmLink(ovTable, chosen) & 0xFFF;
      if (child <= 0 || child >= cmdmNodeCount(ovTable)) return 0;  // damaged table: no next level
      if (advance) {
        if (cmdMenuLevel + 1 >= CMDM_LEVELS) return 0;
        ++cmdMenuLevel;
      }
      cmdmEnter(cmdMenuLevel, child);
    }
  next:;
  }
  return 0;
}

int cmdMenuInput() {
  cm = {};
  // Only a module's menu line can leave the message row to a message: the
  // main menu draws boxes.
  cm.keepMessage = superCommandRan && superModule != 0 && msgInfoStands();
  superCommandRan = 0;
  cmdPromptQuiet = 0;
  cmdMenuActive = 1;
  if (cmdMenuUp.menuDisplay()) keyPeek();
  cmdmSecretFrom = cmdmSecretTo = -1;
  cmdmCutLine(0);
  cmdLineSecret = 0;
  int r = cmdmWalk();
  cmdmAnswersWipe();
  if (superModule == 0) cmdmCloseBoxes();
  cmdMenuActive = 0;
  scrFillRow(ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD]);
  scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
  cmdPromptQuiet = 0;
  cmdMenuEscaped = cm.escapes && cm.endKey == CM_ESC && !cm.keyProcs;
  if (cm.keyProcs) return 6;
  if (cm.escapes) return 0;
  return r;
}

int cmdMenuContinue(const char* line, const CmdLineStep* steps, int count) {
  std::memset(&cmdmSeed, 0, sizeof cmdmSeed);
  strCopyN(cmdmSeed.line, line ? line : "", SUPER_LINE - 1);
  // The line is built again from the steps: nothing of it stays behind.
  std::memset(cmdLineBuffer, 0, sizeof cmdLineBuffer);
  int len = static_cast<int>(std::strlen(cmdmSeed.line));
  int nodes = cmdmNodeCount(ovTable);
  int n = 0;
  for (; steps && n < count && n < SUPER_LINE_STEPS; ++n) {
    const CmdLineStep& s = steps[n];
    if (s.node < 0 || s.node >= nodes || s.from < 0 || s.from > s.to || s.to > len) break;
    cmdmSeed.steps[n] = s;
  }
  cmdmSeed.count = n;
  int r = cmdMenuInput();
  std::memset(&cmdmSeed, 0, sizeof cmdmSeed);  // the line may have held a password
  return r;
}

static int cmdmFirstLevel() { return cmdMenuActive && cmdMenuLevel == 0; }
static int cmdmSystemTree() { return ovTableIsBase; }
static const char* cmdmLine() { return cmdLineBuffer; }
static int cmdmQuiet() { return cmdPromptQuiet != 0; }
static int cmdmActive() { return cmdMenuActive != 0; }

void cmdMenuInstall() {
  uiUp.promptQuiet = cmdmQuiet;
  uiUp.commandLineActive = cmdmActive;
  uiUp.menuDescription = cmdMenuDescription;
  superUp.cmdMenuInput = cmdMenuInput;
  popupUp.cmdFirstLevel = cmdmFirstLevel;
  popupUp.systemTree = cmdmSystemTree;
  popupUp.cmdLine = cmdmLine;
}
