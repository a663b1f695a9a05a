// First-time initialisation: the order of work after the display is open and
// before the supervisor loop. Options are read into ftiOpts first and acted on
// in the fixed order below. Every failure that leaves the program unusable
// ends it here; the start command is bounded by its 255-character buffer and
// an over-long one is refused with a message, never cut.
#include "supervisor/fti.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "core/str.h"
#include "core/strtab.h"
#include "core/sys.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "supervisor/keys/ask.h"
#include "supervisor/dispfile.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/startup.h"
#include "supervisor/base/state.h"
#include "supervisor/speech/voice.h"
#include "supervisor/loop/super.h"

// ---------------------------------------------------------------------------
// Globals and upcalls

char* sysFolders[FTI_FOLDERS];
static const char ftiBuildText[] = "a\t4.5.0(218) Wed 01/07/2004 14:19:36.22";
const char* sysVersionText = std::strchr(ftiBuildText, '\t') + 1;
FtiOptions ftiOpts;
int ftiFolderQuiet = 1;
uint16_t sysPrefFlags;
char sysLangCode[8];
char sysRefRowLetter = 'R';
char sysRefColLetter = 'C';
std::FILE* pfTraceStream;

static int ftiStacksPlain(int, int) { return 1; }
static void ftiNothing() {}
static void ftiTreePlain(const MenuTable*) {}
static void ftiIntroPlain(int) {}
static int ftiPrefPlain(int) { return 1; }
static void ftiTextPlain(const char*) {}
static int ftiHdwPlain(int) {
  superLayoutFromScreen(scrScreenCols, scrScreenRows);
  return 1;
}
static constexpr FtiUpcalls ftiFallbacks{ftiStacksPlain, ftiNothing, ftiTreePlain, ftiIntroPlain, ftiPrefPlain, ftiTextPlain,
                                         ftiNothing, ftiHdwPlain};
FtiUpcalls ftiUp = ftiFallbacks;
void ftiUpcallsReset() { ftiUp = ftiFallbacks; }

static KeyNameEntry* ftiKeyNames;

int ftiKeyNamesInstall() {
  const StrTable* t = &strTabKeyNames;
  keyNameTableSet(nullptr, 0);
  memFree(&ftiKeyNames);
  if (!t->base || t->count == 0 || t->nameOffset < 3) return 1;  // no usable table: names stay "#n"
  ftiKeyNames = static_cast<KeyNameEntry*>(memAlloc(sizeof(KeyNameEntry) * t->count));
  if (!ftiKeyNames) return 0;
  int n = 0;
  for (int i = 0; i < t->count; ++i) {
    const uint8_t* e = strTabEntry(t, i);
    if (e) ftiKeyNames[n++] = KeyNameEntry{memGetUShort(e), strTabName(t, i)};
  }
  keyNameTableSet(ftiKeyNames, n);
  return 1;
}

// Ends the program after a failed start: the message, cursor home, the end.
[[noreturn]] static void ftiEnd(int message) {
  if (message) superUp.msgError(message, nullptr);
  scrCursorHome();
  gioShutdown(1);
}

char* ftiStrDup(const char* text) {
  char* copy = static_cast<char*>(memAlloc(std::strlen(text ? text : "") + 1));
  if (!copy) ftiEnd(0);  // memAlloc has shown the out-of-memory text
  std::strcpy(copy, text ? text : "");
  return copy;
}

static void ftiSetText(char** slot, const char* text) {
  memFree(slot);
  *slot = text ? ftiStrDup(text) : nullptr;
}

// A start-up text for the first module, through the hand-over slots.
static void ftiHand(int slot, const char* text) {
  if (!superHandSet(slot, text)) ftiEnd(0);  // memAlloc has shown the out-of-memory text
}

static void ftiCopy(char* out, size_t cap, const char* text) { std::snprintf(out, cap, "%s", text ? text : ""); }

void ftiReset() {
  for (char*& f : sysFolders) memFree(&f);
  superHandClearAll();
  ftiOpts = FtiOptions{};
  ftiOpts.cells = 100;
  ftiOpts.stringArea = 1024;
  ftiOpts.hdwMode = 1;
  ftiFolderQuiet = 1;
}

// ---------------------------------------------------------------------------
// Folders

int ftiCheckFolder(const char* text, char* out) {
  out[0] = '\0';
  if (!text) text = "";
  while (*text == ' ') ++text;
  char buf[FTI_FOLDER_MAX + 2];
  size_t n = 0;
  while (text[n] && n < FTI_FOLDER_MAX) {
    buf[n] = text[n] == '\\' ? '/' : text[n];
    ++n;
  }
  int bad = text[n] != '\0';  // longer than the buffer holds
  while (n > 0 && buf[n - 1] == ' ') --n;
  if (n == 0) bad = 1;
  if (!bad && buf[n - 1] != '/') {
    if (n >= FTI_FOLDER_MAX) bad = 1;
    else buf[n++] = '/';
  }
  buf[n] = '\0';
  int message = bad ? FTI_MSG_FOLDER_NAME : (fileIsDir(buf) ? 0 : FTI_MSG_NO_FOLDER);
  if (!message) {
    std::memcpy(out, buf, n + 1);
    return 1;
  }
  if (!ftiFolderQuiet) {
    char shown[40];
    size_t len = std::strlen(text);
    if (len > 30) std::snprintf(shown, sizeof shown, "%.30s...", text);
    else ftiCopy(shown, sizeof shown, text);
    superUp.msgError(message, shown);
  }
  return 0;
}

// A folder option: folders `slots` get the verified folder; 0 when invalid.
static int ftiFolderOption(const char* text, const int* slots, int count) {
  char folder[FTI_FOLDER_MAX + 2];
  int quiet = ftiFolderQuiet;
  ftiFolderQuiet = 0;
  int ok = ftiCheckFolder(text, folder);
  ftiFolderQuiet = quiet;
  if (!ok) return 0;
  for (int i = 0; i < count; ++i) ftiSetText(&sysFolders[slots[i]], folder);
  return 1;
}

// ---------------------------------------------------------------------------
// Options

// Option letters go through the upper-case map, so case does not matter.
static int ftiUpper(int c) {
  uint8_t b = static_cast<uint8_t>(c);
  if (chrUpperMap && chrUpperMap[b]) return chrUpperMap[b];
  return b >= 'a' && b <= 'z' ? b - 32 : b;
}

static int ftiNumber(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  if (v < 0) v = 0;
  if (v > 1000000) v = 1000000;
  return static_cast<int>(v);
}

// Option A: this argument's rest and all later ones, joined by single blanks.
static int ftiStartCommandOption(const char* rest, int i, int argc, char** argv) {
  char line[FTI_START_MAX + 1];
  size_t len = 0;
  for (int a = i; a < argc; ++a) {
    const char* part = a == i ? rest : argv[a];
    if (!part) continue;
    size_t n = std::strlen(part);
    size_t need = n + (a == i ? 0 : 1);
    if (len + need > FTI_START_MAX) return FTI_MSG_TOO_LONG;
    if (a != i) line[len++] = ' ';
    std::memcpy(line + len, part, n);
    len += n;
  }
  line[len] = '\0';
  ftiHand(HAND_LINES, line);
  return 0;
}

// Option O with a view: the load command, or a repair command when the view's
// companion ".vws" file does not exist.
static int ftiViewOption(const char* name) {
  char stem[FTI_FOLDER_MAX + 1];
  ftiCopy(stem, sizeof stem, name);
  char* dot = std::strrchr(stem, '.');
  char* slash = std::strrchr(stem, '/');
  const char* ext = "";
  if (dot && (!slash || dot > slash)) {
    ext = name + (dot - stem) + 1;
    *dot = '\0';
  }
  char load[FTI_START_MAX + 2];
  int n = std::snprintf(load, sizeof load, "file load standard-view \"%s\"", stem);
  if (n < 0 || n > FTI_START_MAX) return FTI_MSG_TOO_LONG;
  char vws[FTI_FOLDER_MAX + 8];
  std::snprintf(vws, sizeof vws, "%s.vws", stem);
  char command[FTI_START_MAX + 2];
  std::FILE* f = fileIsDir(vws) ? nullptr : std::fopen(vws, "rb");
  if (f) {
    std::fclose(f);
    ftiCopy(command, sizeof command, load);
  } else {
    const char* format = ftiUpper(*ext) == 'F' ? "data utilities file-fix view local-korve5 \"%s\":%s"
                                               : "data utilities file-fix view korve4 \"%s\":%s";
    n = std::snprintf(command, sizeof command, format, name, load);
    if (n < 0 || n > FTI_START_MAX) return FTI_MSG_TOO_LONG;
  }
  ftiHand(HAND_LINES, command);
  superModule = 3;
  return 0;
}

// The second letter after O.
static int ftiOptionO(const char* v) {
  int letter = ftiUpper(*v);
  const char* rest = *v ? v + 1 : v;
  switch (letter) {
    case 'A': ftiOpts.cells = ftiNumber(rest) < 50 ? 50 : ftiNumber(rest); break;
    case 'B': ftiOpts.modernOff = 1; break;
    case 'C': ftiCopy(ftiOpts.replayFile, sizeof ftiOpts.replayFile, rest); break;
    case 'D':
      ftiOpts.startFlags |= FTI_SHOW_MESSAGES;
      if (*rest) ftiCopy(ftiOpts.startMsgFile, sizeof ftiOpts.startMsgFile, rest);
      break;
    case 'E': ftiOpts.procFlag = 1; break;
    case 'F': return ftiViewOption(rest);
    case 'G': ftiOpts.fatalEnd = 1; break;
    case 'I': ftiOpts.startFlags |= FTI_NO_INTRO; break;
    case 'M':
      ftiOpts.startFlags |= FTI_READ_MENU;
      if (*rest) ftiCopy(ftiOpts.startMenuFile, sizeof ftiOpts.startMenuFile, rest);
      break;
    case 'O': {
      static const int slots[] = {8};
      if (!ftiFolderOption(rest, slots, 1)) return FTI_MSG_BAD_FOLDER;
      break;
    }
    case 'S': ftiOpts.speech = ftiNumber(rest) > 5 ? 0 : ftiNumber(rest); break;
    case 'T': ftiOpts.stringArea = ftiNumber(rest) < 256 ? 256 : ftiNumber(rest); break;
    default: break;
  }
  return 0;
}

int ftiOptions(int argc, char** argv) {
  ftiOpts.error = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!a || a[0] != '-' || !a[1]) continue;
    int letter = ftiUpper(a[1]);
    const char* v = a + 2;
    int error = 0;
    switch (letter) {
      case 'A':
        error = ftiStartCommandOption(v, i, argc, argv);
        i = argc;  // no further options
        break;
      case 'D': {
        static const int slots[] = {6, 0, 5, 2};
        if (!ftiFolderOption(v, slots, 4)) error = FTI_MSG_BAD_FOLDER;
        break;
      }
      case 'F': ftiOpts.hdwMode = 2; break;
      case 'I': ftiHand(HAND_FILE, v); break;
      case 'L': ftiCopy(ftiOpts.language, sizeof ftiOpts.language, v); break;
      case 'O': error = ftiOptionO(v); break;
      case 'P':
        if (ftiUpper(v[0]) == 'U' && ftiUpper(v[1]) == 'L' && ftiUpper(v[2]) == 'L' && ftiUpper(v[3]) == 'D' &&
            ftiUpper(v[4]) == 'O' && ftiUpper(v[5]) == 'W' && ftiUpper(v[6]) == 'N' && !v[7])
          ftiOpts.pullDownStart = 1;
        else
          ftiHand(HAND_PROC, v);
        break;
      case 'R':
        if (ftiUpper(v[0]) == 'A' && ftiUpper(v[1]) == 'D') {
          char folder[FTI_FOLDER_MAX + 1];  // what ftiCheckFolder writes, its last '/' included
          int quiet = ftiFolderQuiet;
          ftiFolderQuiet = 0;
          int ok = ftiCheckFolder(v + 2, folder);
          ftiFolderQuiet = quiet;
          if (!ok) error = FTI_MSG_BAD_FOLDER;
          else {
            ftiCopy(ftiOpts.remoteFolder, sizeof ftiOpts.remoteFolder, folder);
            superModule = 3;
          }
        }
        break;
      case 'T': ftiCopy(ftiOpts.transitName, sizeof ftiOpts.transitName, v); break;
      default: break;
    }
    if (error) {
      // The refusal of a start command is shown once the texts are loaded.
      ftiOpts.error = error;
      return error;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Registry

static const char* const ftiRoot = "HKEY_CLASSES_ROOT/";

int regSetClassKey(const char* key, const char* text) {
  if (!text) return 1;  // the host's registry keeps values only: a bare key needs nothing
  char path[512];
  std::snprintf(path, sizeof path, "%s%s", ftiRoot, key);
  return hostRegSetString(path, "", text);
}

struct FtiKind {
  const char* ext;
  const char* kind;
  int icon;
  const char* args;
};
static const FtiKind ftiKinds[] = {
    {".fdb", "fdbfile", 121, " \"-of%1\""},
    {".fky", "fkyfile", 122, " \"-of%1\""},
    {".db", "dbfile", 121, " \"-of%1\""},
    {".key", "keyfile", 122, " \"-of%1\""},
    {".pix", "pixfile", 122, " \"-of%1\""},
    {".vw", "vwfile", 120, " D -afile load custom-view \"%1\""},
    {".vws", "vwsfile", 119, " D -afile load standard-view \"%1\""},
    {".ws", "wsfile", 125, " S -afile load \"%1\""},
    {".pf0", "pf0file", 123, " -aremember tools edit \"%1\""},
    {".pf1", "pf1file", 123, " S -aremember tools edit \"%1\""},
    {".pf2", "pf2file", 123, " W -aremember tools edit \"%1\""},
    {".pf3", "pf3file", 123, " D -aremember tools edit \"%1\""},
    {".pf4", "pf4file", 123, " C -aremember tools edit \"%1\""},
    {".rf0", "rf0file", 124, " -aremember execute \"%1\" in-memory"},
    {".rf1", "rf1file", 124, " S -aremember execute \"%1\" in-memory"},
    {".rf2", "rf2file", 124, " W -aremember execute \"%1\" in-memory"},
    {".rf3", "rf3file", 124, " D -aremember execute \"%1\" in-memory"},
    {".rf4", "rf4file", 124, " C -aremember execute \"%1\" in-memory"},
};

#define FTI_CLSID "{3C19F0A2-8D57-4B6E-9A41-6E0B2D5C7F12}"
#define FTI_LIBID "{3C19F0A2-8D57-4B6E-9A41-6E0B2D5C7F10}"
#define FTI_IID "{3C19F0A2-8D57-4B6E-9A41-6E0B2D5C7F11}"

void regWriteAssociations() {
  // Some fifty values: one rewrite of the registry at most, none when every
  // value is already there (each start after the first).
  hostRegHold(1);
  const char* install = sysInstallPath ? sysInstallPath : "";
  char program[600], quoted[610], value[800];
  std::snprintf(program, sizeof program, "%s/bin/cekl.exe", install);
  std::snprintf(quoted, sizeof quoted, "\"%s\"", program);
  for (const FtiKind& k : ftiKinds) regSetClassKey(k.ext, k.kind);
  for (const FtiKind& k : ftiKinds) {
    char key[64];
    regSetClassKey(k.kind, "");
    std::snprintf(key, sizeof key, "%s/DefaultIcon", k.kind);
    std::snprintf(value, sizeof value, "%s,-%d", program, k.icon);
    regSetClassKey(key, value);
    std::snprintf(key, sizeof key, "%s/shell/open/command", k.kind);
    std::snprintf(value, sizeof value, "%s%s", quoted, k.args);
    regSetClassKey(key, value);
  }
  char server[640], typeLib[640];
  std::snprintf(server, sizeof server, "%s /Automation", quoted);
  std::snprintf(typeLib, sizeof typeLib, "%s/bin/kl.tlb", install);
  const char* const rows[][2] = {
      {"Korvelune.Application", "Application"},
      {"Korvelune.Application/Clsid", FTI_CLSID},
      {"Korvelune.Application.1", "Application 1.0"},
      {"Korvelune.Application.1/Clsid", FTI_CLSID},
      {"CLSID/" FTI_CLSID, "Korvelune Application"},
      {"CLSID/" FTI_CLSID "/ProgID", "Korvelune.Application.1"},
      {"CLSID/" FTI_CLSID "/VersionIndependentProgID", "Korvelune.Application"},
      {"CLSID/" FTI_CLSID "/LocalServer32", server},
      {"CLSID/" FTI_CLSID "/TypeLib", FTI_LIBID},
      {"TypeLib/" FTI_LIBID "/1.0", "Korvelune 1.0 Type Library"},
      {"TypeLib/" FTI_LIBID "/1.0/9/win32", typeLib},
      {"Interface/" FTI_IID, "IApplication"},
      {"Interface/" FTI_IID "/TypeLib", FTI_LIBID},
      {"Interface/" FTI_IID "/ProxyStubClsid32", "{00020424-0000-0000-C000-000000000046}"},
  };
  for (const auto& r : rows) regSetClassKey(r[0], r[1]);
  hostRegHold(0);
}

#undef FTI_CLSID
#undef FTI_LIBID
#undef FTI_IID

// ---------------------------------------------------------------------------
// Hardware preferences

int hdwPrefsEdit(int mode) { return ftiUp.hdwPrefs(mode == 0xFFFF ? 0 : mode); }

// ---------------------------------------------------------------------------
// Start-up screens and the remote start

void ftiRemoteStart(const char* folder, char* menuFile, int* flags) {
  if (!folder || !*folder) return;
  char path[FILE_PATH_MAX];
  std::snprintf(path, sizeof path, "%sstart.rf3", folder);
  FileRec rec{};
  std::FILE* f = std::fopen(path, "rb");
  if (f) std::fclose(f);
  else if (fileFindSys("shell/start.rf3", &rec, 0x3007, nullptr)) ftiCopy(path, sizeof path, rec.path);
  else return;
  ftiHand(HAND_PROC, path);
  ftiUp.remoteStartVar(folder);
  const char* own = fileSysDir(7);
  std::snprintf(menuFile, FTI_FOLDER_MAX + 1, "%s/shell/korve.rcm", own ? own : "");
  *flags |= FTI_READ_MENU;
}

// ---------------------------------------------------------------------------
// The order of work

static void ftiWorkBuffersFree();
static int ftiProcStartFlag() { return ftiOpts.procFlag; }
static void ftiVisibleScreen(int* cols, int* rows);

static void ftiCurrentFolder(char* out) {
  char cwd[FTI_FOLDER_MAX + 2];
  if (!sysGetCwd(cwd, sizeof cwd) || !ftiCheckFolder(cwd, out)) out[0] = '\0';
}

void ftiOutOfMemoryText() {
  const char* oom = msgGetText(FTI_MSG_OUT_OF_MEMORY, nullptr);
  memSetOutOfMemoryText(oom ? oom : "");
}

void ftiFoldersPublish() {
  for (int i = 0; i < FTI_FOLDERS; ++i)
    if (i != 3) strCopyN(fileFolderTable[i], sysFolders[i] ? sysFolders[i] : "", FILE_DIR_MAX - 1);
}

void firstTimeInit(int argc, char** argv) {
  // The paper sizes are optional data here: printing reports a missing table.
  paperTableLoad(superResPath);
  ndvInstall();
  findInstall();
  msgSetResFile(superResPath);

  // Work buffers: the transfer block with its three scratch positions.
  if (!fileXferBuf) fileXferBuf = static_cast<char*>(memAllocZero(FTI_XFER));
  if (!fileXferBuf) ftiEnd(FTI_MSG_MEMORY);
  sysExitHooks[SYSX_WORK_BUFFERS] = ftiWorkBuffersFree;

  ftiReset();
  char folder[FTI_FOLDER_MAX + 2];
  ftiCurrentFolder(folder);
  ftiSetText(&sysFolders[7], folder);
  ftiSetText(&sysFolders[1], folder);
  const char* home = sysGetEnv("ZQDEFS_HOME");
  if (!home) home = sysGetEnv("HOME");
  if (!home || !ftiCheckFolder(home, folder)) ftiCurrentFolder(folder);
  ftiSetText(&sysFolders[4], folder);
  const char* tutorial = fileSysDir(6);
  if (tutorial && fileIsDir(tutorial)) ftiSetText(&sysFolders[9], tutorial);

  regWriteAssociations();
  // A start command too long for its buffer was refused with its message:
  // the program starts without it. A bad folder ends the start.
  if (ftiOptions(argc, argv) && ftiOpts.error != FTI_MSG_TOO_LONG) ftiEnd(ftiOpts.error);
  if (ftiOpts.fatalEnd) gioShutdown(1);
  superUp.procStartFlag = ftiProcStartFlag;
  // The random seed: the program's entry mixes the clock and the process into
  // the language's generator once, before this start.

  if (ftiOpts.language[0]) ftiCopy(sysLanguage, sizeof sysLanguage, ftiOpts.language);
  gioLoadLanguage(sysLanguage, sysInstallPath);

  Overlay* ov = static_cast<Overlay*>(memAllocZero(sizeof(Overlay)));
  FileRec rec{};
  if (!ov || !fileFindSys("korve.qif", &rec, 0x2000, nullptr) || !ovOpen(ov, rec.path)) {
    memFree(&ov);
    hostMessageBox(0, "Can't find/read \"korve.qif\"!\nCheck your DRAVIX variable and/or directory.", "Korvelune",
                   HOST_MB_OK | HOST_MB_ICONSTOP);
    ftiEnd(0);
  }
  char info[FILE_PATH_MAX];
  fileGetDir(info, &rec);
  if (ftiCheckFolder(info, folder)) ftiSetText(&sysFolders[1], folder);
  ftiFoldersPublish();
  if (ftiOpts.pullDownStart) {
    char proc[FILE_PATH_MAX];
    std::snprintf(proc, sizeof proc, "%spd.rf0", sysFolders[1] ? sysFolders[1] : "");
    ftiHand(HAND_PROC, proc);
  }

  if (!ftiUp.stacksInit(ftiOpts.cells, ftiOpts.stringArea)) ftiEnd(FTI_MSG_MEMORY);
  if (!ovLoad(ov, 0)) {
    memFree(&ov);  // the failed load released its blocks and closed the file
    ftiEnd(FTI_MSG_SHARED);
  }
  ovSetShared(ov);
  // The shared overlay carries only some of the eight name tables so far:
  // none bound at all means a damaged overlay.
  if (ovBindStringTables(ov) < 1) ftiEnd(FTI_MSG_SHARED);
  if (!ftiKeyNamesInstall()) ftiEnd(FTI_MSG_MEMORY);
  if (ftiOpts.error == FTI_MSG_TOO_LONG) superUp.msgError(FTI_MSG_TOO_LONG, nullptr);
  ftiDateNamesLoad();
  ftiFixedTexts();
  ftiUp.fnMapInit();
  if (!paperNamesLoad()) ftiEnd(FTI_MSG_MEMORY);

  // The libraries are optional data: none found is no failure; a lack of
  // memory is reported by the library service itself.
  resLibOpen();
  if (!hdwPrefsEdit(ftiOpts.hdwMode)) {
    superStart.resLibClose();
    ovClose(ov);
    ftiEnd(FTI_MSG_HDWPREF);
  }
  if (!ftiUp.sysPrefEdit(1)) {
    superStart.resLibClose();
    ovClose(ov);
    ftiEnd(FTI_MSG_SYSPREF);
  }

  keyHelpAvailable = 1;  // initialised: F1 opens help from now on
  // Option O with C: the keystroke file plays from the first key read.
  if (ftiOpts.replayFile[0]) keyFileReplayOpen(ftiOpts.replayFile);
  scrCursorShape(0);
  cmdLineBuffer[0] = '\0';
  int flags = ftiOpts.startFlags;
  ftiRemoteStart(ftiOpts.remoteFolder, ftiOpts.startMenuFile, &flags);
  if (sysPrefFlags & 0x10) flags |= FTI_SHOW_MESSAGES;
  if (sysPrefFlags & 0x20) flags |= FTI_READ_MENU;
  ftiOutOfMemoryText();

  dispFileShow(flags, ftiOpts.startMenuFile, ftiOpts.startMsgFile);

  if (!ovMenuLoad(0x8000, &ovCommandTable)) ftiEnd(FTI_MSG_SHARED);
  ftiUp.bindSystemTree(&ovCommandTable);
  ftiFolderQuiet = 0;

  ftiTraceOpen();
  ftiStartProcedure();
  voiceInit(ftiOpts.speech);
  scrModernColors(0);
  int visibleCols = 0, visibleRows = 0;
  ftiVisibleScreen(&visibleCols, &visibleRows);
  ftiScreenBars(visibleCols, visibleRows);

  if (ftiOpts.transitName[0]) transitEnter();
}

// ---------------------------------------------------------------------------
// Texts of the shared overlay: date names and fixed texts

static void ftiNameList(char (*list)[SYS_DATE_NAME_MAX + 1], int count, int first) {
  for (int i = 0; i < count; ++i) {
    const char* name = sysDateNamesLoaded ? strTabName(&strTabDateNames, first + i) : nullptr;
    std::snprintf(list[i], SYS_DATE_NAME_MAX + 1, "%s", name ? name : "");
  }
}

void ftiDateNamesLoad() {
  sysDateNamesLoaded = strTabDateNames.base != nullptr;
  ftiNameList(sysMonthNames, 13, 0);
  ftiNameList(sysWeekdayNames, 7, 13);
  ftiNameList(sysShortMonthNames, 13, 20);
}

void ftiFixedTexts() {
  const char* code = msgGetText(FTI_MSG_LANG_CODE, nullptr);
  ftiCopy(sysLangCode, sizeof sysLangCode, code);
  const char* letters = msgGetText(FTI_MSG_REPLY_LETTERS, nullptr);
  if (letters && *letters) ftiCopy(askStdLetters, sizeof askStdLetters, letters);
  // Readers index both letters: a text too short keeps the letters as they were.
  const char* ref = msgGetText(FTI_MSG_REF_LETTERS, nullptr);
  if (ref && ref[0] && ref[1]) {
    sysRefRowLetter = ref[0];
    sysRefColLetter = ref[1];
  }
}

// ---------------------------------------------------------------------------
// The trace stream

void ftiTraceOpen() {
  ftiTraceClose();
  const char* name = sysGetEnv("ZQDEBUGPF");
  if (!name) return;
  if (!std::strcmp(name, "-")) {
    pfTraceStream = stderr;
    return;
  }
  // Appended to when it exists and may be written; otherwise made anew.
  pfTraceStream = std::fopen(name, "ab");
  if (!pfTraceStream) pfTraceStream = std::fopen(name, "wb");
}

void ftiTraceClose() {
  if (pfTraceStream && pfTraceStream != stderr) std::fclose(pfTraceStream);
  else if (pfTraceStream) std::fflush(pfTraceStream);
  pfTraceStream = nullptr;
}

// The orderly end's step for the shared work areas made here.
static void ftiWorkBuffersFree() {
  ftiTraceClose();
  paperReset();
}

// ---------------------------------------------------------------------------
// The start-up procedure

void ftiStartProcedure() {
  const char* p = superStartProc;
  while (p && *p == ' ') ++p;
  if (!p || !*p) {
    memFree(&superStartProc);
    return;
  }
  int16_t module = superModule;
  char* procFile = superHandTake(HAND_PROC);
  char* command = superHandTake(HAND_LINES);
  superModule = 0;
  ovPush(SUPER_MAIN_TABLE, nullptr, moduleHooks.commandKeys, superCommandHandler);
  superUp.mainMenuStart(1);
  superExitCode = 0;
  superUp.pfRunProcedure(superStartProc, ftiOpts.procFlag);
  memFree(&superStartProc);
  if (superExitCode == SUPER_EXIT_END) {
    memFree(&procFile);
    memFree(&command);
    superShutdownRun(0);
    superStart.resLibClose();
    if (ovShared) ovClose(ovShared);
    scrCursorHome();
    scrCursorShape(1);
    sysExit();
  }
  if (superExitCode) {
    superModule = superExitCode;
    memFree(&procFile);
    memFree(&command);
    return;
  }
  superModule = module;
  memFree(&sysStartProcFile);
  memFree(&sysStartCommand);
  sysStartProcFile = procFile;  // the remembered copies go back into their slots
  sysStartCommand = command;
}

// ---------------------------------------------------------------------------
// Screen scroll bars

void ftiScreenBars(int visibleCols, int visibleRows) {
  int cols = ScreenLayout[LAY_COLUMNS], rows = ScreenLayout[LAY_ROWS];
  int colour = scrColorRoles[ROLE_EDITING];
  ScrollBarPlace h{1, visibleCols, visibleRows + 1, 1, -1, 0, cols - visibleCols + 1, colour};
  ScrollBarPlace v{0, visibleRows, 1, visibleCols, -1, 0, rows - visibleRows, colour};
  sbScreenH = sbInit(&h);
  sbScreenV = sbInit(&v);
}

// The visible part of the screen: the display's work area in cells, less a
// menu bar and a horizontal scroll bar in height.
static void ftiVisibleScreen(int* cols, int* rows) {
  GioWindow* w = gioCurrent;
  int cw = w && w->cellwidth > 0 ? w->cellwidth : 8;
  int ch = w && w->cellheight > 0 ? w->cellheight : 16;
  *cols = hostMetric(HOST_METRIC_WORK_WIDTH) / cw;
  *rows = (hostMetric(HOST_METRIC_WORK_HEIGHT) - hostMetric(HOST_METRIC_MENU_HEIGHT) -
           hostMetric(HOST_METRIC_HSCROLL_HEIGHT)) / ch;
}
