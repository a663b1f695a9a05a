// The extended functions served outside the evaluator, reached through the
// owners' hand-over table, and the registration of the external group (these,
// the connectivity functions, the callbacks and the password hash). Where the
// codes' own argument handling is fixed (99-101, 115-118, 123-128, 134, 135,
// 137) the row does it and hands the owner plain values; the other owners
// read their arguments themselves. A call only ever replaces its own cells.
#include "lang/system/fn_external.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "core/dde.h"
#include "core/file.h"
#include "core/find.h"
#include "core/proc.h"
#include "lang/system/callback.h"
#include "lang/functions/fn_args.h"
#include "lang/system/fn_system.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/system/odbc.h"
#include "lang/functions/pwhash.h"
#include "lang/values/value.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/keys/key.h"
#include "supervisor/speech/tts.h"
#include "supervisor/speech/voice.h"

namespace {

// The file chooser of the prompt line: a chooser text of the flags, the
// pattern and, after ":", the title.
int extFilePrompt(const char* pattern, const char* title, int flag1, int flag2, int flag3, int listFlag, char* out) {
  out[0] = 0;
  if (!fileChooserFunction(title, pattern, flag1, flag2, flag3, listFlag)) return 0;
  std::snprintf(out, FN_CHOOSER_MAX + 1, "%s", filePromptUp.sharedText);
  return 1;
}

}  // namespace

// The owners that are there from the start; the others join later.
const FnOwners fnOwnersDefaults = {
    .dbAggregateFunc = nullptr,
    .dbLookupFunc = nullptr,
    .dbFieldFunc = nullptr,
    .dbFieldInfoFunc = nullptr,
    .vwScreenItemName = nullptr,
    .ssScreenSheetName = nullptr,
    .ssScreenRow = nullptr,
    .ssScreenCol = nullptr,
    .gfxStateFunc = nullptr,
    .imgExprFunc = nullptr,
    .voiceSetting = voiceSetting,
    .mouseQuery = keyEventInfo,
    .voiceStateName = voiceStateName,
    .voiceParam = voiceSetParam,
    .ttsVoiceProp = ttsSetting,
    .fileInfo = fileInfo,
    .filePromptFlags = extFilePrompt,
    .ddeExprFunc = ddeExprFunc,
    .procExprFunc = procExprFunc,
    .fileFindFunc = fileFindFunction,
};
FnOwners fnOwners = fnOwnersDefaults;
void fnOwnersReset() { fnOwners = fnOwnersDefaults; }

namespace {

enum : int { EXT_ERR_NO_SHEET = 13, EXT_SHEET_NONE_MSG = 1086 };

// The top cell becomes the text (cut at its first zero).
void extSetText(const char* text) {
  calcCellRelease();
  size_t n = std::strlen(text);
  if (n > 65534) return calcSetError(CE_MEMORY);
  calcStrLen = static_cast<uint16_t>(n + 1);
  calcSetString(text);
}

void extSetNumber(double x) {
  calcCellRelease();
  calcSetNumber(x);
}

// The code after the extended code, from the count byte when the row has one,
// handed to an owner's routine; reading goes on where the routine stopped.
void extOwnerCode(FnCall& c, int (*routine)(int, CalcCursor*)) {
  const FnEntry* row = fnLookup(c.code);
  const uint8_t* start = row && (row->form & FN_COUNT) ? c.cur - 1 : c.cur;
  CalcCursor cur{start, c.end};
  routine(c.code - 256, &cur);
  if (cur.cur < start || cur.cur > c.end) {
    c.bad = 1;
    return;
  }
  if (cur.cur > c.cur) c.cur = cur.cur;
}

// ---- the database module ------------------------------------------------------

bool extDatabaseHere() { return langUp.activeModule() == FN_MODULE_DATABASE; }

// 13, 15-32: statistics of a view item over records. The item reference is
// a cell; the condition, when written, is deferred code right before the call
// (no cell), which the database module's argument hook compiles. Compiled
// without that hook the condition is a cell like any argument.
void extDbAggregate(FnCall& c) {
  const int written = c.code == 256 + 13 ? 2 : c.count;
  const uint8_t* call = c.cur - (c.code == 256 + 13 ? 2 : 3);  // the 254 byte
  const bool deferred = written == 2 && calcDeferredEnd == call;
  const int cells = written == 2 && !deferred ? 2 : 1;
  if (calcDepth() < cells) {
    c.bad = 1;
    return;
  }
  if (!fnOwners.dbAggregateFunc || !extDatabaseHere()) return fnCallError(cells, CE_NOFUNC);
  if (cells == 2) return fnCallError(cells, 31);
  fnOwners.dbAggregateFunc(c.code - 256, calcEmbedStart, written);
}

// 14: a record of another file looked up by key values.
void extDbLookup(FnCall& c) {
  if (!fnOwners.dbLookupFunc || !extDatabaseHere()) return fnCallError(c.count, CE_NOFUNC);
  fnOwners.dbLookupFunc(c.count);
}

// 47, 48: field functions by name.
void extDbField(FnCall& c) {
  if (!fnOwners.dbFieldFunc || !extDatabaseHere()) return fnCallError(c.count, CE_NOFUNC);
  fnOwners.dbFieldFunc(c.code - 256);
}

// 66, 67, 69, 78 (one argument), 80 and 221 (a count byte, one or two):
// item, view and element information. The owner finds the count byte of 80
// and 221 at cursor->cur and leaves one cell in place of the arguments.
void extDbFieldInfo(FnCall& c) {
  int cells = c.code == 256 + 80 || c.code == 256 + 221 ? c.count : 1;
  if (!fnOwners.dbFieldInfoFunc || !extDatabaseHere()) return fnCallError(cells, CE_NOFUNC);
  extOwnerCode(c, fnOwners.dbFieldInfoFunc);
}

// 123 (key): the current view's movement handler with the key as current key.
void extViewKey(FnCall&) {
  if (!calcArgInt()) return;
  if (fnModUp.viewScrollKey == fnModUpDefaults.viewScrollKey) return calcSetError(CE_NOFUNC);
  int32_t saved = keyCurrent;
  keyCurrent = calcArgInts[1];
  int answer = fnModUp.viewScrollKey(calcArgInts[1]);
  keyCurrent = saved;
  calcSetNumber(answer);
}

// 135 (row, column): the name of the view item shown there.
void extViewItem(FnCall&) {
  if (!calcArgsInt(2)) return;
  if (!fnOwners.vwScreenItemName || !extDatabaseHere()) return calcSetError(CE_NOFUNC);
  const char* name = fnOwners.vwScreenItemName(calcArgInts[1], calcArgInts[2]);
  extSetText(name ? name : "");
}

// ---- the worksheet ---------------------------------------------------------------

// 124 (key): the worksheet's cursor handler with the key as current key;
// error 13 (set by the handler) when the worksheet cannot take it.
void extSheetKey(FnCall&) {
  if (!calcArgInt()) return;
  if (fnModUp.sheetCursorKey == fnModUpDefaults.sheetCursorKey) return calcSetError(CE_NOFUNC);
  int32_t saved = keyCurrent;
  keyCurrent = calcArgInts[1];
  int answer = fnModUp.sheetCursorKey();
  keyCurrent = saved;
  if (calcTop->type != CV_ERROR) calcSetNumber(answer);
}

// 125 (row, column): "sheet.rNcM" of the cell shown there; 126 the sheet's
// name; 127, 128 its row and column (0 when none). All four refuse a
// negative position with error 18.
void extSheetAt(FnCall& c) {
  if (!calcArgsInt(2)) return;
  if (!fnOwners.ssScreenSheetName || !fnOwners.ssScreenRow || !fnOwners.ssScreenCol)
    return calcSetError(CE_NOFUNC);
  int code = c.code - 256, row = calcArgInts[1], col = calcArgInts[2];
  if (row < 0 || col < 0) return calcSetError(CE_DOMAIN);
  if (code == 127) return calcSetNumber(fnOwners.ssScreenRow(row, col));
  if (code == 128) return calcSetNumber(fnOwners.ssScreenCol(row, col));
  const char* name = fnOwners.ssScreenSheetName(row, col);
  if (!name) name = "";
  if (code == 126) return extSetText(name);
  char text[300];
  std::snprintf(text, sizeof text, "%.255s.r%dc%d", name, fnOwners.ssScreenRow(row, col),
                fnOwners.ssScreenCol(row, col));
  extSetText(text);
}

// ---- graphics ------------------------------------------------------------------

void extGraphics(FnCall& c) {
  if (!fnOwners.gfxStateFunc) return fnCallError(c.count, CE_NOFUNC);
  extOwnerCode(c, fnOwners.gfxStateFunc);
}

void extImage(FnCall& c) {
  if (!fnOwners.imgExprFunc) return fnCallError(c.count, CE_NOFUNC);
  extOwnerCode(c, fnOwners.imgExprFunc);
}

// ---- voice, speech and mouse --------------------------------------------------

// 99 (setting [, value]): the voice setting's value before a change.
void extVoiceSetting(FnCall& c) {
  if (!calcArgsInt(c.count)) return;
  int n = calcArgInts[1];
  if (n < 0 || n >= VOICE_SETTINGS) return calcSetError(CE_DOMAIN);
  int error = 0;
  long old = fnOwners.voiceSetting(n, c.count == 2, c.count == 2 ? calcArgInts[2] : 0, &error);
  if (error) return calcSetError(error);
  calcSetNumber(static_cast<uint32_t>(old));
}

// 100 (property [, value]): the current mouse state, the value handed on;
// 101 (property): the last mouse event.
void extMouse(FnCall& c) {
  int count = c.code == 256 + 100 ? c.count : 1;
  if (!calcArgsInt(count)) return;
  int n = calcArgInts[1];
  if (n < 0 || n > (c.code == 256 + 100 ? 15 : 16)) return calcSetError(CE_DOMAIN);
  if (c.code == 256 + 101) return calcSetNumber(fnOwners.mouseQuery(n, 0, 1));
  calcSetNumber(fnOwners.mouseQuery(n, count == 2, count == 2 ? calcArgInts[2] : 0));
}

// 118 (n): the name of voice state n.
void extVoiceState(FnCall&) {
  if (!calcArgNum()) return;
  const char* name = fnOwners.voiceStateName(static_cast<int32_t>(calcTruncToInt(calcArgs[1])));
  extSetText(name ? name : "");
}

// 134 (name [, value]): the voice recogniser's parameter.
void extVoiceParam(FnCall& c) {
  int set = c.count == 2;
  int value = 0;
  if (set) {
    if (!calcArgNum()) {
      calcArgsNum(2);
      return;
    }
    value = static_cast<int32_t>(calcTruncToInt(calcArgs[1]));
    calcPop();
  }
  if (!calcArgStr()) return;
  std::string name(calcText1, strnlen(calcText1, calcTextLen1 ? calcTextLen1 - 1u : 0u));
  int r = fnOwners.voiceParam(name.c_str(), set, value);
  extSetNumber(static_cast<uint32_t>(r));
}

// 137 (property, voice [, value]): a speech voice's property.
void extVoiceProp(FnCall& c) {
  CalcValue* first = calcTop - c.count + 1;
  for (CalcValue* a = first; a <= calcTop; ++a) {
    if (a->type != CV_NUMBER) {
      while (calcTop > first) calcPop();
      return calcSetError(CE_DOMAIN);
    }
  }
  long value = 0;
  int set = c.count == 3;
  if (set) {
    value = static_cast<int32_t>(calcTruncToInt(calcTop->v.num));
    calcPop();
  }
  int voice = static_cast<int32_t>(calcTruncToInt(calcTop->v.num));
  calcPop();
  int property = static_cast<int32_t>(calcTruncToInt(calcTop->v.num));
  long number = 0;
  const char* text = nullptr;
  switch (fnOwners.ttsVoiceProp(property, voice, set, value, &number, &text)) {
    case 1: return calcSetNumber(static_cast<double>(number));
    case 2: return extSetText(text ? text : "");
    default: return calcSetNumber(0.0);
  }
}

// ---- files ------------------------------------------------------------------------

// 115 (name, item): item n of the named file.
void extFileInfo(FnCall&) {
  int n;
  if (!fnArgsTextInt(&n)) return;
  std::string name(calcText1, strnlen(calcText1, calcTextLen1 ? calcTextLen1 - 1u : 0u));
  calcCellZero();
  calcSetNumber(fnOwners.fileInfo(name.c_str(), n));
}

// 116 (pattern, title, three flags): the file chosen, or the empty text.
void extChooseFile(FnCall& c) {
  if (c.count != 5) {
    c.bad = 1;
    return;
  }
  char chosen[FN_CHOOSER_MAX + 1] = "";
  int ok = calcArgsInt(3);
  int flags[3] = {calcArgInts[1], calcArgInts[2], calcArgInts[3]};
  calcPop();
  if (ok && calcArgStr2()) {
    std::string pattern(calcText1, strnlen(calcText1, calcTextLen1 ? calcTextLen1 - 1u : 0u));
    std::string title(calcText2, strnlen(calcText2, calcTextLen2 ? calcTextLen2 - 1u : 0u));
    fnOwners.filePromptFlags(pattern.c_str(), title.c_str(), flags[0], flags[1], flags[2], 0, chosen);
  }
  calcArgsInt(2);
  extSetText(chosen);
}

// 117: a name chosen from the list, returned at the first choice.
void extPickFile(FnCall&) {
  char chosen[FN_CHOOSER_MAX + 1] = "";
  fnOwners.filePromptFlags("", "", 0, 0, 0, 1, chosen);
  calcPushString(chosen);
}

// ---- services through the argument access --------------------------------------

// Reads the call's arguments as records, runs the service and leaves its
// value in the first argument's cell (pushed when there are none).
void extService(FnCall& c, FnServiceFunc service) {
  int n = c.count;
  StubArg args[256];
  argBegin(n);
  for (int i = 0; i < argCount; ++i) {
    args[i].kind = argType(i);
    args[i].number = argNumber(i);
    args[i].text = args[i].kind == ARG_TEXT ? argString(i) : nullptr;
  }
  StubResult out;
  out.kind = STUB_RESULT_NUMBER;
  out.number = 0;
  out.text[0] = 0;
  int served = service(c.code - 256, args, argCount, &out);
  argEnd(0);
  if (n <= 0) calcPush();
  if (!served) return calcSetError(CE_NOFUNC);
  out.text[STUB_TEXT_SIZE - 1] = 0;
  if (out.kind == STUB_RESULT_TEXT) return extSetText(out.text);
  extSetNumber(out.number);
}

void extExchange(FnCall& c) { extService(c, fnOwners.ddeExprFunc); }
void extProcess(FnCall& c) { extService(c, fnOwners.procExprFunc); }
void extFind(FnCall& c) { extService(c, fnOwners.fileFindFunc); }

// ---- callbacks and the password hash ----------------------------------------------

void extCallback(FnCall& c) { calcCallbackOp(c.code - 256); }

// 170 (text, salt): the salted hash of the text; the empty text when an
// argument is no text.
void extPasswordHash(FnCall&) {
  argBegin(2);
  bool texts = argType(0) == ARG_TEXT && argType(1) == ARG_TEXT;
  std::string hash = texts ? pwHash(argString(0), argString(1)) : "";
  argEnd(0);
  extSetText(hash.c_str());
}

}  // namespace

void fnRegisterExternal() {
  static const FnEntry rows[] = {
      {256 + 13, 0, FN_ARGS_SELF, extDbAggregate},        // database: first matching table record
      {256 + 14, FN_COUNT, FN_ARGS_COUNT, extDbLookup},   // database: record of another file
      {256 + 15, FN_COUNT, FN_ARGS_SELF, extDbAggregate},  // database aggregates, first form:
      {256 + 16, FN_COUNT, FN_ARGS_SELF, extDbAggregate},  // sum, minimum, maximum, average,
      {256 + 17, FN_COUNT, FN_ARGS_SELF, extDbAggregate},  // deviations, variance, squares, count
      {256 + 18, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 19, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 20, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 21, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 22, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 23, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 24, FN_COUNT, FN_ARGS_SELF, extDbAggregate},  // the same, second form
      {256 + 25, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 26, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 27, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 28, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 29, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 30, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 31, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 32, FN_COUNT, FN_ARGS_SELF, extDbAggregate},
      {256 + 47, 0, 2, extDbField},                       // database: set a field by name
      {256 + 48, 0, 1, extDbField},                       // database: a field's value by name
      {256 + 66, 0, 1, extDbFieldInfo},        // database: field and record information
      {256 + 67, 0, 1, extDbFieldInfo},
      {256 + 69, 0, 1, extDbFieldInfo},
      {256 + 78, 0, 1, extDbFieldInfo},
      {256 + 80, FN_COUNT, FN_ARGS_COUNT, extDbFieldInfo},
      {256 + 99, FN_COUNT, FN_ARGS_COUNT, extVoiceSetting},  // voice setting
      {256 + 100, FN_COUNT, FN_ARGS_COUNT, extMouse},     // current mouse state
      {256 + 101, 0, 1, extMouse},                        // last mouse event
      {256 + 102, 0, 1, extGraphics},                     // graphics: width of a text
      {256 + 103, 0, 0, extGraphics},                     // graphics state values
      {256 + 104, 0, 0, extGraphics},
      {256 + 105, 0, 0, extGraphics},
      {256 + 106, 0, 0, extGraphics},
      {256 + 107, 0, 0, extGraphics},
      {256 + 108, 0, 0, extGraphics},
      {256 + 109, 0, 0, extGraphics},
      {256 + 110, 0, 0, extGraphics},
      {256 + 111, 0, 0, extGraphics},
      {256 + 112, 0, 0, extGraphics},
      {256 + 113, 0, 0, extGraphics},
      {256 + 115, 0, 2, extFileInfo},                     // file information
      {256 + 116, FN_COUNT, 5, extChooseFile},            // file chooser (one byte after the call)
      {256 + 117, 0, 0, extPickFile},                     // file chosen from the list
      {256 + 118, 0, 1, extVoiceState},                   // voice state name
      {256 + 121, 0, 0, extGraphics},                     // graphics: character height, descent
      {256 + 122, 0, 0, extGraphics},
      {256 + 123, 0, 1, extViewKey},                      // view: movement key
      {256 + 124, 0, 1, extSheetKey},                     // worksheet: cursor key
      {256 + 125, 0, 2, extSheetAt},                      // worksheet: cell shown at a screen position
      {256 + 126, 0, 2, extSheetAt},                      // its sheet, row and column
      {256 + 127, 0, 2, extSheetAt},
      {256 + 128, 0, 2, extSheetAt},
      {256 + 134, FN_COUNT, FN_ARGS_COUNT, extVoiceParam},  // voice recogniser parameter
      {256 + 135, 0, 2, extViewItem},                     // view item at a screen position
      {256 + 137, FN_COUNT, FN_ARGS_COUNT, extVoiceProp},   // speech voice property
      {256 + 138, 0, 2, extGraphics},                     // graphics: image information
      {256 + 139, 0, 0, extGraphics},                     // graphics: clip rectangle
      {256 + 140, 0, 0, extGraphics},
      {256 + 141, 0, 0, extGraphics},
      {256 + 142, 0, 0, extGraphics},
      {256 + 143, FN_COUNT, FN_ARGS_COUNT, extGraphics},  // graphics: character grid geometry
      {256 + 146, FN_COUNT, FN_ARGS_COUNT, extImage},     // pixel of the screen or an image
      {256 + 152, 0, 3, extGraphics},                     // fonts: open, release, flags, count, name
      {256 + 153, 0, 1, extGraphics},
      {256 + 154, 0, 2, extGraphics},
      {256 + 155, 0, 0, extGraphics},
      {256 + 156, 0, 1, extGraphics},
      {256 + 158, 0, 0, extGraphics},                     // graphics: the display's resolution
      {256 + 159, 0, 0, extGraphics},
      {256 + 170, 0, 2, extPasswordHash},                 // password hash
      {256 + 172, 0, 0, extGraphics},                     // graphics: output state and its file
      {256 + 173, 0, 0, extGraphics},
      {256 + 192, 0, 2, extExchange},                     // data exchange
      {256 + 193, 0, 2, extExchange},
      {256 + 194, 0, 3, extExchange},
      {256 + 195, 0, 2, extExchange},
      {256 + 196, 0, 1, extExchange},
      {256 + 197, 0, 2, extExchange},
      {256 + 198, 0, 3, extExchange},
      {256 + 199, 0, 1, extExchange},
      {256 + 200, 0, 0, extExchange},
      {256 + 201, 0, 0, extExchange},
      {256 + 202, 0, 2, extExchange},
      {256 + 203, 0, 2, extExchange},
      {256 + 204, 0, 2, extExchange},
      {256 + 205, FN_COUNT, FN_ARGS_COUNT, extImage},     // set a pixel of the screen or an image
      {256 + 206, 0, 2, extImage},                        // image values and colours
      {256 + 207, 0, 2, extImage},
      {256 + 208, 0, 1, extImage},
      {256 + 209, 0, 3, extImage},
      {256 + 210, 0, 3, extImage},
      {256 + 211, 0, 3, extImage},                        // text read from the character screen
      {256 + 212, 0, 1, extProcess},                      // process queries
      {256 + 213, 0, 1, extProcess},
      {256 + 214, 0, 1, extProcess},
      {256 + 215, FN_COUNT, FN_ARGS_COUNT, extProcess},   // start a program
      {256 + 216, 0, 2, extFind},                         // file search: first, next, end
      {256 + 217, 0, 0, extFind},
      {256 + 218, 0, 0, extFind},
      {256 + 219, 0, 3, extCallback},                     // make a callback entry
      {256 + 220, 0, 1, extCallback},                     // free a callback entry
      {256 + 221, FN_COUNT, FN_ARGS_COUNT, extDbFieldInfo},
  };
  fnRegister(rows, std::size(rows));
  for (FnHandler owned : {extDbFieldInfo, extGraphics, extImage}) fnRegisterOwnCode(owned);
  fnRegisterOdbc();
}
