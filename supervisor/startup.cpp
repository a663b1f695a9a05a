// The portable main routine: start-up in its fixed order, the supervisor loop,
// shutdown. Until the display and the message files exist, a failure can only
// be told by a message box whose text the program holds itself; it ends the
// process with exit code 1, while an orderly end leaves with 0.
#include "supervisor/startup.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/res.h"
#include "core/sys.h"
#include "core/timer.h"
#include "host/host.h"
#include "platform/dirs.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/dispfile.h"
#include "supervisor/fti.h"
#include "supervisor/base/help.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/speech/tts.h"
#include "supervisor/loop/super.h"
#include "supervisor/keys/wwr.h"

const char* const superResFileName = "kp_res.qrf";
char superResPath[FILE_PATH_MAX];

// ---------------------------------------------------------------------------
// Install path

const char* superHomeFolder(const char* arg0) {
  const char* env = sysGetEnv("KORVE");
  if (env) return env;
  static char home[FILE_DIR_MAX];
  const char* slash = arg0 ? std::strrchr(arg0, '/') : nullptr;
  size_t n = slash ? static_cast<size_t>(slash - arg0) : 0;
  if (n >= sizeof home) n = sizeof home - 1;
  std::memcpy(home, arg0 ? arg0 : "", n);
  home[n] = '\0';
  // The program lives in the installation's "bin": go one folder up, but
  // never cut the root's own "/".
  char* up = std::strrchr(home, '/');
  if (up && up != home) *up = '\0';
  return home;
}

// ---------------------------------------------------------------------------
// Character tables

// The six tables in load order, each with the bytes its readers index.
struct SuperTableRow {
  int item;
  void** table;
  uint32_t bytes;  // bytes the stored item must hold at least
};
static const SuperTableRow superTableRows[] = {
    {5, reinterpret_cast<void**>(&chrClassTable), 256 * 2},  // 16-bit class words
    {6, reinterpret_cast<void**>(&chrDigitValue), 256},
    {9, reinterpret_cast<void**>(&chrLowerMap), 256},
    {8, reinterpret_cast<void**>(&chrUpperMap), 256},
    {7, reinterpret_cast<void**>(&chrEquivTable), 256},
    {16, reinterpret_cast<void**>(&symSetTable), 33 * 22},  // symbol-set records
};

// Item 5 is stored as little-endian words: convert into a table of uint16_t.
static int superClassWords(void** block) {
  uint16_t* words = static_cast<uint16_t*>(memAlloc(256 * sizeof(uint16_t)));
  if (!words) return 0;
  const uint8_t* raw = static_cast<const uint8_t*>(*block);
  for (int i = 0; i < 256; ++i) words[i] = memGetUShort(raw + 2 * i);
  memFreeRaw(block);
  *block = words;
  return 1;
}

static int superLoadOne(ResFile* rf, const SuperTableRow& row) {
  void* block = nullptr;
  int count = resGet(&block, rf, row.item);
  uint64_t bytes = static_cast<uint64_t>(count) * rf->index[row.item].size;
  // A short item would be read past its end by every table lookup.
  if (count <= 0 || bytes < row.bytes || (row.item == 5 && !superClassWords(&block))) {
    memFreeRaw(&block);
    return 0;
  }
  *row.table = block;
  return 1;
}

int superLoadTables() {
  int missing = 0;
  for (const SuperTableRow& row : superTableRows) missing += *row.table == nullptr;
  if (!missing) return SFATAL_NONE;
  FileRec rec{};
  if (!fileFindSys(superResFileName, &rec, 2, nullptr)) return SFATAL_RES_MISSING;
  std::snprintf(superResPath, sizeof superResPath, "%s", rec.path);
  ResFile* rf = resOpen(rec.path);
  if (!rf) return SFATAL_RES_OPEN;
  for (const SuperTableRow& row : superTableRows) {
    if (*row.table) continue;
    if (!superLoadOne(rf, row)) {
      resClose(rf);
      return SFATAL_RES_READ;
    }
  }
  resClose(rf);
  return SFATAL_NONE;
}

void superFreeTables() {
  for (const SuperTableRow& row : superTableRows) memFreeRaw(row.table);
}

// ---------------------------------------------------------------------------
// Fatal errors

void superFatalText(int which, char* out, int size) {
  static const char* const texts[] = {
      "",
      "Cannot find resource file \"%s\"",
      "Can not open resource file \"%s\"",
      "Error reading resource file \"%s\"",
      "Unable to setup event queue.",
  };
  if (which < 0 || which > SFATAL_QUEUE) which = SFATAL_NONE;
  std::snprintf(out, static_cast<size_t>(size), texts[which], superResFileName);
}

void superFatal(int which) {
  char text[128];
  superFatalText(which, text, sizeof text);
  hostMessageBox(0, text, "Korvelune Fatal Error", HOST_MB_OK | HOST_MB_ICONSTOP);
  gioShutdown(1);
}

// ---------------------------------------------------------------------------
// Start-up hooks and the slots of the layers below

static int superIniPlain(int argc, char**) { return argc; }
static void superNothing() {}
static constexpr SuperStartHooks superStartFallbacks{superIniPlain, superNothing};
SuperStartHooks superStart = superStartFallbacks;
void superStartHooksReset() { superStart = superStartFallbacks; }

static int superSettingWord(int word) { return word >= 0 && word < SET_COUNT ? SysSettings[word] : 0; }
static int superDisplayOn() { return SysSettings[SET_DISPLAY_ON] != 0; }
static int superBreakOn() { return SysSettings[SET_BREAK_ON] != 0; }
static int superEofMarkOn() { return SysSettings[SET_EOF_MARK] != 0; }
static int superCurrentModule() { return superModule; }
static int superTimersExist() { return timerList != nullptr; }
static void superTimerPoll() { timerPoll(); }

static void superExitKeyFile() {
  FILE* f = static_cast<FILE*>(keyFile.stream);
  if (!f) return;
  if (keyFile.mode == 1) keyFileRecordEnd(1);
  std::fclose(f);
  keyFile.stream = nullptr;
}
static void superExitScreen() {
  if (gioDisplayOpenFlag) scrReset();
}
static void superExitPlatform() { gioShutdown(0); }

// The shell escape: its parameters from the compiled command, the shell
// setting, and the terminal handed over while the command runs (the screen
// is repainted afterwards).
static int superShellByte() {
  int b = keyUp.cmdNextByte();
  return b < 0 ? 0 : b;
}
static const char* superShellText() {
  const char* t = keyUp.prmText();
  return t ? t : "";
}
static int superShellAllowed() { return SysSettings[SET_SHELL_ALLOWED] != 0; }
static int superShellProc() { return keyUp.procRunning(); }
static void superShellMessage(int number, const char* arg) { superUp.msgError(number, arg); }
static int superShellLeave() { return hostTerminalLeave(); }
static void superShellBack() {
  hostTerminalBack();
  superRepaint = 1;
}

void superConnect() {
  msgShowInstall();
  popupKeyHooksInstall();
  helpInstall();
  ttsInstall();
  superUp.descLineDraw = msgDescLineDraw;
  superUp.descOverrideClear = msgDescLineClear;
  fileUp.setting = superSettingWord;
  dirsHooks.paramByte = superShellByte;
  dirsHooks.paramText = superShellText;
  dirsHooks.shellAllowed = superShellAllowed;
  dirsHooks.procRunning = superShellProc;
  dirsHooks.message = superShellMessage;
  dirsHooks.screenLeave = superShellLeave;
  dirsHooks.screenBack = superShellBack;
  keyUp.displayUpdatesOn = superDisplayOn;
  keyUp.breakSettingOn = superBreakOn;
  keyUp.ctrlZSettingOn = superEofMarkOn;
  keyUp.timersExist = superTimersExist;
  keyUp.timerPoll = superTimerPoll;
  gioLater.currentModule = superCurrentModule;
  gioLater.timersPending = superTimersExist;
  gioLater.timerPoll = superTimerPoll;
  sysExitHooks[SYSX_KEYFILE] = superExitKeyFile;
  sysExitHooks[SYSX_TYPED_WORDS] = wwrFreeWords;
  sysExitHooks[SYSX_KEY_QUEUE] = keyQueueClear;
  sysExitHooks[SYSX_KEY_BINDINGS] = keyBindFreeAll;
  sysExitHooks[SYSX_SCREEN] = superExitScreen;
  sysExitHooks[SYSX_SHUTDOWN] = superExitPlatform;
}

// ---------------------------------------------------------------------------
// The main routine

void superMain(int argc, char** argv) {
  const char* lang = sysGetEnv("DRXLANG");
  if (lang) std::snprintf(sysLanguage, sizeof sysLanguage, "%s", lang);
  sysInstallPath = superHomeFolder(argc > 0 ? argv[0] : "");

  int fatal = superLoadTables();
  if (fatal) superFatal(fatal);
  if (!evQueueInit()) superFatal(SFATAL_QUEUE);
  argc = superStart.iniConfigLoad(argc, argv);
  scrInit();
  superLayoutFromScreen(scrScreenCols, scrScreenRows);
  firstTimeInit(argc, argv);

  superLoop();
  superShutdown();
}

void superShutdown() {
  superShutdownRun(0);
  superStart.resLibClose();
  if (ovShared) ovClose(ovShared);
  fileTempDirRemove();
  sysExit();
}
