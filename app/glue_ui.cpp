// The screen-side handlers of the running program: the settings the message
// row and the fields read, the cursor stack, speech, the status line, the
// help viewer's and the update service's texts, the voice settings, the
// typed-word matcher for option sheets, the key wait of the timers and the
// platform's questions about the supervisor's state.
#include <cstdio>
#include <cstring>

#include "app/glue.h"
#include "lang/proc/pfcmd.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "core/timer.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/system/sysvar.h"
#include "platform/app.h"
#include "platform/config.h"
#include "platform/event.h"
#include "platform/image.h"
#include "platform/scr.h"
#include "platform/statusline.h"
#include "print/base/printer.h"
#include "platform/window.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/info.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/tts.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/keys/wwr.h"
#include "widgets/syspref.h"

// ---- Settings: the message row and the fields read SysSettings by index ------

int appSetting(int index) { return index >= 0 && index < SET_COUNT ? SysSettings[index] : 0; }
void appSettingSet(int index, int value) {
  if (index >= 0 && index < SET_COUNT) SysSettings[index] = value;
}
int appDisplayOn() { return SysSettings[SET_DISPLAY_ON] != 0; }

// ---- Speech, overlays, modes ----------------------------------------------------

void appSpeak(const char* text, int kind) { ttsSpeak(kind, text); }
int appSharedOverlay() { return ovShared != nullptr; }
int appEvalError() { return calcLastError; }
void appEvalErrorSet(int code) { calcLastError = static_cast<int16_t>(code); }
// The recording indicator's offset: the procedure recorder's kind, the key
// capture (1 a macro definition, 2 the recorder), 5 more while paused.
int appRecordState() { return superUp.recKind() + macCaptureState + (macPaused ? 5 : 0); }
int appMenuMode() { return superMenuMode; }
int appStatusBarOpen() { return gioStatusIsOpen(); }
void appStatusBarText(const char* text) { gioStatusSetText(text); }
int appPreviewActive() { return pvwActive; }
void appStatusDescClear() { scrFillRow(ScreenLayout[LAY_DESC_ROW], scrColorRoles[ROLE_BACKGROUND]); }

// ---- Messages and the module switch -----------------------------------------------

void appMsgClear() { msgShow("", 0); }
void appModuleGlobalsClear() { msgDescNumber = 0; }
void appTtsModuleReset() { ttsModuleHookSet(nullptr); }
void appReportText(const char* text) { msgErrorf("%s", text ? text : ""); }
void appErrorNumber(int number) { appMessage(number, nullptr, FMSG_ERROR); }
void appErrorText(const char* text) { msgErrorf("%s", text ? text : ""); }
void appTtsError(int number, const char* arg) { appMessage(number, arg, FMSG_ERROR); }
int appSpeechOn() { return ttsSlots[0] != nullptr; }
int appHelpPrmInt() { return prmInt(); }

// ---- The popups: messages, frames, the top button row, the layout ----------------

void appPopupError(int number) { msgError(number); }
void appPopupInfo(int number) { msgInfo(number); }
int appPopupInfoText(const char* text) { return msgShow(text ? text : "", 0); }
void appBarHide() { mbtnBarHide(); }
void appBarShow() { mbtnBarShow(); }
void appPopupLayout(PopupLayout* out) {
  out->screenRows = ScreenLayout[LAY_ROWS];
  out->screenCols = ScreenLayout[LAY_COLUMNS];
  out->workTop = ScreenLayout[LAY_FIRST_ROW];
  out->workBottom = ScreenLayout[LAY_LAST_ROW];
  out->workLeft = ScreenLayout[LAY_FIRST_COL];
  out->workRight = ScreenLayout[LAY_LAST_COL];
  out->messageRow = ScreenLayout[LAY_MSG_ROW];
  out->promptRow = ScreenLayout[LAY_PROMPT_ROW];
  out->menuRow = ScreenLayout[LAY_MENU_ROW];
  out->descRow = ScreenLayout[LAY_DESC_ROW];
}
void appSetErrorFlag() { superErrorFlag = 1; }

// ---- Keys -----------------------------------------------------------------------

// The keys of the terminal module stay raw, and the word processor reads its
// own: the key translation table applies to neither.
int appTranslateOff() { return superModule == 2; }
void appVoiceEntry(int op) { voiceModeSet(op); }

void appTimerFlush(int) { gioDisplayFlush(); }

// ---- The update service: the shared overlay's expansion and error tables ----------

const uint8_t* appUpdExpandTable(uint32_t* size) {
  *size = 0;
  const Overlay* ov = ovShared;
  if (!ov || !ov->expansion || !ov->block) return nullptr;
  size_t at = static_cast<size_t>(ov->expansion - ov->block);
  if (at >= ov->blockSize) return nullptr;
  *size = static_cast<uint32_t>(ov->blockSize - at);
  return ov->expansion;
}

const uint8_t* appUpdErrorLinks(int shared, uint32_t* size) {
  *size = 0;
  const Overlay* ov = shared ? ovShared : ovModule;
  if (!ov) return nullptr;
  *size = ov->texts.tableSize[2];
  return ov->texts.table[2];
}

const char* appMsgText(int number) { return msgGetText(number, nullptr); }
void appUpdMessage(int number, const char* arg) { appMessage(number, arg, FMSG_ERROR); }
int appUpdAsk(int number, const char* arg) {
  char text[512];
  appMessageText(number, arg, text, sizeof text);
  return askParen(text) == 1;
}

// ---- Voice settings -----------------------------------------------------------------

void appAltCaptions(int on) {
  if (on) mbtnAltCaptionsOn();
  else mbtnAltCaptionsOff();
}
void appDescLine(int on) { prefDescLine = static_cast<int16_t>(on != 0); }
void appWordInput(int mode, int echoOff) {
  wwrSettings.mode = mode;
  wwrSettings.echoOff = echoOff;
}
int appEchoColour() { return scrColorRoles[ROLE_INV_STANDARD]; }
int appMessageRow() { return ScreenLayout[LAY_MSG_ROW]; }
int appScreenWindow() {
  GioWindow* w = scrMainWindow();
  return w ? w->id : 1;
}

// ---- Option lists and sheets ----------------------------------------------------------

// System variable 0: menus and the command-menu line show the menu line, and
// menus redraw even while a keyboard macro plays back.
int appMenuDisplay() { return sysVarWords[0] != 0; }
int appSysFoldersOnly() { return superSysFoldersOnly != 0; }
void appRepaint() { ++superRepaint; }
int appVoiceOn() { return voiceSettings[VS_MODE] != 0; }
int appTypedWords() { return wwrSettings.mode != 0; }
int appWordsLoad(const char* words) { return wwrSetWords(words); }
int appWordsFeed(int key) {
  int32_t kept = keyCurrent;
  keyCurrent = key;
  int r = wwrKey();
  keyCurrent = kept;
  return r;
}

// ---- The window layer ------------------------------------------------------------------

int appCurrencyFirstByte() { return fmtPrefs.currency[0] ? static_cast<uint8_t>(fmtPrefs.currency[0]) : -1; }
const char* appCurrencyText() { return fmtPrefs.currency[0] ? fmtPrefs.currency : nullptr; }
void appInfoBox() { infoBoxShow(); }
int32_t appEventWord3() { return keyEvent.x; }
void appObjAddRef(void* obj) {
  if (obj) ++static_cast<GioObject*>(obj)->refcount;
}
void appObjRelease(void* obj) {
  if (obj) objRelease(static_cast<GioObject*>(obj));
}

// ---- Start-up and the end --------------------------------------------------------------

void appResLibClose() { resLibClose(); }
// The command mode flag goes back as on a module switch, and no timer
// callback runs any more, nor any procedure's timer.
void appExitTimers() {
  superMenuMode = 0;
  timerList = nullptr;
  pfTimersFree();
}
