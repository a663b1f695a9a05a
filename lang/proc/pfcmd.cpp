// The system-command interpreter: one compiled command at cmdCursor, its
// opcode byte first, the parameters in the compiled form every handler reads
// with the shared fetchers. Small commands are carried out here; the file
// slots, memory blocks and layouts, and the answers, error procedure and
// timers have files of their own, and families built elsewhere are reached
// through pfCmdUp. A handler reads exactly the parameters of its opcode and
// nothing past a failure; the stream carries no length of its own.
#include "lang/proc/pfcmd.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/timer.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/proc/pf.h"
#include "lang/proc/pflocal.h"
#include "lang/system/sysvar.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/clipboard.h"
#include "platform/dirs.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/dispfile.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/update.h"
#include "widgets/syspref.h"

uint8_t pfWorkBuf[PF_WORK_SIZE];
double pfLastExprNumber;
char* pfLastExprText;

namespace {

enum {
  MSG_NOT_HERE = 34975,     // chaining outside a run of its own
  MSG_BAD_NAME = 34839,     // not a usable procedure name
  MSG_BAD_SHAPE = 34951,
  MSG_NO_WORDS = 35213,     // the words lead to no command
  MSG_KEY_UNKNOWN = 34928,
  MSG_MACRO_TEXT = 34960,
  MSG_MACRO_LONG = 34929,
  MSG_LEFTOVER = 34980,
  MSG_WORK_BUSY = 35052,
  PF_SLEEP_MAX = 10000,     // longest sleep of opcode 51, milliseconds
  PF_CLIP_MAX = 999,        // longest text put on the clipboard
  PF_SYSVAR_TEXT = 1020,    // longest text written to a system variable
  PF_WAIT_SLICE = 10,       // a wait looks for a key this often, milliseconds
};

// The result code of the running command (a nested command keeps its own).
int pfCmdResult;

void pfEvalMessage(int code) { pfMessage(MSG_SHARED | (2000 + code)); }

// A text parameter into buffer (size bytes); a number formatted with 12 digits.
char* pfTextInto(char* buffer, size_t size) {
  buffer[0] = 0;
  prmTextLen = 0;
  if (prmNext(buffer, size, 0) == PK_NUMBER) {
    char num[64];
    mathFormatG(prmNumberValue, num, 12);
    std::snprintf(buffer, size, "%s", num);
    prmTextLen = static_cast<uint16_t>(std::strlen(buffer));
  }
  return buffer;
}

// Assigns a number or a text (n bytes, zeros allowed) to the variable.
int pfAssignNumber(VarRef* ref, double x) {
  calcPushNumber(x);
  return pfAssignTop(ref);
}
int pfAssignText(VarRef* ref, const char* text, size_t n) {
  if (n > 65534) n = 65534;
  calcPushStringLen(text, static_cast<int>(n));
  return pfAssignTop(ref);
}

// Waits at most ms for a key through the core clock; 1 when one came.
int pfWaitKey(long ms) {
  uint32_t start = sysTickCount();
  for (;;) {
    long gone = static_cast<long>(static_cast<uint32_t>(sysTickCount() - start));
    if (gone >= ms) return 0;
    long slice = ms - gone < PF_WAIT_SLICE ? ms - gone : long{PF_WAIT_SLICE};
    if (timerKeyWaitHook(static_cast<int>(slice)) != 0xFFFF) return 1;
  }
}

// A setting word that the message row reads through its own upcall as well.
void pfSetting(int index, int value) {
  SysSettings[index] = value;
  uiUp.settingSet(index, value);
}

// Screen output forced on for the length of a scope.
struct PfOutputOn {
  int16_t saved = scrOutputOff;
  PfOutputOn() { scrOutputOff = 0; }
  ~PfOutputOn() { scrOutputOff = saved; }
};

void pfFamilyMissing() { pfMessage(MSG_NO_COMMAND); }
void upScreen(int) { pfFamilyMissing(); }
void cmdUpPause(int) { pfFamilyMissing(); }
void upBreakpoints(int) { pfFamilyMissing(); }
void upPlain() { pfFamilyMissing(); }
void upFrameBar(int) { pfFamilyMissing(); }
const char* upNoDevice(const char*) { return nullptr; }

constexpr PfCmdUpcalls pfCmdUpDefaults = {upScreen, cmdUpPause, upBreakpoints, upPlain, upPlain,
                                          upFrameBar, upNothing, upNoDevice};

// ---- The commands ---------------------------------------------------------------

// 1: sound off or on; b = 2 beeps count times (at least once), showing a text
// first and waiting for a key after the beeps when there is one.
void opSound() {
  int b = pfByte();
  if (b != 2) {
    pfSetting(SET_SOUND, b);
    return;
  }
  int count = 1;
  char text[CMD_PARAM_BUF];
  text[0] = 0;
  int withText = 0;
  if (pfByte()) {
    count = prmInt();
    if (pfByte()) {
      std::snprintf(text, sizeof text, "%s", pfParamText());
      withText = 1;
    }
  }
  if (count < 1) count = 1;
  if (withText) {
    PfOutputOn on;
    msgInfof("%s", text);
  }
  int sound = uiUp.setting(SET_SOUND);
  pfSetting(SET_SOUND, 1);
  for (int i = 0; i < count; ++i) noiseBeep(2);
  pfSetting(SET_SOUND, sound);
  if (withText) {
    keyFlush();
    keyGet();
  }
}

// 2: runs the named procedure.
void opRun() {
  FileRec f;
  if (!pfProcName(&f)) return;
  int flags = pfByte();
  pfRunProcedure(f.path, flags);
}

// 3: chains the named procedure after this one; only inside a run of its own.
void opChain() {
  FileRec f;
  if (!pfProcName(&f)) return;
  int b = pfByte();
  if (!(pfRunFlags & PF_RUN_ACTIVE) || (pfRunFlags & PF_RUN_NESTED)) {
    pfMessage(MSG_NOT_HERE);
    return;
  }
  std::snprintf(pfNextName, sizeof pfNextName, "%s", f.path);
  pfRunFlags = static_cast<uint16_t>((pfRunFlags & ~PF_RUN_CHAIN_MEM) | (b ? PF_RUN_CHAIN_MEM : 0) | PF_RUN_CHAIN);
  pfStopFlag = 1;
}

// 6: shows the text, waits for a key, clears the message row. The column
// after the text is the output column the language reads.
void opAwaitKey() {
  char* text = pfParamTextOpt();
  PfOutputOn on;
  SysSettings[SET_EVAL_SWITCH] = msgInfof("%s", text);
  keyGet();
  scrClearRow(uiMessageRow());
}

// 7: screen output of procedures off (0), on (1), or one repaint (2).
void opDisplay() {
  int b = pfByte();
  if (b == 0) {
    pfSetting(SET_DISPLAY_ON, 0);
    if (!scrOutputOff) sbHideLevel();
    scrOutputOff = 1;
  } else if (b == 1) {
    pfSetting(SET_DISPLAY_ON, 1);
    int wasOff = scrOutputOff;
    scrOutputOff = 0;
    if (wasOff) sbShowLevel();
  } else if (b == 2) {
    PfOutputOn on;
    ++SysSettings[SET_DISPLAY_ON];
    moduleHooks.repaint();
    --SysSettings[SET_DISPLAY_ON];
  }
}

// 9: statement display off (1) or on (0); the prompt row is cleared.
void opStatementDisplay() {
  sysPrefProcSwitch[1] = static_cast<int16_t>(pfByte());
  scrClearRow(uiPromptRow());
}

// 10: waits seconds (default one) or until a key comes, which is dropped.
void opWait() {
  long ms = 1000;
  char* text = nullptr;
  if (pfByte()) {
    double s = prmNumber();
    // A wait of a day or more, or of no time: clamped, never an overflow.
    ms = !(s > 0) ? 0 : s >= 86400.0 ? 86400L * 1000 : static_cast<long>(s * 100) * 10;
    text = pfParamTextOpt();
  }
  if (text && text[0]) {
    PfOutputOn on;
    msgInfof("%s", text);
  }
  if (pfWaitKey(ms)) keyGet();
}

// 26: an error report: the text given, or the text of language error n.
void opErrorReport() {
  int n = static_cast<int16_t>(prmInt());
  char text[CMD_PARAM_BUF];
  if (pfByte()) {
    std::snprintf(text, sizeof text, "%s", pfParamText());
    pfCmdResult = n;
  } else {
    usrErrText(n, text, sizeof text);
  }
  memFree(&pfErrorText);
  pfErrorText = memStrDup(text);
  PfOutputOn on;
  int pause = uiUp.setting(SET_MSG_SWITCH);
  pfSetting(SET_MSG_SWITCH, 1);
  msgErrorf("%s", text);
  pfSetting(SET_MSG_SWITCH, pause);
}

// 33: moves the cursor; a shape 0-3 sets its shape.
void opCursor() {
  int row = prmInt();
  int col = prmInt();
  int shape = pfByte() ? prmInt() : -1;
  PfOutputOn on;
  scrCursorSet(row, col);
  if (shape > 3) pfMessage(MSG_BAD_SHAPE);
  else if (shape >= 0) scrCursorShape(shape);
}

// 37: a desktop callback: not available; the variable receives 0.
void opCallbackVar() {
  prmInt();
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  pfMessage(MSG_UNAVAILABLE);
  pfAssignNumber(&ref, 0);
}

// 42: clears the result code and the error state, frees the last error text.
void opClearError() {
  pfResultCode = 0;
  pfLastError = 0;
  calcLastError = 0;
  memFree(&pfErrorText);
}

// 47: key macros, key names and the procedures bound to keys.
void opKeys() {
  int b = pfByte();
  if (b == 0 || b == 1) {
    char name[KEY_NAME_MAX + 2];
    std::snprintf(name, sizeof name, "%s", prmString());
    int key = prmTextLen <= KEY_NAME_MAX ? keyNameToCode(name) : 0;
    if (b == 1) {
      if (key) macUndefine(key);
      return;
    }
    // The macro text may be longer than the text buffer: it is read whole
    // (up to what the macro buffer could take) rather than cut.
    std::vector<char> text(MAC_WORK_CAP + 1);
    pfTextInto(text.data(), text.size());
    if (!key) {
      pfMessage(MSG_KEY_UNKNOWN, name);
      return;
    }
    if (prmTextLen >= MAC_WORK_CAP) {
      pfMessage(MSG_MACRO_LONG, keyCodeToName(key, 2));
      return;
    }
    if (!pfWorkLock()) return;
    MacBuf buf{};
    buf.text = pfWorkBuf;
    pfWorkBuf[0] = 0;
    int status = 0;
    int ok = macTextToKeys(&buf, text.data(), MAC_WORK_CAP, &status);
    if (ok && status == 1) {
      macDefine(key, pfWorkBuf);
    } else if (!ok && status == 0xFFFF) {
      pfMessage(MSG_MACRO_LONG, keyCodeToName(key, 2));
    } else {
      pfMessage(MSG_MACRO_TEXT);
    }
    pfWorkUnlock();
    return;
  }
  int code = prmInt();
  if (b == 2) {
    VarRef ref;
    if (!prmVarRef(&ref)) return;
    const char* name = keyCodeToName(code, 2);
    pfAssignText(&ref, name, std::strlen(name));
  } else if (b == 3) {
    // A procedure bound to the key (the binding layer shows its own refusals).
    keyBindDefine(prmString(), code);
  } else if (b == 4) {
    keyBindRemove(code);
  } else {
    pfMessage(MSG_NO_COMMAND);
  }
}

// 49: the variable receives system variable n.
void opSysVarGet() {
  int n = prmInt();
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  CalcValue* before = calcTop;
  if (sysVarCommand(1, n, 0, nullptr) && calcTop == before + 1) pfAssignTop(&ref);
  while (calcTop > before) calcPop();
}

// 50: system variable n takes the value, when there is one.
void opSysVarSet() {
  int n = prmInt();
  prmTextBuf[0] = 0;
  int kind = prmNext(prmTextBuf, PF_SYSVAR_TEXT + 1, 0);
  if (kind == PK_NUMBER) sysVarCommand(0, n, prmNumberValue, nullptr);
  else if (kind == PK_TEXT) sysVarCommand(0, n, 0, prmTextBuf);
}

// 66: callbacks of the desktop platform: not available.
void opCallbacks() {
  int b = pfByte();
  if (b == 2) {
    int c = pfByte();
    if (c == 1) {
      if (pfByte()) prmInt();
      pfMessage(MSG_UNAVAILABLE);
      return;
    }
    VarRef ref;
    if (!prmVarRef(&ref)) return;
    prmNumber();
    if (pfByte()) prmNumber();
    pfAssignNumber(&ref, 0);
    return;
  }
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  prmNumber();
  pfMessage(MSG_UNAVAILABLE);
  pfAssignNumber(&ref, 0);
}

// 78, 79: hides or shows again the command the words lead to.
void opCommandMenu(int hide) {
  if (!cmdWordEnable(prmString(), hide)) pfMessage(MSG_NO_WORDS);
}

// 82: the clipboard's text into a variable, or a value onto the clipboard.
void opClipboard() {
  int b = pfByte();
  if (b == 0) {
    VarRef ref;
    if (!prmVarRef(&ref)) return;
    char* text = gioClipGetText();
    pfAssignText(&ref, text ? text : "", text ? std::strlen(text) : 0);
    memFree(&text);
  } else if (b == 1) {
    char* text = pfTextInto(prmTextBuf, PF_CLIP_MAX + 1);
    gioClipPutText(text);
  } else {
    pfMessage(MSG_NO_COMMAND);
  }
}

// ---- The opcode table ------------------------------------------------------------

using PfHandler = void (*)(int opcode);

struct PfOpRow {
  uint8_t opcode;
  PfHandler run;
};

// Every opcode that does something; any other shows message 34824.
constexpr PfOpRow pfOpRows[] = {
    {1, [](int) { opSound(); }},                                 // sound off, on, beep
    {2, [](int) { opRun(); }},                                   // run a procedure
    {3, [](int) { opChain(); }},                                 // chain a procedure after this one
    {5, [](int op) { pfCmdUp.screen(op); }},                     // screen and input
    {6, [](int) { opAwaitKey(); }},                              // message, then wait for a key
    {7, [](int) { opDisplay(); }},                               // screen output off, on, repaint
    {8, [](int) { sysPrefProcSwitch[0] = static_cast<int16_t>(pfByte()); }},  // single step
    {9, [](int) { opStatementDisplay(); }},                      // statement display
    {10, [](int) { opWait(); }},                                 // wait seconds or for a key
    {11, pfFileCommand},                                         // open a file into a slot
    {12, pfFileCommand},                                         // close a slot
    {13, pfFileCommand},                                         // read from a slot
    {14, pfFileCommand},                                         // write to a slot
    {15, pfFileCommand},                                         // seek in a slot
    {16, [](int op) { pfCmdUp.screen(op); }},                    // print a text
    {17, [](int op) { pfCmdUp.screen(op); }},                    // printing on
    {18, [](int op) { pfCmdUp.screen(op); }},                    // printing off
    {19, [](int) { pfCmdUp.pause(pfByte()); }},                  // pause for the user
    {20, [](int) { pfStopFlag = 1; }},                           // stop
    {21, [](int) {                                               // redimension an array
       VarRef ref;
       if (prmVarRef(&ref)) varArrayRedim(&ref);
     }},
    {22, [](int) { pfSetting(SET_BREAK_ON, pfByte()); }},        // the break key
    {24, [](int) {                                               // the description line
       prefDescLine = static_cast<int16_t>(pfByte());
       msgDescLineClear();
       msgDescLineDraw();
     }},
    {25, [](int) { pfSetting(SET_MSG_SWITCH, pfByte()); }},      // message pause
    {26, [](int) { opErrorReport(); }},                          // error report
    {27, [](int op) { pfCmdUp.screen(op); }},                    // tone sequence
    {28, [](int) { keyHelpOn = static_cast<uint16_t>(pfByte()); }},  // help key in procedures
    {29, [](int) { pfCmdLine(1); }},                             // a command line
    {30, [](int) {}},                                            // accepted, no effect
    {31, [](int op) { pfCmdUp.screen(op); }},                    // print bytes
    {32, [](int) { SysSettings[SET_SHELL_ALLOWED] = pfByte(); }},  // shell allowed
    {33, [](int) { opCursor(); }},                               // cursor place and shape
    {34, [](int) {}},                                            // accepted, no effect
    {35, pfMemCommand},                                          // layout read at an address
    {36, pfMemCommand},                                          // layout write at an address
    {37, [](int) { opCallbackVar(); }},                          // desktop callback: not available
    {38, [](int) {                                               // desktop callback: not available
       prmInt();
       prmInt();
       pfMessage(MSG_UNAVAILABLE);
     }},
    {39, pfMemCommand},                                          // layout read in a variable's buffer
    {40, pfMemCommand},                                          // layout write in a variable's buffer
    {41, pfMemCommand},                                          // a new buffer for a variable
    {42, [](int) { opClearError(); }},                           // clear the error state
    {43, pfAfterCommand},                                        // the error procedure
    {44, pfAfterCommand},                                        // prepared answers
    {45, [](int) { pfCmdUp.pause(pfByte()); }},                  // pause for the user
    {46, pfFileCommand},                                         // position in a slot
    {47, [](int) { opKeys(); }},                                 // key macros, names and bindings
    {48, [](int) { pfCmdUp.breakpoints(pfByte()); }},            // breakpoints
    {49, [](int) { opSysVarGet(); }},                            // read a system variable
    {50, [](int) { opSysVarSet(); }},                            // write a system variable
    {51, [](int) {                                               // sleep
       int ms = prmInt();
       nap(ms > PF_SLEEP_MAX ? PF_SLEEP_MAX : ms);
     }},
    {52, [](int op) { pfCmdUp.screen(op); }},                    // tones held in a variable
    {53, pfMemCommand},                                          // layout read in a block
    {54, pfMemCommand},                                          // layout write in a block
    {55, pfMemCommand},                                          // allocate a block
    {56, pfMemCommand},                                          // free blocks
    {57, pfFileCommand},                                         // temporary file into a slot
    {58, pfFileCommand},                                         // truncate a slot's file
    {60, [](int) { prmString(); }},                              // environment: no effect here
    {62, [](int) { sysShellEscape(); }},                         // shell command
    {63, pfMemCommand},                                          // buffer or block allocation
    {64, pfMemCommand},                                          // layout at an address, either way
    {65, [](int) { pfByte(); }},                                 // accepted, no effect
    {66, [](int) { opCallbacks(); }},                            // desktop callbacks: not available
    {67, pfFileCommand},                                         // a slot's system handle
    {69, pfAfterCommand},                                        // timers
    {70, [](int) { pfCmdUp.drawing(); }},                        // drawing statements
    {71, [](int) { voiceCommand(); }},                           // speech
    {72, [](int) { pfCmdUp.buttons(); }},                        // procedure buttons
    {73, [](int op) { pfCmdUp.frameBar(op); }},                  // the frame's menu bar
    {74, [](int op) { pfCmdUp.frameBar(op); }},                  // the frame's toolbar
    {75, [](int op) { pfCmdUp.frameBar(op); }},                  // the frame's status line
    {76, [](int) {}},                                            // accepted, no effect
    {78, [](int) { opCommandMenu(1); }},                         // hide a command from the menu
    {79, [](int) { opCommandMenu(0); }},                         // show it again
    {80, [](int) {                                               // the added-word file
       const char* name = prmString();
       cmdAddedLoad(name[0] ? name : "korve.mnu");
     }},
    {81, pfMemCommand},                                          // libraries: not offered
    {82, [](int) { opClipboard(); }},                            // the clipboard
};

constexpr std::array<PfHandler, 256> pfOpIndex() {
  std::array<PfHandler, 256> t{};
  for (const PfOpRow& r : pfOpRows) t[r.opcode] = r.run;
  return t;
}
constexpr std::array<PfHandler, 256> pfOps = pfOpIndex();

}  // namespace

PfCmdUpcalls pfCmdUp = pfCmdUpDefaults;
void pfCmdUpcallsReset() { pfCmdUp = pfCmdUpDefaults; }

// ---- Shared helpers ------------------------------------------------------------------

char* pfParamText() { return pfTextInto(prmParamBuf, CMD_PARAM_BUF); }

char* pfValueText() { return pfTextInto(prmTextBuf, CMD_TEXT_BUF); }

char* pfParamTextOpt() {
  if (pfByte()) return pfParamText();
  prmParamBuf[0] = 0;
  prmTextLen = 0;
  return prmParamBuf;
}

int pfProcName(FileRec* f) {
  const char* text = prmString();
  char ext[4] = {'r', 'f', static_cast<char>('0' + (superModule >= 0 && superModule <= 4 ? superModule : 0)), 0};
  std::memset(f, 0, sizeof *f);
  if (!text[0] || !fileBuildName(text, 0, ext, f)) {
    pfMessage(MSG_BAD_NAME);
    return 0;
  }
  return 1;
}

int pfAssignTop(VarRef* ref) {
  int ok = varAssign(ref);
  if (!ok) {
    calcLastError = calcTop->type == CV_ERROR ? calcTop->v.err : int16_t{CE_NOVAR};
    pfEvalMessage(calcLastError);
  }
  calcPop();
  return ok;
}

VarCell* pfVarCell(VarRef* ref, int create) {
  if (create) {
    calcPushNumber(0);
    if (!pfAssignTop(ref)) return nullptr;
  }
  VarCell* cell = static_cast<VarCell*>(varResolve(ref, 0));
  if (!cell) {
    calcLastError = varFailReason == 0 ? CE_NOVAR : varFailReason == 2 ? CE_CHARPOS : CE_SUBSCRIPT;
    pfEvalMessage(calcLastError);
  }
  return cell;
}

char* pfCellBuffer(VarCell* cell, size_t size) {
  char* b = static_cast<char*>(std::calloc(size + 1, 1));
  if (!b) {
    memFail();
    return nullptr;
  }
  varCellRelease(cell);
  cell->tag = VT_HEAPSTR;
  cell->len = static_cast<uint16_t>(size + 1);
  cell->u.heap = b;
  return b;
}

int pfWorkLock() {
  if (pfRunFlags & PF_RUN_WORKBUF) {
    pfMessage(MSG_WORK_BUSY);
    return 0;
  }
  pfRunFlags |= PF_RUN_WORKBUF;
  return 1;
}

void pfWorkUnlock() { pfRunFlags &= static_cast<uint16_t>(~PF_RUN_WORKBUF); }

// ---- The interpreter ------------------------------------------------------------------

int pfCommandExec(const uint8_t* stream) {
  int outer = pfCmdResult;
  pfCmdResult = 0;
  msgBox.link = 0;
  int errors = msgErrorCount;
  cmdCursor = stream;
  int op = pfByte();
  if (PfHandler run = pfOps[op]) run(op);
  else pfMessage(MSG_NO_COMMAND);
  // An error report leaves a code only with a text of its own; any other
  // command that showed an error leaves the code of that message, and its
  // text as the last error text.
  int result = pfCmdResult ? pfCmdResult : op == 26 ? 0 : msgBox.link;
  if (result) pfResultCode = static_cast<uint16_t>(result);
  if (!pfCmdResult && msgErrorCount != errors && op != 26) {
    memFree(&pfErrorText);
    pfErrorText = memStrDup(msgLastError);
  }
  pfCmdResult = outer;
  return result;
}

int pfSystemCommand(const uint8_t* payload, size_t len) {
  if (!len) {
    pfMessage(MSG_NO_COMMAND);
    return MSG_NO_COMMAND;
  }
  return pfCommandExec(payload);
}

void pfCmdLine(int reportLeftover) {
  char line[SUPER_LINE];
  const char* text = prmText();
  // A line cut short would be another command: a longer one is refused.
  if (prmTextLen > SUPER_LINE - 1) {
    pfMessage(MSG_CMD_TOOLONG);
    return;
  }
  std::snprintf(line, sizeof line, "%s", text);
  std::snprintf(cmdLineBuffer, SUPER_LINE, "%s", line);
  uint8_t out[CMD_OUT_MAX];
  ++cmdSystemMode;
  int n = superUp.cmdCompile(line, out, sizeof out);
  --cmdSystemMode;
  if (n > 0) {
    cmdCursor = out;
    if (out[0] == 1) {
      pfCommandExec(out + 1);
    } else {
      cmdCursor = out + 1;
      execCommandStep();
    }
    return;
  }
  const char* first = line;
  while (*first == ' ' || *first == '\t') ++first;
  if (cmdFailPos && cmdFailPos > first && cmdFailPos <= line + std::strlen(line)) {
    pfMessage(MSG_CMD_NOCMD);
    return;
  }
  uint8_t code[CMD_OUT_MAX];
  int r = parseExprTo(line, code, sizeof code, 1);
  if (r == 0) {
    pfEvalMessage(calcLastError);
    return;
  }
  if (r == 2) {
    if (reportLeftover) pfMessage(MSG_LEFTOVER);
    return;
  }
  CalcValue* v = calcEvalCompiled(code, parseCodeLen);
  if (calcLastError) {
    pfEvalMessage(calcLastError);
  } else if (v->type == CV_NUMBER) {
    pfLastExprNumber = v->v.num;
  } else if (calcIsText(v)) {
    size_t len = v->v.str.len ? v->v.str.len - 1u : 0u;
    char* copy = static_cast<char*>(memAlloc(len + 1));
    if (copy) {
      std::memcpy(copy, v->v.str.ptr, len);
      copy[len] = 0;
      memFree(&pfLastExprText);
      pfLastExprText = copy;
    }
  }
  calcPop();
}

void pfCmdRuntimeReset(int) {
  pfSlotsCloseAll();
  pfAfterReset();
  pfFreeBlocks();
  pfWorkUnlock();
}

void pfCmdStateReset() {
  pfCmdRuntimeReset(0);
  memFree(&pfLastExprText);
  memFree(&pfErrorText);
  pfLastExprNumber = 0;
  pfReadCount = 0;
  pfCmdResult = 0;
}
