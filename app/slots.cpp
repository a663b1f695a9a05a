// Every upcall table of the lower folders, slot by slot, as the wiring check
// sees them: appWire records each slot's start value (its fallback) before it
// fills anything, and the check finds any slot still holding it. A table that
// gains a slot without a name here fails to compile (the sizes are checked).
// Module hook tables (CalcHooks, ModuleHooks, the token hook, the hook
// globals of a module) are not upcalls: each module fills them when it starts
// and the Parts fix their values in between, so they are not listed.
#include <cstring>

#include "app/wiring.h"
#include "comm/ansi.h"
#include "core/dde.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/find.h"
#include "core/fmt.h"
#include "core/linereader.h"
#include "core/msg.h"
#include "core/proc.h"
#include "core/reslib.h"
#include "core/str.h"
#include "core/sys.h"
#include "core/timer.h"
#include "core/upcall.h"
#include "db/commands/dbsetup.h"
#include "db/services/dbtabdraw.h"
#include "db/query/dbqout.h"
#include "db/query/dbquery.h"
#include "db/reports/rprun.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/vwentry.h"
#include "graph/data.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_env.h"
#include "lang/system/fn_external.h"
#include "lang/system/fn_system.h"
#include "lang/functions/fn_text.h"
#include "lang/values/langup.h"
#include "lang/menu/menulang.h"
#include "lang/system/odbc.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/proc/pfcomp.h"
#include "lang/proc/pfdebug.h"
#include "lang/proc/pffcmd.h"
#include "platform/cells.h"
#include "platform/dirs.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/statusline.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/core/rangecmds.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/fti.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/mainmenu.h"
#include "supervisor/menu/show.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/speech/tts.h"
#include "supervisor/speech/voice.h"
#include "supervisor/startup.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/update.h"
#include "widgets/editfield.h"
#include "widgets/gcalc.h"
#include "widgets/iscrn.h"
#include "widgets/textedit.h"
#include "lingo/hyph.h"
#include "wp/ui/dispatch.h"
#include "wp/layout/reformat.h"
#include "wp/files/docfile.h"
#include "wp/model/fonts.h"
#include "wp/model/model.h"
#include "wp/ui/start.h"
#include "wp/edit/status.h"
#include "wp/ui/ling.h"
#include "wp/output/paranum.h"
#include "widgets/opsheet.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"
#include "widgets/syspref.h"

namespace {

// The tables in build order of their folders. Slot names are given in the
// order of the table's fields; a name starting with "=" is a slot whose start
// value is already the program's own handler, so there is no fallback to
// replace: it calls only its own folder or a lower one (the widgets' messages
// and questions, the window layer's own painter and scroll bars), or the
// Parts make it this platform's answer (no exchange partners, the clock of
// the C library, a mouse that needs no set-up).
#define APP_TABLES(X)                                                                                        \
  /* core */                                                                                                 \
  X(coreUp, "errorText msgState")                                                                            \
  X(docUp, "module pivotYear")                                                                               \
  X(fileUp, "askRetry message setting lineEnd preference cancelKey lockWaitBegin lockWaitEnd dateStore "     \
            "libFile libIndex")                                                                              \
  X(fileHooks, "=open close =remove =empty sharedCheck")                                                        \
  X(findHooks, "trace startupPhase")                                                                         \
  X(fmtHooks, "msgText roundDecimals formatG dateTime")                                                      \
  X(resLibUp, "error progress ask currentFolder rename =fatal")                                               \
  X(ddeClient, "=initiate =request =poke =advise =terminate =itemCall2 =itemCall3 =channelCall "             \
               "=setTimeout =nameCall eventWord3")                                                           \
  X(sysExitHooks, "procReset cmdTimers procUnload nameTables findEnd keyFile speech typedWords keyQueue "    \
                  "workBuffers keyBindings screen drawHandles shutdown")                                     \
  X(msgReportHook, "msgReportHook")                                                                          \
  X(fileExistsHook, "fileExistsHook")                                                                        \
  X(procHostText, "procHostText")                                                                            \
  X(strScreenPutHook, "strScreenPutHook")                                                                    \
  X(bfAssertHook, "bfAssertHook")                                                                            \
  X(sysClock, "=monoMs =sleepMs =wall =workUs")                                                                      \
  X(timerKeyWaitHook, "timerKeyWaitHook")                                                                    \
  X(timerFlushHook, "timerFlushHook")                                                                        \
  /* platform */                                                                                             \
  X(dirsHooks, "paramByte paramText shellAllowed procRunning message screenLeave screenBack")                \
  X(scrKeyFile, "promptOpen recording replaying recordToggle replayStart")                                   \
  X(gioLater, "configInt configText configWriteInt commandLine =paint =scrollBarLayout toolbarLayout "      \
              "=statusLayout =sbFree =sbSetPos =cursorReplace cursorShape menuEvent infoBox configDialog "    \
              "currentModule currencyFirstByte timersPending timerPoll =fontReleaseAll pictureCacheFree "    \
              "=colourDecode callbackRun endRequest runCommandText")                                                                    \
  X(sbDisplayOn, "sbDisplayOn")                                                                              \
  X(gioCurrencyTextHook, "gioCurrencyTextHook")                                                              \
  X(gioStatusDescClear, "gioStatusDescClear")                                                                \
  X(gioKeywordPainter, "gioKeywordPainter")                                                                  \
  /* supervisor */                                                                                           \
  X(uiUp, "setting settingSet cursorPush cursorPop helpPush helpPop speak previewActive previewEnd "         \
          "promptQuiet sharedOverlay autoReply storedReply evalError evalErrorSet recordState menuMode "     \
          "commandLineActive menuDescription statusBarOpen statusBarText descLineOn")                        \
  X(noiseSound, "=noiseSound")                                                                               \
  X(keyUp, "timersExist timerPoll nap beep message ask indicatorSet =outputSuppress displayUpdatesOn "       \
           "=rowsSave =rowText =putChar cursorPush cursorPlace cursorPop askLine askLineAt askEnter help "   \
           "breakSettingOn ctrlZSettingOn translateOff procRunning breakRequested breakRequest "             \
           "procRecording recSuspended procKeystrokes voiceEntry =mouseSetup =mouseShow menuHandleOf "        \
           "evalPendingClear cmdNextByte prmText prmFileName edit viewFile")                                 \
  X(superUp, "msgError msgInfo msgClear descLineDraw descOverrideClear moduleGlobalsClear lineEdit "         \
             "cmdMenuInput cmdCompile cmdCursor calcModuleFnReset pfRunning pfRecording recKind "            \
             "recWriteLine recRecord recSuppressClear pfRunProcedure pfResetRuntime pfRelease pfTraceFree "  \
             "varsRelease voiceModuleState ttsModuleReset mainMenuStart procStartFlag wpTopButtons "          \
             "cmdSecret cmdCompileTyped")                                                                    \
  X(superStart, "iniConfigLoad resLibClose")                                                                 \
  X(popupUp, "msgError msgInfo msgInfoText promptLine beep speak boxDraw barHide barShow lineInput layout "   \
             "setErrorFlag cmdFirstLevel systemTree cmdLine tutorial voiceOn")                               \
  X(ftiUp, "stacksInit fnMapInit bindSystemTree introShow sysPrefEdit remoteStartVar printerSetUp hdwPrefs") \
  X(mnuUp, "formatToday paramText runMenuEntryProc editor calculator formCommand pfFileCommand")                           \
  X(cmdMenuUp, "menuDisplay pausedForUser addedMask addedWord addedDescription pickProcedure pickServer "     \
               "pickServerFile")                                                                             \
  X(keyBindUp, "procFind procRun")                                                                           \
  X(filePromptUp, "lineEdit secretEdit sharedText")                                                          \
  X(fileCmdUp, "nextByte paramText paramString recordingFile dateOrder clock12")                             \
  X(paperUp, "dialog")                                                                                      \
  X(superPrint, "jobOpen jobOpenText jobClose textOut charOut getInfo portControl fontFind fontRelease printCgm fontMapEdit previewRun plotCgm fontPick makeFont descEdit") \
  X(helpUp, "=cmdByte prmInt =askLine =error =beep speechOn =key")                                                \
  X(updHooks, "expandTable errorLinks msgText message ask")                                                  \
  X(ovReportHook, "ovReportHook")                                                                            \
  X(gioToolbarImage, "gioToolbarImage")                                                                            \
  X(btnWidget, "create destroy setText setPlace setRect width activate deactivate draw erase isActive id")   \
  X(ttsUp, "error =text optLoad defEdit =pause")                                                               \
  X(speechPrm, "byte text integer fileName")                                                                 \
  X(voiceUp, "send paramKind3 paramKind3Query altCaptions descLine wordInput error errorText echoColour "     \
             "messageRow screenWindow")                                                                      \
  /* widgets */                                                                                              \
  X(optUp, "=error sharedFolders repaint")                                                                    \
  X(optEdUp, "=error =ask =beep voiceOn typedWords wordsLoad wordsFree wordsFeed wordsMatched")                 \
  X(opUp, "numParse decimalLocal cmdCursorSwap =error =errorNum =ask =beep")                                     \
  X(sysPrefUp, "=error =ask =notice =menuRowClear langApply")                                                    \
  X(iscrnUp, "nameKind varText assign store fieldPick")                                                    \
  X(edPasteActive, "=edPasteActive")                                                                         \
  X(edUp, "evalText printOpen printText printClose")                                                         \
  X(gcalcUp, "formula parseNumber decimalChar")                                                              \
  /* lang */                                                                                                 \
  X(langUp, "activeModule keyNameToCode objAddRef objRelease assertFail storeRef classifyName compilerProc "  \
            "localCell localArray moduleEntry message messageTextNum findProc runProc compiling")                           \
  X(cmdHooks, "activeModule addedMask addedWord pausedForUser message buildFileName assignTop")              \
  X(calcFnHooks, "message clock")                                                                            \
  X(calcFmtHooks, "=parseSpec =number =justify collate invertName")                                         \
  X(pfUp, "message systemCommand stepAsk pause postStatement runtimeReset drawingEnd")                       \
  X(pfCmdUp, "screen pause breakpoints drawing buttons frameBar breakStep devicePath")                       \
  X(pfcUp, "nameHooks keyList info errorLine evalError addedWords")                                          \
  X(pfFileUp, "pageSize indicator traceScreen shortcut projOpen startDisplay")                               \
  X(pfDbgUp, "pauseScreen menuLine")                                                                         \
  X(fnModUp, "sheetRow sheetCol sheetCursorKey docCursorKey viewScrollKey dbRecInfo")                       \
  X(fnOwners, "dbAggregateFunc dbLookupFunc dbFieldFunc dbFieldInfoFunc vwScreenItemName ssScreenSheetName " \
              "ssScreenRow ssScreenCol gfxStateFunc imgExprFunc =voiceSetting =mouseQuery =voiceStateName "  \
              "=voiceParam =ttsVoiceProp =fileInfo =filePromptFlags =ddeExprFunc =procExprFunc "             \
              "=fileFindFunc")                                                                               \
  X(odbcIf, "=allocConnection =connect =disconnect =lastError =execute =execDirect =isOpen =columnCount "    \
            "=columnInfo =fetch =closeStmt =listTexts =connQuery =connCall1 =connCall2 =connCall3 "          \
            "=columnsDescribe")                                                                              \
  X(mnuShowError, "mnuShowError")                       \
  /* modules */                                                                                              \
  X(cmPrintUp, "jobOpenText jobClose textOut charOut")                                                      \
  X(dbUp, "message errorNumber moduleQuit receiveFile statusLine msgBox msgBoxText repaint checkAbort "       \
          "repaintWindows")                                                                                \
  X(dbCmdUp, "pauseActive pauseEnd dataEntry")                                                              \
  X(dbTableDraw, "drawRow screenBox blankRun")                                                                   \
  X(dbDoc, "headerRead headerWrite passwordEntry cipherOpen cipherClose cipher")                             \
  X(dbIndex, "context slotOpen indexOpen indexClose slotClose errorMsg indexOwner indexOwnerSet")            \
  X(dbKit, "logon logoff create open close remove rename fields fileMode add rewrite find keyForm keyCount " \
            "keyNth indexCount serialValue lastAddress resGet resAdd resUpdate txBegin txCommit txAbort "    \
            "txSavePoint txRestore serverSearch serverDir indexSet batchRead indexes")                                      \
  X(fcUp, "settings")                                                                                      \
  X(dbViewOps, "alloc free freeLinks getItemValue pushItemValue putItemValue setItemValue itemType "         \
               "itemSize savePos restorePos freePos writeRecord redraw tableRows buildStandard syncSameFile " \
               "itemName findItem entryLoop itemFormat showInWindow")                                                              \
  X(vwQueryFieldEdit, "vwQueryFieldEdit")                                                                    \
  X(dbqUp, "run")                                                                                            \
  X(dbqDialog, "=menu =line =file =pick")                                                                    \
  X(rpUp, "tablePrint")                                                                                      \
  X(grafSheet, "holds cell defaultFormat namedCell")                                                             \
  X(ssCoreCalls, "=ask =editText =error =evalError =badCommand =errorNumber =errorNumbers")                             \
  X(ssModuleCalls, "save load readForeign printSettingsLoad writeCopy fileCommand speakRange fontPrompt")               \
  X(ssShapeCalls, "=copy =insert =remove =move")                                                           \
  X(ssTextJob, "=open =out =close =pageLines")                                                              \
  X(wpCoreUp, "paginateOne userDictDocFree redisplay redisplayArea drawRuler hScrollSync vScrollSync "       \
              "paraNumText reformatAtCursor fontIndicator modeIndicators paraNumLine paraNumCounts "        \
              "redisplayCurLine drawLine hiddenExpand paginate paintFrame noteCacheClear pictureView "  \
              "pictureConvert pictureCapture")                              \
  X(wpAllocHook, "=wpAllocHook")                                                                             \
  X(wpPrintUp, "=resolution =fontMatch =fontRelease")                                                        \
  X(wpFileUp, "reformatAll paginateAll =metricsName =textEndMark paperToDots "                             \
            "updateSectionPaper")                                                                          \
  X(wpStart, "printDefaultsLoad presetsLoad =loadFile editLoop speech autosave")                              \
  X(wpMove, "home end pageUp pageDown sentenceStart sentenceEnd docEnd paraEnd paraStart wordLeft "          \
            "wordRight mouse")                                                                               \
  X(wpRequests, "searchText searchOptions rulerPrompt formatName docPick markByKeys rangeKeyword tablePick")  \
  X(wpUp, "tellUser exitModule runCmdText lingFollowDocument argPick hiddenCollapseAll hiddenExpandAll "     \
         "autosave statusLine statusMsg showModes")                                                            \
  X(wpControlKeysHook, "wpControlKeysHook")                                                                \
  X(wpLingCalls, "=setLanguage =scInit =scTerm =scOpen =scClose =scVerify =scSuggest =scForgetWord =scIgnore "    \
                 "=scAddReplacement =scFindReplacement =scSaveUserDict =scAddUserDict =scCreateUserDict "         \
                 "=scFindUserDict =scRemoveUserDict =scAddWord =hyInit =hyTerm =hyOpen =hyClose =thInit =thTerm " \
                 "=thOpen =thClose =thLookup")                                                                   \
  X(wpCmdsInstallHook, "wpCmdsInstallHook")                                                                \
  X(wpReformatFromHook, "wpReformatFromHook")                                                                \
  X(wpHyphenEngine, "wpHyphenEngine")                                                                        \
  X(lingHyLangChanged, "lingHyLangChanged")

// Counts the blank-separated names in a slot list by counting the places where a word begins, so
// repeated, leading or trailing blanks add nothing. A leading "=" belongs to its word: "=error
// sharedFolders repaint" gives 3. It is constexpr because the size checks and the length of the
// row array need the result while compiling.
constexpr size_t appWords(const char* s) {
  size_t n = 0;
  // True while the scan is inside a word, so that only the first character of a name raises the
  // count.
  bool in = false;
  for (; *s; ++s) {
    // Only a blank ends a word; a tab or line break would be counted as part of a name. The long
    // lists are joined from several string literals, so a piece that lacks its closing blank would
    // fuse two names into one and lower the count.
    if (*s == ' ') in = false;
    else if (!in) in = true, ++n;
  }
  return n;
}

// Compares the number of names with the number of pointers that fit in the variable. With 8-byte
// pointers the five names of fileHooks need a table of 40 bytes. This proves the count but not the
// order: two names exchanged in a list still compile, and their slots would then be reported under
// each other's names. It also takes for granted that a table holds nothing but pointer-sized
// fields.
#define APP_SIZE_CHECK(var, names) \
  static_assert(appWords(names) * sizeof(void*) == sizeof(var), #var ": every slot needs its name");
// Expands to one static_assert for each table and produces no data. The macro brings its own
// semicolon because the list puts no separator between its entries.
APP_TABLES(APP_SIZE_CHECK)

struct AppTable {
  // The variable's own name as text, made by the macro below. The waiting table in the wiring is
  // matched against this spelling, so renaming a table variable means renaming it there too.
  const char* name;
  // Kept as a byte pointer so that one loop can step through tables of any type, one pointer width
  // at a time, without knowing the signatures of their functions.
  unsigned char* base;
  size_t bytes;
  // The same string that the size check counted, so its names and the table's pointers correspond
  // one to one, from the first field on.
  const char* slots;
};
// Taking the address of the variable works alike for a struct of hooks, for an array such as
// sysExitHooks and for a single hook pointer, which is then a table with one slot.
#define APP_TABLE_ROW(var, names) {#var, reinterpret_cast<unsigned char*>(&var), sizeof(var), names},
// The rows hold addresses and sizes, not slot values, so they stay right while the tables are
// being filled. Their order is that of APP_TABLES and decides the order of the slot numbers and of
// the report.
const AppTable appTables[] = {APP_TABLES(APP_TABLE_ROW)};

// The leading plus lets the entries follow one another without a separator: lists of 2 and 3 names
// after the 0 become 0 +2 +3, which is 5.
#define APP_COUNT(var, names) +appWords(names)
// The number of names in all tables together, which fixes the length of the row array while
// compiling, so recording needs no allocation.
constexpr size_t appSlotTotal = 0 APP_TABLES(APP_COUNT);

// Plain storage with no destructor: the check may run while the program
// ends, after objects with destructors are gone.
struct AppSlotRow {
  // What the callers of appSlot get to see. Its name points into the buffer of this same row, so a
  // row must stay where it is: a copied row would still point at the name in the old one.
  AppSlot slot;
  // A terminated copy, needed because the names in the list are parted by blanks and cannot serve
  // as separate strings. It holds 39 characters and the terminator.
  char name[40];
  // The raw bytes of the slot as they were when recorded. A null pointer is a start value like any
  // other, so slots without a fallback function are covered by the same comparison.
  unsigned char start[sizeof(void*)];
};
// Only the first appRowCount rows are in use. Their order follows the tables and then the fields,
// so a slot keeps its number if the rows are built again.
AppSlotRow appRows[appSlotTotal];
// Zero until the slots are recorded. Until then the lookups find no slot and appWiringFaults
// returns 0, which at that point says nothing about the wiring.
size_t appRowCount;

// Splits the tables into their slots with each slot's present value as its
// start value.
void appRowsBuild() {
  // Starting from zero lets the function run again without overrunning the array, but a later run
  // would take the handlers already filled in as start values. The filled slots would then look as
  // if they still held their fallbacks, so this has to run before the first assignment.
  appRowCount = 0;
  for (const AppTable& t : appTables) {
    const char* p = t.slots;
    // Position within this table, starting again at 0 for each one, whereas appRowCount runs on
    // across all tables.
    size_t index = 0;
    // The second condition keeps the writes inside appRows. The array was sized from the same
    // lists, so it is full only when the last name has been taken.
    while (*p && appRowCount < appSlotTotal) {
      while (*p == ' ') ++p;
      // Stops at the next blank or at the terminator, so the last name needs no blank after it.
      const char* end = p;
      while (*end && *end != ' ') ++end;
      // The word is empty only when blanks end the list, since the skip above then lands on the
      // terminator. Leaving here, before a row is taken, keeps an unnamed slot out of the array.
      if (end == p) break;
      AppSlotRow& row = appRows[appRowCount++];
      // Is 1 for a name marked with "=" and 0 otherwise, and serves twice: as the flag kept in the
      // slot and as the number of characters to skip before the name.
      int own = *p == '=';
      // For "=paint" the word has 6 characters and own is 1, so 5 are copied, starting after the
      // mark.
      size_t n = static_cast<size_t>(end - p - own);
      // A name too long for the buffer is cut to 39 characters, leaving room for the terminator. A
      // cut name would no longer match its row in the waiting table.
      if (n >= sizeof row.name) n = sizeof row.name - 1;
      std::memcpy(row.name, p + own, n);
      row.name[n] = '\0';
      // The address comes from the position of the name in the list: with 8-byte pointers the
      // fourth name, index 3, lies 24 bytes into the table. The table name points at the macro's
      // literal and the slot name at this row's buffer.
      row.slot = AppSlot{t.name, row.name, t.base + index * sizeof(void*), own};
      // Copied as bytes because the slots are function pointers of many different types, and the
      // value only has to be compared, not called. The line above must come first, as it sets the
      // address read here.
      std::memcpy(row.start, row.slot.at, sizeof(void*));
      // Advances for slots marked "=" as well, because they take up a field too; skipping them
      // would shift the address of each slot that follows.
      ++index;
      // The next round starts on the blank after this name and skips it, or on the terminator,
      // which ends the loop.
      p = end;
    }
  }
}

}  // namespace

// Called first by appWire: every slot still holds what its folder put there.
void appSlotsRecord() { appRowsBuild(); }

// Slot numbers run from 0 to one below this. It is the number of rows recorded so far, hence 0
// before appSlotsRecord has run.
int appSlotCount() { return static_cast<int>(appRowCount); }

// Returns 1 if a table of exactly this name is in the list, otherwise 0, also for a null name. It
// reads the fixed table list and not the recorded rows, so it answers correctly even before
// appSlotsRecord.
int appTableListed(const char* name) {
  for (const AppTable& t : appTables)
    if (name && std::strcmp(t.name, name) == 0) return 1;
  return 0;
}

// Gives the recorded slot of that number, or null when the number is out of range. The pointer
// leads into static storage, so the caller does not free it and may keep it.
const AppSlot* appSlot(int i) {
  if (i < 0 || i >= appSlotCount()) return nullptr;
  return &appRows[i].slot;
}

// Copies the recorded start value as raw bytes, so out must have room for one pointer. For a
// number out of range out is left as it was and nothing is returned to say so; callers should keep
// the number below appSlotCount.
void appSlotStartValue(int i, void* out) {
  if (i < 0 || i >= appSlotCount()) return;
  std::memcpy(out, appRows[i].start, sizeof(void*));
}

// Returns 1 if the slot holds the same bytes as when it was recorded and 0 if they differ, but
// also 0 for a number out of range. It compares values and keeps no record of assignments: a slot
// that was filled and then set back, or filled with the very function it started with, counts as
// still at its start.
int appSlotAtStart(int i) {
  if (i < 0 || i >= appSlotCount()) return 0;
  const AppSlotRow& row = appRows[i];
  // Reads the live table through the recorded address, so the answer follows changes made after
  // the wiring.
  return std::memcmp(row.slot.at, row.start, sizeof(void*)) == 0;
}

// Checks both directions: a slot must have been changed unless it is listed as waiting, and a
// listed one must not have been changed. Returns the number of slots that break this. With a
// report string, one line for each is appended to what the string already holds; null asks for the
// count alone.
int appWiringFaults(std::string* report) {
  int faults = 0;
  for (int i = 0; i < appSlotCount(); ++i) {
    const AppSlot* s = appSlot(i);
    // For these slots the start value is already a proper handler, so both keeping and replacing
    // it are accepted. The waiting table is not consulted for them.
    if (s->own) continue;
    // Null when the slot is not listed, otherwise the name of the subsystem it waits for. The
    // match is by exact table and slot name, so a misspelt row there leaves its slot to be
    // reported as unfilled.
    const char* waits = appSlotWaitsFor(s->table, s->name);
    int atStart = appSlotAtStart(i);
    // In order when both sides agree: at its start and listed (1 and true), or filled and not
    // listed (0 and false). voiceUp.send, listed and left alone, passes here. The comparison
    // relies on appSlotAtStart returning exactly 0 or 1.
    if (atStart == (waits != nullptr)) continue;
    // Counted before the report is looked at, so the result is the same with and without one.
    ++faults;
    if (!report) continue;
    *report += s->table;
    *report += '.';
    *report += s->name;
    *report += atStart ? ": still at its fallback\n" : ": filled, but listed as waiting for ";
    // A filled slot gets this far only if it is listed, so waits cannot be null here. If
    // voiceUp.send were filled, the line would read "voiceUp.send: filled, but listed as waiting
    // for voice recogniser".
    if (!atStart) {
      *report += waits;
      *report += '\n';
    }
  }
  return faults;
}
