// The procedure-file command and the recorder. The command's first byte is the
// sub-command; file names take the active module's digit in place of "?".
// The recorder writes each executed command line (and the keys typed, by
// mode) into the safe update's work copy of the source; passwords never reach
// it (the supervisor ends the capture of a secret line writing nothing).
#include "lang/proc/pffcmd.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "lang/commands/cmd.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcomp.h"
#include "lang/proc/pflocal.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/fti.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "widgets/textedit.h"

int16_t recActive;
int16_t recMode;
int16_t recDialog;
int pfEditRuns;

namespace {

enum : int {
  M_REC_PREFIX = 32789, M_REC_MATCH1 = 32790, M_REC_MATCH3 = 32791, M_REC_KEYS = 32832, M_REC_MATCH2 = 32852,
  M_REC_MATCH0 = 32853, M_REC_AFTER0 = 32891, M_REC_HEAD_MENU = 33987, M_REC_HEAD_CMD = 33823,
  M_REC_WRITE = 34838, M_REC_TOO_LONG = 34864, M_ED_TITLE = 32835, M_ASK_DELETE = 32837, M_LISTING = 33842,
  M_LIST_HEAD = 33917, M_BAD_NAME = 34839, M_IN_USE = 34840, M_RECORDING = 34842, M_PROC_RUNS = 34843,
  M_NOT_RECORDING = 34845, M_NO_FILE = 34846, M_CREATE = 34882,
  M_NO_JOB = 34938, M_MACRO_REC = 34939, M_PAGE = 34958, M_PAUSED = 35133,
  REC_LINE = 75, REC_KEYS_MAX = MAC_WORK_TEXT,
};

void upPageSize(int* lines, int* columns) {
  *lines = 66;
  *columns = 80;
}
void upIndicator() {}
int upTrace() { return 0; }
int upShortcut(const char*, const char*) { return 0; }
void upProjOpen(const char*, char* startFile, int*) { startFile[0] = 0; }
void upStartDisplay(int, const char*) {}

const PfFileUpcalls pfFileDefaults = {upPageSize, upIndicator, upTrace, upShortcut, upProjOpen, upStartDisplay};

// The recording's files and texts.
FileRec recSource, recWork;
char recPath[FILE_PATH_MAX];
char* recPending;
uint8_t recKeys[REC_KEYS_MAX + 16];


// "pf?" with the digit of the module the source is compiled for.
std::string rule(const char* r) {
  std::string s = r;
  for (char& c : s)
    if (c == '?') c = static_cast<char>('0' + pfCompileModule());
  return s;
}

int readByte() { return cmdCursor ? *cmdCursor++ : 0; }

bool fileParam(FileRec* f) {
  std::memset(f, 0, sizeof *f);
  f->handle = -1;
  if (!prmFileName(rule("pf?").c_str(), f)) {
    pfMessage(M_BAD_NAME);
    return false;
  }
  return true;
}

void closeIfOpen(FileRec* f) {
  if (f && (f->flags & FILE_OPEN)) fileClose(f);
}

bool samePath(const char* a, const char* b) { return fileSameFile(a, b) != 0; }

int pfRunningNow() { return (pfRunFlags & PF_RUN_ACTIVE) || pfRunning; }

// ---- Recording: start and stop ----------------------------------------------------

void recStart() {
  int mode = readByte();
  FileRec src;
  if (cmdLineBuffer[0]) cmdLineBuffer[0] = 0;
  if (recActive) return pfMessage(M_RECORDING);
  if (pfRunningNow()) return pfMessage(M_PROC_RUNS);
  if (mode != 0 && macCaptureState == 1) return pfMessage(M_MACRO_REC);
  if (!fileParam(&src)) return;
  bool existed = fileOpen(&src, FM_RW_EXCL) != 0;
  if (!existed && !fileCreate(&src)) return pfMessage(M_CREATE);
  std::memset(&recWork, 0, sizeof recWork);
  recWork.handle = -1;
  if (!updOpen(&src, &recWork, rule("=bp?").c_str(), existed ? UPD_APPEND_TEXT : UPD_REWRITE)) {
    fileClose(&src);
    if (!existed) fileDelete(&src);
    return pfMessage(M_CREATE);
  }
  recSource = src;
  std::snprintf(recPath, sizeof recPath, "%s", src.path);
  recActive = 1;
  recMode = static_cast<int16_t>(mode);
  macPaused = 0;
  // A key recording writes its head line before each command's keys.
  if (mode == 1) recStartCapture();
  pfFileUp.indicator();
}

void recStop() {
  if (!recActive) return pfMessage(M_NOT_RECORDING);
  if (superQuit && recMode != 1) recRecord(0);
  if (macCaptureState == 2) {
    // The keys typed since the last command: leaving the module records them,
    // the stop command drops them, since they are the keys that typed it.
    recCollectKeys();
    if (superQuit) recRecord(3);
    recKeys[0] = 0;
  }
  recMode = 0;
  if (SysSettings[6] && !fileWrite(1, "\x1A", &recWork)) pfMessage(M_REC_WRITE);
  updCommit(&recSource, &recWork, rule("=bp?").c_str());
  recActive = 0;
  macPaused = 0;
  std::free(recPending);
  recPending = nullptr;
  pfFileUp.indicator();
  closeIfOpen(&recSource);
  FileRec src;
  std::memset(&src, 0, sizeof src);
  src.handle = -1;
  std::snprintf(src.path, sizeof src.path, "%s", recPath);
  pfEditCompile(&src, nullptr, 1, 0, 0);
}

// ---- Listing ----------------------------------------------------------------------

struct Lister {
  void* job;
  int lines, width, line, page;
  bool ok;
  const char* header;
};

bool listOut(Lister& l, const char* text) {
  if (!l.ok) return false;
  if (!edUp.printText(l.job, text)) l.ok = false;
  return l.ok;
}

// One printed line, a new page first when the page is full.
bool listLine(Lister& l, const std::string& text) {
  if (l.line == 0 || l.line >= l.lines) {
    if (l.page) listOut(l, "\f");
    ++l.page;
    char num[32];
    std::snprintf(num, sizeof num, " %d\n\n", l.page);
    listOut(l, "\n\n");
    listOut(l, l.header);
    listOut(l, num);
    l.line = 0;
  }
  ++l.line;
  return listOut(l, (text + "\n").c_str());
}

}  // namespace

PfFileUpcalls pfFileUp = pfFileDefaults;
void pfFileUpcallsReset() { pfFileUp = pfFileDefaults; }

void recStateReset() {
  if (recWork.flags & FILE_OPEN) fileClose(&recWork);
  if (recSource.flags & FILE_OPEN) fileClose(&recSource);
  recActive = recMode = recDialog = 0;
  std::free(recPending);
  recPending = nullptr;
  recPath[0] = 0;
}

int recKindNow() { return recActive ? (recMode == 2 ? 2 : 1) : 0; }

int recSetPending(const char* text) {
  std::free(recPending);
  recPending = text ? strdup(text) : nullptr;
  return !text || recPending;
}

int recWriteText(const char* text) {
  int ok = 1;
  if (recActive && !macPaused && !pfRunningNow()) {
    if (recPending && !fileWriteLine(recPending, &recWork)) ok = 0;
    if (ok && text && !fileWriteLine(text, &recWork)) ok = 0;
    if (!ok) pfMessage(M_REC_WRITE);
  }
  std::free(recPending);
  recPending = nullptr;
  return ok;
}

void recStartCapture() {
  macCaptureStart(2, 0);
  pfFileUp.indicator();
}

int recCollectKeys() {
  recKeys[0] = 0;
  if (macCaptureState != 2) return 0;
  int n = macCaptureJoin(recKeys, REC_KEYS_MAX);
  macCaptureState = 0;
  pfFileUp.indicator();
  return n;
}

namespace {

// The collected keys as key lines: the key word, then the keys within 75
// characters. A key recording puts a head line before them: a pause for one
// command, taken from the menus or the command line as the first key was, so
// that the keys that follow replay that command.
void recWriteKeys() {
  if (!recKeys[0]) return;
  if (recMode == 1) {
    const char* head = msgGetText(macCaptureMenuMode ? M_REC_HEAD_MENU : M_REC_HEAD_CMD, nullptr);
    if (head && *head && !fileWriteLine(head, &recWork)) return pfMessage(M_REC_WRITE);
  }
  MacroNode* node = macNodeNew(0, recKeys, macTextLen(recKeys));
  if (!node) return pfMessage(M_REC_WRITE);
  const char* lead = msgGetText(M_REC_KEYS, nullptr);
  std::string head = lead ? lead : "";
  for (int guard = 0; guard < 10000; ++guard) {
    char buf[REC_LINE + 2];
    int room = REC_LINE - static_cast<int>(head.size()) + 1;
    if (room < 8) break;
    uint16_t before = node->pos;
    int done = macKeysToText(node, buf, room);
    std::string line = head + buf;
    if (!done && !line.empty()) line.pop_back();
    if (!fileWriteLine(line.c_str(), &recWork)) {
      pfMessage(M_REC_WRITE);
      break;
    }
    if (done || node->pos == before) break;
  }
  std::free(node);
}

bool startsWith(const char* text, int msg, const char** rest) {
  const char* m = msgGetText(msg, nullptr);
  if (!m || !*m) return false;
  size_t n = std::strlen(m);
  if (strncasecmp(text, m, n) != 0) return false;
  *rest = text + n;
  return true;
}

}  // namespace

void recRecord(int op) {
  if (op == 1) return recStartCapture();
  if (op == 2) {
    recCollectKeys();
    return;
  }
  if (op == -1) {
    // a line that carries a password: its keys are dropped, nothing is written
    if (macCaptureState == 2) {
      recCollectKeys();
      recKeys[0] = 0;
    }
    if (recActive && (recMode == 1 || (recMode == 2 && cmdCurrentTree != cmdSystemTree))) recStartCapture();
    return;
  }
  if (!recActive) return;
  bool write = op == 0;
  if (write && macPaused) {
    // a paused recording writes nothing and forgets the pending line
    std::free(recPending);
    recPending = nullptr;
  }
  if (write && cmdLineBuffer[0] && !macPaused && !recDialog && !pfRunningNow() && recMode != 1) {
    const char* line = cmdLineBuffer;
    const char* rest = nullptr;
    if (startsWith(line, M_REC_PREFIX, &rest)) {
      const char* after = nullptr;
      if (startsWith(rest, M_REC_MATCH1, &after) || startsWith(rest, M_REC_MATCH2, &after) ||
          startsWith(rest, M_REC_MATCH3, &after)) {
        line = rest;
      } else if (startsWith(rest, M_REC_MATCH0, &after)) {
        const char* more = nullptr;
        if (startsWith(after, M_REC_AFTER0, &more)) line = after;
      }
    }
    recWriteText(line);
  }
  if (!macPaused && (macCaptureState == 2 || op == 3)) {
    if (op != 3) recCollectKeys();
    recWriteKeys();
    recKeys[0] = 0;
  }
  if (op == 3) return;
  if (recMode == 1 || (recMode == 2 && superModule != 1 && superMenuMode == 0)) recStartCapture();
}

// ---- The edit-and-compile loop -------------------------------------------------------

namespace {
uint16_t pfEditHelpOn;  // the help key switch as the loop found it

int pfEditKeyHook(EdWork*) {
  if (keyCurrent == KEY_F1) {
    // F1 never reaches the module's hook: it asks for help when the help key was on
    if (pfEditHelpOn == 1) keyHelp();
    return 1;
  }
  return moduleHooks.editKey ? moduleHooks.editKey(keyCurrent) : 3;
}
}  // namespace

int pfEditCompile(FileRec* source, FileRec* compiled, int sourceText, int editFirst, int editOnly) {
  uint16_t helpWas = pfEditHelpOn;
  pfEditHelpOn = keyHelpOn;
  pfCompileLine = 1;
  pfCompileCol = 0;
  char path[FILE_PATH_MAX];
  std::snprintf(path, sizeof path, "%s", source->path);
  FileRec target;
  std::memset(&target, 0, sizeof target);
  if (!fileBuildName(path, FOLDER_AS_TYPED, rule("=rf?").c_str(), &target)) {
    pfMessage(M_BAD_NAME);
    pfEditHelpOn = helpWas;
    return 0;
  }
  int ok = 0;
  for (;;) {
    if (editFirst) {
      char title[256];
      const char* t = msgGetText(M_ED_TITLE, nullptr);
      std::snprintf(title, sizeof title, "%s", t ? t : "");
      EdParams p{};
      edScreenParams(&p, title, 15000);
      p.ed_line0 = pfCompileLine == 0xFFFF ? 1 : pfCompileLine;
      p.ed_col0 = static_cast<int16_t>(pfCompileCol);
      p.ed_file = path;
      std::string save = rule("=bp?");
      p.ed_saveext = save.c_str();
      p.ed_new1252 = 1;  // the compiler reads its sources byte for byte
      p.ed_keyhook = pfEditKeyHook;
      ++pfEditRuns;
      int was = edSourceMode;
      edSourceMode = 1;
      char* text = edEdit(&p);
      edSourceMode = was;
      memFree(&text);
      if (keyCurrent == KEY_ESCAPE) break;
      if (editOnly) break;
    }
    closeIfOpen(source);
    closeIfOpen(compiled);
    if (ProcModule* m = pfFindModule(target.path)) {
      if (m->useCount > 0) {
        pfMessage(M_IN_USE);
        break;
      }
    }
    ok = pfCompile(path, rule("=rf?").c_str(), sourceText);
    if (ok || superQuit || pfRunningNow()) break;
    editFirst = 1;
    if (pfCompileLine == 0xFFFF) break;
  }
  closeIfOpen(source);
  closeIfOpen(compiled);
  pfEditHelpOn = helpWas;
  return ok;
}

int pfListSource(FileRec* source) {
  Lister l{};
  l.job = edUp.printOpen();
  if (!l.job) {
    pfMessage(M_NO_JOB);
    return 0;
  }
  pfFileUp.pageSize(&l.lines, &l.width);
  l.lines -= 7;
  l.width -= 6;
  if (l.lines < 1 || l.width < 1) {
    edUp.printClose(l.job);
    pfMessage(M_PAGE);
    return 0;
  }
  msgInfo(M_LISTING);
  char name[FILE_PATH_MAX];
  fileGetName(name, source);
  for (char* c = name; *c; ++c) *c = static_cast<char>(langUpper(static_cast<unsigned char>(*c)));
  char date[32], tbuf[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(date, sizeof date, "%d.%m.%Y", &tm);
  std::strftime(tbuf, sizeof tbuf, "%H:%M", &tm);
  char header[512];
  const char* fmt = msgGetText(M_LIST_HEAD, nullptr);
  std::snprintf(header, sizeof header, fmt ? fmt : "%s %s %s", name, date, tbuf);
  l.header = header;
  l.ok = true;
  char buf[1024];
  LineReader r{};
  r.file = source;
  bufLineOpen(&r, buf, sizeof buf);
  int number = 0;
  while (l.ok) {
    char* text = bufLineNext(&r);
    if (!text) {
      if (fileStatus != FST_END && fileStatus != FST_OK) pfMessage(M_READ);
      break;
    }
    ++number;
    char num[16];
    std::snprintf(num, sizeof num, "%4d: ", number);
    std::string s = text;
    std::string first = std::string(num) + s.substr(0, static_cast<size_t>(l.width));
    listLine(l, first);
    for (size_t at = static_cast<size_t>(l.width); at < s.size() && l.ok; at += static_cast<size_t>(l.width))
      listLine(l, "    : " + s.substr(at, static_cast<size_t>(l.width)));
    if (msgAskAbort()) break;
  }
  listOut(l, "\f");
  edUp.printClose(l.job);
  msgStatus("");
  return 1;
}

// ---- The command --------------------------------------------------------------------

void pfFileCommand() {
  int sub = readByte();
  if (superQuit) sub = 1;
  switch (sub) {
    case 0:  // start recording into a source
      recStart();
      return;
    case 1:  // stop recording, compile, edit on errors
      recStop();
      return;
    case 2: case 3: {  // compile (3: with source text), edit on errors
      FileRec src;
      if (!fileParam(&src)) return;
      if (recActive && samePath(src.path, recPath)) {
        pfMessage(M_IN_USE);
        cmdLineBuffer[0] = 0;
        return;
      }
      pfEditCompile(&src, nullptr, sub - 2, 0, 0);
      return;
    }
    case 4: {  // edit, then compile (b = 1: edit only)
      FileRec src;
      if (!fileParam(&src)) return;
      int only = readByte();
      if (recActive && samePath(src.path, recPath)) {
        pfMessage(M_NO_FILE);
        cmdLineBuffer[0] = 0;
        return;
      }
      pfEditCompile(&src, nullptr, 1, 1, only);
      return;
    }
    case 5: {  // a numbered listing
      FileRec src;
      if (!fileParam(&src)) return;
      if (!fileOpen(&src, FM_READ)) return pfMessage(M_OPEN);
      pfListSource(&src);
      fileClose(&src);
      return;
    }
    case 6: {  // delete the source and its compiled file
      FileRec src;
      if (!fileParam(&src)) return;
      if (askMsg(M_ASK_DELETE) != 1) return;
      FileRec compiled;
      std::memset(&compiled, 0, sizeof compiled);
      fileDelete(&src);
      if (fileBuildName(src.path, FOLDER_AS_TYPED, rule("=rf?").c_str(), &compiled)) fileDelete(&compiled);
      return;
    }
    case 7:  // the procedure trace screen
      if (!pfFileUp.traceScreen()) noiseError();
      return;
    case 8: case 9: case 10: {  // the developer procedures
      static const char* const names[3] = {"dev/makenew.rf3", "pd.rf0", "userdir.rf0"};
      if (cmdHooks.pausedForUser()) return pfMessage(M_PAUSED);
      FileRec f;
      std::memset(&f, 0, sizeof f);
      if (!fileFindSys(names[sub - 8], &f, 0x3007, nullptr)) return pfMessage(M_NO_FILE);
      pfRunProcedure(f.path, 1);
      return;
    }
    case 11: {  // a start-menu shortcut
      int b = readByte();
      const char* t = prmText();
      std::string text = t ? t : "";
      t = prmText();
      std::string name = t ? t : "";
      std::string arg;
      if (b) {
        arg = text;
      } else {
        if (!text.empty() && text.back() != '/' && text.back() != '\\') text += '/';
        arg = "-rad" + text;
      }
      if (!pfFileUp.shortcut(name.c_str(), arg.c_str())) noiseError();
      return;
    }
    case 12: {  // open a project folder, show its start display, leave the module
      const char* t = prmText();
      std::string folder = t ? t : "";
      if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
      char start[FILE_PATH_MAX] = {0};
      int flags = 0;
      pfFileUp.projOpen(folder.c_str(), start, &flags);
      // the start-up message and menu requests of the system preferences
      flags |= (sysPrefFlags >> 4) & 3;
      pfFileUp.startDisplay(flags, start);
      superExitCode = 3;
      superQuit = 1;
      return;
    }
    default:
      return;
  }
}

const char* recRecordingPath() { return recActive && recSource.path[0] ? recSource.path : nullptr; }
