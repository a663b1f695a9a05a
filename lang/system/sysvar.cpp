// The system variables: one row per number with the global that holds the
// value, the width of that global, the variable's kind and whether it may be
// written. Reads and writes go through the row only, so a variable's owner
// moves it to a global of its own by changing its row. A text is never written
// past its capacity: one that does not fit is refused, not cut.
#include "lang/system/sysvar.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/fmt.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/number.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

namespace {
// Plain words that do not start at 0.
struct SvStart {
  int n;
  int32_t value;
};
constexpr SvStart svStarts[] = {{40, 1}, {55, 1}, {67, -1}, {83, 1}, {85, 1}, {116, 10}};

constexpr std::array<int32_t, SYSVAR_COUNT> svStartWords() {
  std::array<int32_t, SYSVAR_COUNT> w{};
  for (const SvStart& s : svStarts) w[s.n] = s.value;
  return w;
}
}  // namespace

std::array<int32_t, SYSVAR_COUNT> sysVarWords = svStartWords();
char sysVarTexts[SYSVAR_COUNT][SYSVAR_TEXT_MAX];
char* sysMenuLineBuf;

namespace {

// How the value is read: kinds 0 (16-bit word), 1 (byte), 2 and 5 (32-bit
// word, unsigned), 3 (text), 6 (the pushed-back key).
enum SvKind : uint8_t { K_WORD = 0, K_BYTE = 1, K_LONG = 2, K_TEXT = 3, K_LONG5 = 5, K_KEY = 6, K_NONE = 7 };
// Where it lives: the width of the global (the kind cuts the value to its own).
enum SvStore : uint8_t {
  S_NONE, S_PLAIN, S_PLAINTEXT, S_U8, S_I16, S_U16, S_I32, S_TEXT, S_CONST, S_KEY,
};
// What else must follow a write: the core's number formats keep copies of the
// language's separators, currency and date patterns.
enum SvSync : uint8_t { Y_NONE, Y_DECIMAL, Y_CURRENCY, Y_DATE1, Y_DATE2, Y_DATE3, Y_PLACEMENT };

struct SysVarRow {
  uint8_t kind;
  uint8_t writable;
  uint8_t cap;  // texts: bytes with the terminator
  uint8_t store;
  uint8_t sync;
  void* addr;
};

// The build and banner texts are the program's own, as the variables have always read.
char svBanner[] = "4.5 Release Windows";
char svBuild[] = "4.5.0(218) Wed 01/07/2004 14:19:36.22";

#define PLAIN(k, w) {k, w, 0, S_PLAIN, Y_NONE, nullptr}
#define PTEXT(cap, w) {K_TEXT, w, cap, S_PLAINTEXT, Y_NONE, nullptr}
#define NOVAR {K_NONE, 0, 0, S_NONE, Y_NONE, nullptr}
#define SET(k, w, i) {k, w, 0, S_I32, Y_NONE, &SysSettings[i]}
#define ROLE(r) {K_LONG5, 1, 0, S_U8, Y_NONE, &scrColorRoles[r]}

const SysVarRow sysVarTable[SYSVAR_COUNT] = {
    /* 0 menu-display flag */        PLAIN(K_WORD, 1),
    /* 1 executor state */           PLAIN(K_WORD, 0),
    /* 2 module starts */            PLAIN(K_WORD, 1),
    /* 3 shell escape */             PLAIN(K_WORD, 1),
    /* 4 end-of-file mark */         SET(K_WORD, 1, SET_EOF_MARK),
    /* 5 multi-user flag */          {K_WORD, 1, 0, S_I16, Y_NONE, &multiUserMode},
    /* 6 editing mode word */        SET(K_WORD, 1, SET_EDIT_SWITCH),
    /* 7 sound on */                 SET(K_WORD, 0, SET_SOUND),
    /* 8 */                          PLAIN(K_WORD, 0),
    /* 9 */                          PLAIN(K_WORD, 0),
    /* 10 print stop request */      PLAIN(K_WORD, 0),
    /* 11 print abort flag */        PLAIN(K_WORD, 0),
    /* 12 */                         NOVAR,
    /* 13 */                         PLAIN(K_WORD, 0),
    /* 14 cipher header word */      PLAIN(K_WORD, 1),
    /* 15 ColorStandard */           ROLE(ROLE_STANDARD),
    /* 16 ColorInvStandard */        ROLE(ROLE_INV_STANDARD),
    /* 17 ColorBackground */         ROLE(ROLE_BACKGROUND),
    /* 18 ColorError */              ROLE(ROLE_ERROR),
    /* 19 ColorPleasing */           ROLE(ROLE_PLEASING),
    /* 20 ColorInvPleasing */        ROLE(ROLE_INV_PLEASING),
    /* 21 date order */              {K_WORD, 1, 0, S_I32, Y_NONE, &calcFnPrefs.dateOrder},
    /* 22 12-hour clock */           {K_WORD, 1, 0, S_I32, Y_NONE, &calcFnPrefs.timeForm},
    /* 23 message row */             {K_LONG5, 1, 0, S_I32, Y_NONE, &SysSettings[SET_LAYOUT + int{LAY_MSG_ROW}]},
    /* 24 prompt row */              {K_LONG5, 1, 0, S_I32, Y_NONE, &SysSettings[SET_LAYOUT + int{LAY_PROMPT_ROW}]},
    /* 25 menu row */                {K_LONG5, 1, 0, S_I32, Y_NONE, &SysSettings[SET_LAYOUT + int{LAY_MENU_ROW}]},
    /* 26 description row */         {K_LONG5, 1, 0, S_I32, Y_NONE, &SysSettings[SET_LAYOUT + int{LAY_DESC_ROW}]},
    /* 27 stored cursor word */      {K_WORD, 0, 0, S_U16, Y_NONE, &scrCursorPos},
    /* 28 cursor shape */            {K_WORD, 0, 0, S_I32, Y_NONE, &scrCurShape},
    /* 29 */                         PLAIN(K_WORD, 0),
    /* 30 */                         PLAIN(K_WORD, 0),
    /* 31 active module */           {K_WORD, 0, 0, S_I16, Y_NONE, &superModule},
    /* 32 decimal separator */       {K_BYTE, 1, 0, S_U8, Y_DECIMAL, &mathDecimalSep},
    /* 33 thousands separator */     {K_BYTE, 1, 0, S_U8, Y_NONE, &fmtPrefs.thousandsSep},
    /* 34 currency text */           {K_TEXT, 1, 6, S_TEXT, Y_CURRENCY, calcFnPrefs.currency},
    /* 35 banner */                  {K_TEXT, 0, 0, S_CONST, Y_NONE, svBanner},
    /* 36 */                         NOVAR,
    /* 37 */                         PLAIN(K_WORD, 0),
    /* 38 */                         NOVAR,
    /* 39 */                         NOVAR,
    /* 40 */                         PLAIN(K_WORD, 0),
    /* 41 random state */            {K_LONG, 1, 0, S_I32, Y_NONE, &calcRandomSeed},
    /* 42 date pattern 1 */          {K_TEXT, 1, 21, S_TEXT, Y_DATE1, calcFnPrefs.datePattern[0]},
    /* 43 date pattern 2 */          {K_TEXT, 1, 21, S_TEXT, Y_DATE2, calcFnPrefs.datePattern[1]},
    /* 44 date pattern 3 */          {K_TEXT, 1, 21, S_TEXT, Y_DATE3, calcFnPrefs.datePattern[2]},
    /* 45 */                         PLAIN(K_WORD, 1),
    /* 46 currency placement */      {K_WORD, 1, 0, S_I32, Y_PLACEMENT, &calcFnPrefs.currencyPrefix},
    /* 47 */                         PLAIN(K_WORD, 1),
    /* 48 */                         PLAIN(K_WORD, 0),
    /* 49 */                         PLAIN(K_WORD, 0),
    /* 50 break key */               SET(K_WORD, 0, SET_BREAK_ON),
    /* 51 */                         PLAIN(K_WORD, 0),
    /* 52 */                         PLAIN(K_WORD, 0),
    /* 53 */                         PLAIN(K_WORD, 0),
    /* 54 last command's result */   {K_WORD, 0, 0, S_I16, Y_NONE, &superCmdResult},
    /* 55 */                         PLAIN(K_WORD, 1),
    /* 56 shell allowed */           SET(K_WORD, 0, SET_SHELL_ALLOWED),
    /* 57 */                         PLAIN(K_WORD, 0),
    /* 58 */                         PLAIN(K_WORD, 0),
    /* 59 screen attribute 1 */      {K_WORD, 1, 0, S_U16, Y_NONE, &scrHelpAttrs[0]},
    /* 60 screen attribute 2 */      {K_WORD, 1, 0, S_U16, Y_NONE, &scrHelpAttrs[2]},
    /* 61 screen attribute 3 */      {K_WORD, 1, 0, S_U16, Y_NONE, &scrHelpAttrs[1]},
    /* 62 screen attribute 4 */      {K_WORD, 1, 0, S_U16, Y_NONE, &scrHelpAttrs[3]},
    /* 63 screen attribute 5 */      {K_WORD, 1, 0, S_U16, Y_NONE, &scrHelpAttrs[4]},
    /* 64 */                         PLAIN(K_WORD, 1),
    /* 65 */                         NOVAR,
    /* 66 */                         NOVAR,
    /* 67 key layer value */         PLAIN(K_LONG, 1),
    /* 68 pushed-back key */         {K_KEY, 1, 0, S_KEY, Y_NONE, nullptr},
    /* 69 output row */              PLAIN(K_WORD, 1),
    /* 70 output column */           SET(K_WORD, 1, SET_EVAL_SWITCH),
    /* 71 message pause */           SET(K_WORD, 0, SET_MSG_SWITCH),
    /* 72 screen updates */          SET(K_WORD, 0, SET_DISPLAY_ON),
    /* 73 file-lock time-out */      SET(K_LONG, 1, SET_FILE_LOCK_WAIT),
    /* 74 record-lock time-out */    SET(K_LONG, 1, SET_RECORD_LOCK_WAIT),
    /* 75 */                         SET(K_LONG, 1, SET_TRANSACTION),
    /* 76 lock pause */              SET(K_LONG, 1, SET_LOCK_PAUSE),
    /* 77 lock-file pause */         SET(K_LONG, 1, SET_RECORD_PAUSE),
    /* 78 */                         PTEXT(0, 0),
    /* 79 */                         PTEXT(0, 0),
    /* 80 */                         PTEXT(0, 0),
    /* 81 division by zero error */  {K_WORD, 1, 0, S_I32, Y_NONE, &calcDivZeroError},
    /* 82 ColorEditing */            ROLE(ROLE_EDITING),
    /* 83 */                         PLAIN(K_WORD, 1),
    /* 84 */                         PLAIN(K_WORD, 1),
    /* 85 */                         PLAIN(K_WORD, 0),
    /* 86 */                         PLAIN(K_WORD, 0),
    /* 87 */                         PLAIN(K_WORD, 1),
    /* 88 */                         PTEXT(0, 0),
    /* 89 */                         PLAIN(K_WORD, 0),
    /* 90 */                         PLAIN(K_LONG, 0),
    /* 91 */                         PLAIN(K_WORD, 0),
    /* 92 */                         NOVAR,
    /* 93 */                         NOVAR,
    /* 94 */                         NOVAR,
    /* 95 ColorDimPleasing */        ROLE(ROLE_DIM_PLEASING),
    /* 96 */                         PLAIN(K_WORD, 0),
    /* 97 procedure switch */        SET(K_WORD, 1, SET_PROC_SWITCH),
    /* 98 build text */              {K_TEXT, 0, 0, S_CONST, Y_NONE, svBuild},
    /* 99 */                         PTEXT(31, 1),
    /* 100 */                        PTEXT(0, 0),
    /* 101 attribute lock */         {K_LONG5, 0, 0, S_I32, Y_NONE, &varAttrLock},
    /* 102 */                        NOVAR,
    /* 103 ColorHiPleasing */        ROLE(ROLE_HI_PLEASING),
    /* 104 */                        PLAIN(K_WORD, 1),
    /* 105 start-up flag */          PLAIN(K_WORD, 1),
    /* 106 */                        PLAIN(K_WORD, 1),
    /* 107 */                        NOVAR,
    /* 108 */                        NOVAR,
    /* 109 */                        NOVAR,
    /* 110 */                        NOVAR,
    /* 111 */                        PTEXT(0, 0),
    /* 112 */                        PLAIN(K_LONG, 1),
    /* 113 */                        PLAIN(K_LONG, 1),
    /* 114 */                        PLAIN(K_LONG5, 1),
    /* 115 array texts in byte order */ PLAIN(K_LONG5, 1),
    /* 116 */                        PLAIN(K_LONG, 1),
    /* 117 century pivot */          {K_WORD, 1, 0, S_I32, Y_NONE, &calcFnPrefs.centuryPivot},
    /* 118 */                        PLAIN(K_WORD, 1),
    /* 119 */                        PLAIN(K_WORD, 0),
    /* 120 */                        PLAIN(K_LONG, 0),
};
#undef PLAIN
#undef PTEXT
#undef NOVAR
#undef SET
#undef ROLE

std::string svTextAnswer;  // the copy the last text answer points at

int svRefuse() {
  langUp.message(SYSVAR_MSG_REFUSED);
  return 0;
}

char* svTextOf(const SysVarRow& r, int n) {
  if (r.store == S_PLAINTEXT) return sysVarTexts[n];
  return static_cast<char*>(r.addr);
}

// The numeric value of a row as its kind reads it.
double svRead(const SysVarRow& r, int n) {
  uint32_t raw = 0;
  switch (r.store) {
    case S_PLAIN: raw = static_cast<uint32_t>(sysVarWords[n]); break;
    case S_U8: raw = *static_cast<uint8_t*>(r.addr); break;
    case S_I16: raw = static_cast<uint16_t>(*static_cast<int16_t*>(r.addr)); break;
    case S_U16: raw = *static_cast<uint16_t*>(r.addr); break;
    case S_I32: raw = static_cast<uint32_t>(*static_cast<int32_t*>(r.addr)); break;
    case S_KEY: raw = static_cast<uint32_t>(keyPushedBack()); break;
    default: break;
  }
  switch (r.kind) {
    case K_WORD: return raw & 0xFFFF;
    case K_BYTE: return raw & 0xFF;
    default: return static_cast<double>(raw);
  }
}

void svWriteNumber(const SysVarRow& r, int n, double x) {
  uint32_t v = calcTruncToInt(x);
  if (r.kind == K_WORD) v &= 0xFFFF;
  if (r.kind == K_BYTE) v &= 0xFF;
  switch (r.store) {
    case S_PLAIN: sysVarWords[n] = static_cast<int32_t>(v); break;
    case S_U8: *static_cast<uint8_t*>(r.addr) = static_cast<uint8_t>(v); break;
    case S_I16: *static_cast<int16_t*>(r.addr) = static_cast<int16_t>(v); break;
    case S_U16: *static_cast<uint16_t*>(r.addr) = static_cast<uint16_t>(v); break;
    case S_I32: *static_cast<int32_t*>(r.addr) = static_cast<int32_t>(v); break;
    case S_KEY: keyUnget(static_cast<int>(v)); break;
    default: break;
  }
}

// The core's number formats read their own copies of these settings.
void svSync(uint8_t sync) {
  switch (sync) {
    case Y_DECIMAL: fmtPrefs.decimalSep = mathDecimalSep; break;
    case Y_CURRENCY:
      std::memcpy(fmtPrefs.currency, calcFnPrefs.currency, sizeof fmtPrefs.currency);
      fmtPrefs.currency[sizeof fmtPrefs.currency - 1] = 0;
      break;
    case Y_DATE1: case Y_DATE2: case Y_DATE3: {
      int i = sync - Y_DATE1;
      std::memcpy(fmtPrefs.datePattern[i], calcFnPrefs.datePattern[i], sizeof fmtPrefs.datePattern[i]);
      break;
    }
    case Y_PLACEMENT: fmtPrefs.currencyAfter = calcFnPrefs.currencyPrefix ? 0 : 1; break;
    default: break;
  }
}

// Writes the new value; 0 (and the message) when the row refuses it.
int svWrite(const SysVarRow& r, int n, const char* text, double number) {
  if (r.kind == K_TEXT) {
    if (!text || std::strlen(text) >= r.cap) return svRefuse();
    std::memcpy(svTextOf(r, n), text, std::strlen(text) + 1);
  } else {
    svWriteNumber(r, n, text ? 0.0 : number);
  }
  svSync(r.sync);
  return 1;
}

// The rows that exist and may be used for this access.
const SysVarRow* svRow(int n, int write) {
  if (n < 0 || n >= SYSVAR_COUNT) return nullptr;
  const SysVarRow& r = sysVarTable[n];
  if (r.store == S_NONE || (write && !r.writable)) return nullptr;
  return &r;
}

// Variable 0 holds the menu line's buffer while it is set.
void svLineBuffer() {
  if (sysVarWords[0] && !sysMenuLineBuf) {
    sysMenuLineBuf = static_cast<char*>(std::calloc(1, SYSVAR_LINE_BUF));
    if (!sysMenuLineBuf) sysVarWords[0] = 0;
  } else if (!sysVarWords[0] && sysMenuLineBuf) {
    std::free(sysMenuLineBuf);
    sysMenuLineBuf = nullptr;
  }
}

}  // namespace

int sysVarAccess(int n, int write, const char* newText, double newNumber, const char** outText,
                 double* outNumber) {
  const SysVarRow* r = svRow(n, write);
  if (!r) return svRefuse();
  int answer;
  if (r->kind == K_TEXT) {
    const char* t = r->store == S_CONST ? static_cast<const char*>(r->addr) : svTextOf(*r, n);
    svTextAnswer.assign(t);
    *outText = svTextAnswer.c_str();
    answer = 2;
  } else {
    *outNumber = svRead(*r, n);
    answer = 1;
  }
  if (write) {
    if (!svWrite(*r, n, newText, newNumber)) return 0;
    svLineBuffer();
  }
  return answer;
}

int sysVarCommand(int push, int n, double newNumber, const char* newText) {
  const SysVarRow* r = svRow(n, !push);
  if (!r) return svRefuse();
  if (push) {
    switch (r->kind) {
      case K_TEXT:
        calcPushString(r->store == S_CONST ? static_cast<const char*>(r->addr) : svTextOf(*r, n));
        break;
      case K_WORD:
      case K_BYTE: calcPushInt(static_cast<uint32_t>(svRead(*r, n))); break;
      default: calcPushNumber(svRead(*r, n)); break;
    }
  } else {
    int ok = r->kind == K_TEXT ? svWrite(*r, n, newText ? newText : "", 0.0) : svWrite(*r, n, nullptr, newNumber);
    if (!ok) return 0;
  }
  svLineBuffer();
  return 1;
}

double sysVarNumber(int n) {
  const SysVarRow* r = svRow(n, 0);
  if (!r || r->kind == K_TEXT) return 0.0;
  return svRead(*r, n);
}

void sysVarReset() {
  sysVarWords = svStartWords();
  std::memset(sysVarTexts, 0, sizeof sysVarTexts);
  std::free(sysMenuLineBuf);
  sysMenuLineBuf = nullptr;
  svTextAnswer.clear();
}
