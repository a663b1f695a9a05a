// Screen-form records: the two-character numbers at fixed places, reading a
// record line, drawing each record type, the choice words of a choice field
// and the folding and classification of field names. A record is read only
// up to its own end: a number or a name that the line does not hold reads
// as 0 or empty.
#include "widgets/iscrn.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/chartab.h"
#include "core/linereader.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

// Decodes and paints form records one at a time. The drawing functions take their places and
// colours from iscrnRecord through iscrnField, so a caller has to fill it first, by reading a line
// or by copying one in as iscrnDrawAll does. Record order matters, because the frame record sets
// the background that later line records use. Questions about names and values go through the
// iscrnUp table, which starts out with fallbacks that know no names.
char iscrnRecord[ISCRN_LINE + 2];
FileRec iscrnFile;
char iscrnExtension[5] = "=is0";
int iscrnBreaks;
int iscrnOverflow;
IscrnChoicePos iscrnChoicePos[ISCRN_CHOICE_POS];
IscrnColours iscrnColours;
char* iscrnList[ISCRN_RECORDS];
int iscrnCount;
char iscrnName[ISCRN_NAME + 1];

namespace {
int fbNameKind(const char*) { return 0; }
// Terminates the buffer even though it has no value to give, because iscrnRun reads the text
// without looking at the result.
int fbVarText(const char*, char* out, int cap) {
  if (out && cap > 0) out[0] = '\0';
  return 0;
}
int fbAssign(const char*, const char*) { return 0; }
int fbStore(const char*, const char*) { return 0; }
int fbFieldPick(char*, int) { return 0; }
constexpr IscrnUpcalls iscrnFallbacks{fbNameKind, fbVarText, fbAssign, fbStore, fbFieldPick};
}  // namespace

IscrnUpcalls iscrnUp = iscrnFallbacks;
void iscrnUpcallsReset() { iscrnUp = iscrnFallbacks; }

void iscrnColoursReset() { iscrnColours = IscrnColours{0, 0, 0, 0, 0, 7, 0, 0, 7, 15, 0}; }

// Entries must come from new char[], since each is released with delete[]. Zeroing the count makes
// a second call do nothing.
void iscrnListFree() {
  for (int i = 0; i < iscrnCount; ++i) {
    delete[] iscrnList[i];
    iscrnList[i] = nullptr;
  }
  iscrnCount = 0;
}

// ---- Numbers and the record line ------------------------------------------

int iscrnFileName() {
  if (!keyUp.prmFileName(iscrnExtension, iscrnFile.path, static_cast<int>(sizeof iscrnFile.path))) {
    msgError(ISCRN_MSG_BAD_NAME_FILE);
    return 0;
  }
  iscrnFile.handle = -1;
  iscrnFile.flags = 0;
  return 1;
}

// Returns 0 when no line can be read. An overlong line is still accepted, cut to ISCRN_LINE
// characters, and a blank line gives 1 with an empty record.
int iscrnReadRecord() {
  iscrnRecord[0] = '\0';
  if (!fileReadLine(ISCRN_LINE + 1, iscrnRecord, &iscrnFile) && fileStatus != FST_LONGLINE) return 0;
  iscrnRecord[ISCRN_LINE] = '\0';
  // The record ends at the first character that is neither printable nor the separator.
  for (char* p = iscrnRecord; *p; ++p) {
    uint8_t c = static_cast<uint8_t>(*p);
    bool printable = chrClassTable ? (chrClassTable[c] & 0x4001) != 0 : c >= 32 && c != 127;
    if (!printable && c != ISCRN_SEPARATOR) {
      *p = '\0';
      break;
    }
  }
  return 1;
}

// Two characters at position: tens as a blank, a digit or a letter from 'A'
// (ten tens on), then the units digit.
static int iscrnNumberAt(const char* record, int position) {
  if (position < 0 || static_cast<size_t>(position) + 2 > std::strlen(record)) return 0;
  char t = record[position], u = record[position + 1];
  // A blank or other character counts as 0 tens: " 7" is 7, "42" is 42, "C5" is 12 * 10 + 5 = 125,
  // and the highest value is "Z9", 359.
  int tens = t >= '0' && t <= '9' ? t - '0' : t >= 'A' && t <= 'Z' ? t - 'A' + 10 : 0;
  int units = u >= '0' && u <= '9' ? u - '0' : 0;
  return tens * 10 + units;
}

int iscrnField(int position) { return iscrnNumberAt(iscrnRecord, position); }

// Inverse of iscrnNumberAt, clamped to the 0 to 359 that two characters can express. For 125, tens
// is 12, giving 'A' + 2 = 'C' and then '5'.
static void iscrnColFormat(char* out, int number) {
  if (number < 0) number = 0;
  if (number > 359) number = 359;
  int tens = number / 10;
  out[0] = static_cast<char>(tens < 10 ? '0' + tens : 'A' + tens - 10);
  out[1] = static_cast<char>('0' + number % 10);
  out[2] = '\0';
}

const char* iscrnColText(int number) {
  static char text[3];
  iscrnColFormat(text, number);
  return text;
}

// Has its own static buffer, so one result of iscrnColText and one of this can be used in the same
// expression.
const char* iscrnColText2(int number) {
  static char text[3];
  iscrnColFormat(text, number);
  return text;
}

int iscrnRecordName(const char* record, char* out, int cap) {
  if (!out || cap <= 0) return 0;
  out[0] = '\0';
  size_t len = std::strlen(record);
  // A type 3 record has five two-character numbers after its type, so its name starts at 1 + 5 * 2
  // = 11; type 5 has eight, giving 17. Other types yield an empty name.
  size_t at = record[0] == '3' ? 11 : record[0] == '5' ? 17 : len;
  int n = 0;
  for (size_t i = at; i < len && record[i] != ISCRN_SEPARATOR && n < cap - 1; ++i) out[n++] = record[i];
  out[n] = '\0';
  return n;
}

const char* iscrnRecordChoices(const char* record) {
  const char* sep = std::strchr(record, ISCRN_SEPARATOR);
  return record[0] == '5' && sep ? sep + 1 : "";
}

// Counts words from 1 and returns 0 once they run out, which is how callers end their loops. A
// word too long for the buffer is cut but still returns 1.
int iscrnChoiceWord(const char* record, int n, char* out, int cap) {
  const char* p = iscrnRecordChoices(record);
  if (out && cap > 0) out[0] = '\0';
  for (int i = 1;; ++i) {
    while (*p == ' ') ++p;
    if (!*p) return 0;
    const char* end = p;
    while (*end && *end != ' ') ++end;
    if (i == n) {
      int len = static_cast<int>(end - p);
      if (out && cap > 0) {
        if (len > cap - 1) len = cap - 1;
        std::memcpy(out, p, static_cast<size_t>(len));
        out[len] = '\0';
      }
      return 1;
    }
    p = end;
  }
}

// ---- Drawing --------------------------------------------------------------

static int iscrnAttr(int fg, int bg) { return (fg & 15) + 16 * (bg & 15); }

// Spreads the frame colours to the text, normal and line colours as well. The box stops one row
// above the message row.
void iscrnDrawFrame() {
  IscrnColours& c = iscrnColours;
  c.frameFg = iscrnField(1) & 15;
  c.frameBg = iscrnField(3) & 15;
  c.textFg = c.normFg = c.line = c.frameFg;
  c.textBg = c.normBg = c.frameBg;
  boxDraw(1, 1, ScreenLayout[LAY_MSG_ROW] - 1, ScreenLayout[LAY_COLUMNS], iscrnAttr(c.frameFg, c.frameBg), 0, 0);
}

void iscrnDrawText() {
  // Text follows the type and four numbers, 1 + 4 * 2 = 9. The length test keeps the pointer
  // inside the record when there is no text.
  const char* text = std::strlen(iscrnRecord) > 9 ? iscrnRecord + 9 : "";
  scrPutString(text, iscrnAttr(iscrnField(5), iscrnField(7)), iscrnField(1), iscrnField(3));
}

void iscrnDrawField(const char* value, CellRect* out) {
  int row = iscrnField(1), col = iscrnField(3), width = iscrnField(5);
  int attr = iscrnAttr(iscrnField(7), iscrnField(9));
  char cells[256];
  if (width > 255) width = 255;
  std::memset(cells, ' ', static_cast<size_t>(width));
  cells[width] = '\0';
  scrPutString(cells, attr, row, col);
  size_t n = value ? std::strlen(value) : 0;
  if (n > static_cast<size_t>(width)) n = static_cast<size_t>(width);
  if (n) {
    std::memcpy(cells, value, n);
    cells[n] = '\0';
    scrPutString(cells, attr, row, col);
  }
  if (out) *out = CellRect{static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(row),
                           static_cast<int16_t>(col + width)};
}

// Equal rows give a horizontal line, also for a single point; equal columns give a vertical one,
// and otherwise the corners make a box. The background is the frame's.
void iscrnDrawLine() {
  int top = iscrnField(1), left = iscrnField(3), bottom = iscrnField(5), right = iscrnField(7);
  iscrnColours.line = iscrnField(9) & 15;
  int attr = iscrnAttr(iscrnColours.line, iscrnColours.frameBg);
  if (top != bottom && left != right) {
    boxDraw(top, left, bottom, right, attr, 0, 0);
  } else if (top == bottom) {
    for (int c = left; c <= right; ++c) scrPutChar(scrGraphChars[GCH_HORZ], attr, top, c);
  } else {
    for (int r = top; r <= bottom; ++r) scrPutChar(scrGraphChars[GCH_VERT], attr, r, left);
  }
}

static CellRect iscrnChoiceRect() {
  return CellRect{static_cast<int16_t>(iscrnField(1)), static_cast<int16_t>(iscrnField(3)),
                  static_cast<int16_t>(iscrnField(5)), static_cast<int16_t>(iscrnField(7))};
}

void iscrnClearChoice() {
  CellRect r = iscrnChoiceRect();
  scrScrollUp(0, &r, iscrnAttr(iscrnField(13), iscrnField(15)));
}

// Returns the number of words drawn. Table entries past that count keep their old content, so a
// caller must stop there.
int iscrnDrawChoices(int highlighted, IscrnChoicePos* table, CellRect* out) {
  CellRect r = iscrnChoiceRect();
  if (out) *out = r;
  int hiAttr = iscrnAttr(iscrnField(9), iscrnField(11)), normAttr = iscrnAttr(iscrnField(13), iscrnField(15));
  // Leaves room for the blank on each side: columns 10 to 29 are 20 wide, cut is 18, and the
  // widest item is 18 + 2 = 20.
  int cut = r.right - r.left - 1;
  if (cut < 0) cut = 0;
  if (cut > 255) cut = 255;
  iscrnOverflow = 0;
  int row = r.top, col = r.left, drawn = 0;
  char word[ISCRN_CHOICES + 1];
  for (int i = 1; iscrnChoiceWord(iscrnRecord, i, word, sizeof word); ++i) {
    int len = static_cast<int>(std::strlen(word));
    if (len > cut) len = cut;
    int width = len + 2;
    if (col + width - 1 > r.right && col != r.left) {
      ++row;
      col = r.left;
    }
    if (row > r.bottom) {
      iscrnOverflow = 1;
      noiseError();
      break;
    }
    char shown[ISCRN_CHOICES + 3];
    std::snprintf(shown, sizeof shown, " %.*s ", len, word);
    scrPutString(shown, i == highlighted ? hiAttr : normAttr, row, col);
    if (i == highlighted) scrCursorSet(row, col + 1);
    if (table && i <= ISCRN_CHOICE_POS)
      table[i - 1] = IscrnChoicePos{static_cast<int16_t>(row), static_cast<int16_t>(col), static_cast<int16_t>(width)};
    col += width;
    ++drawn;
  }
  return drawn;
}

// Needs an exact, case-sensitive match. A null or unknown value gives 1, so a choice field starts
// on its first word.
int iscrnChoiceIndex(const char* value) {
  char word[ISCRN_CHOICES + 1];
  for (int i = 1; iscrnChoiceWord(iscrnRecord, i, word, sizeof word); ++i)
    if (value && std::strcmp(word, value) == 0) return i;
  return 1;
}

void iscrnDrawRecord() {
  switch (iscrnRecord[0]) {
    case '1': iscrnDrawFrame(); break;
    case '2': iscrnDrawText(); break;
    case '3': iscrnDrawField("", nullptr); break;
    case '4': iscrnDrawLine(); break;
    case '5':
      iscrnClearChoice();
      iscrnDrawChoices(1, nullptr, nullptr);
      break;
    default: break;
  }
}

void iscrnDrawAll() {
  scrUpdateBegin(0);
  for (int i = 0; i < iscrnCount; ++i) {
    std::snprintf(iscrnRecord, sizeof iscrnRecord, "%s", iscrnList[i]);
    iscrnDrawRecord();
  }
  scrUpdateEnd(0);
}

// ---- Field names ------------------------------------------------------------

char* iscrnFoldName(const char* name) {
  char folded[ISCRN_NAME + 1];
  int n = 0;
  for (const char* p = name ? name : ""; *p && n < ISCRN_NAME; ++p) {
    uint8_t c = static_cast<uint8_t>(*p);
    folded[n++] = static_cast<char>(chrLowerMap ? chrLowerMap[c] : (c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  folded[n] = '\0';
  // Only '%' with exactly one digit gets the prefix: with a prefix of "ab", "%5" becomes "ab%5".
  // The joined name is cut to ISCRN_NAME characters to fit iscrnName.
  if (n == 2 && folded[0] == '%' && folded[1] >= '0' && folded[1] <= '9') {
    char buf[256];
    const char* prefix = msgGetText(ISCRN_MSG_PARAM_PREFIX, buf, sizeof buf);
    std::string joined = std::string(prefix ? prefix : "") + folded;
    std::snprintf(iscrnName, sizeof iscrnName, "%s", joined.substr(0, ISCRN_NAME).c_str());
  } else {
    std::memcpy(iscrnName, folded, static_cast<size_t>(n) + 1);
  }
  return iscrnName + std::strlen(iscrnName);
}

// Anything outside 1 to 3 shows a message and becomes 0. The fallback entry gives 0, so it refuses
// every name.
int iscrnNameKind(const char* name) {
  int kind = iscrnUp.nameKind(name ? name : "");
  if (kind < 1 || kind > 3) {
    msgError(ISCRN_MSG_BAD_FIELD);
    return 0;
  }
  return kind;
}
