// The form of a report: its items (fields, expressions, lists of fields, the
// page number, fixed text) filled into line arrays at the start of a page and
// printed row by row through the run's text output; a form-only report gives
// each record of the view one page. Also the value formatter, the expression
// evaluator and the special-value texts the table print shares, and the page
// picture. Every line array is allocated to its item's width and freed by
// RP_FORM_RELEASE; nothing is written past an item's rectangle.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/rpshared.h"
#include "db/views/dbfield.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/storage/db.h"
#include "db/storage/dbview.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"

namespace {
// The most field references one parse takes in rpBuildList; a longer line goes on in the next
// round from dbParsePos.
constexpr int kRefsMax = 64;

// Both edges belong to the item: top 3 and bottom 5 make 3 rows, and a bottom above the top gives
// 0 rather than a negative count.
int rpItemRows(const RpFormItem* it) { return std::max(0, it->bottom - it->top + 1); }
int rpItemWidth(const RpFormItem* it) { return std::clamp(it->right - it->left + 1, 0, static_cast<int>(RP_LINE_MAX)); }

// The walk ends at the first null entry, so the pointer array needs its closing slot and any row
// without a buffer must be null.
void rpReleaseItem(RpFormItem* it) {
  if (!it->lineArray) return;
  for (char** p = it->lineArray; *p; ++p) memFree(p);
  memFree(&it->lineArray);
}

// Cut a line at n characters.
void rpCopyLine(char* line, const char* text, size_t n, int width) {
  // The text needs no end mark of its own, since n counts it; the line must have room for width +
  // 1 bytes.
  n = std::min(n, static_cast<size_t>(width));
  std::memcpy(line, text, n);
  line[n] = 0;
}

void rpOverflow() {
  msgError(RPM_ITEM_CUT);
  msgInfo(RPM_PRINTING);
}

// The alignment word of an item's alignment character.
unsigned rpAlignBits(char align) {
  // The characters mean the same as in rpAlignLines: '2' centres, '3' sets right, anything else
  // stays left.
  switch (align) {
    case '2': return 0xC000;
    case '3': return 0x8000;
    default: return 0x4000;
  }
}

// A number as a form item shows it: by the item's format word, filled out to
// the item's width when the word asks for '*' fill.
std::string rpItemNumber(const RpFormItem* it, double v, int width) {
  const unsigned format = it->format | rpAlignBits(it->align);
  // The cap keeps the fill width within the formatter's text limit, as an item can be as wide as
  // RP_LINE_MAX; without the fill bit the width is passed as 0.
  const int w = (it->format & 0x200) ? std::min(width, FMT_TEXT_MAX) : 0;
  char buf[FMT_BUF_SIZE + 2];
  rpFormatNumber(buf, v, 0, format, w);
  return buf;
}

// Spreads a text over the item's lines: special values as their texts, word
// wrap when asked, one piece up to '~' a row, then the alignment.
void rpFillLines(const char* text, char** lines, const RpFormItem* it, int rows, int width, bool wrap) {
  char special[256];
  // Goes by the kind in rpRun.value, so the value being printed must still be the last one
  // formatted or evaluated.
  text = rpSpecialText(text, special, sizeof special);
  std::string all = text ? text : "";
  if (wrap) {
    const char* w = vwWrapText(all.c_str(), width);
    all = w ? w : "";
  }
  size_t at = 0;
  for (int r = 0; r < rows && lines[r]; ++r) {
    // With "ab~cd" the rows take positions 0-2 and 3-5, then at is 6, past the size of 5, and
    // further rows are set empty.
    if (at > all.size()) {
      lines[r][0] = 0;
      continue;
    }
    size_t end = all.find('~', at);
    if (end == std::string::npos) end = all.size();
    rpCopyLine(lines[r], all.data() + at, end - at, width);
    at = end + 1;
  }
  rpAlignLines(lines, rows, width, it->align);
  // Text is left over only when a piece starts after the last row: "ab~cd" in one row leaves at 3
  // of 5 and reports, while "ab~" leaves 3 of 3 and does not.
  if (at < all.size() && it->option == '1') rpOverflow();
}

// The item's field reference against the current view: the item, or -1.
int rpFieldItem(const char* name) {
  DbFieldRef refs[1] = {};
  DbFieldRef* list = refs;
  if (!name || !*name || dbParseFieldRefs(name, &list, 1) < 1) return -1;
  return refs[0].view == dbCurView ? refs[0].item : -1;
}

void rpFillField(char** lines, int rows, int width, RpFormItem* it) {
  if (!it->text || !it->text[0] || !dbCurView) return;
  const int item = rpFieldItem(it->text);
  if (item < 0) return;
  // 2 means there is nothing to print, 1 a text in valueBuf, 0 a number in rpRun.value.num. For
  // kinds 2 and 3 whatever is formatted here gives way to the special text in rpFillLines.
  const int r = rpFormatItemValue(item, width);
  if (r == 2 || !rpRun.valueBuf[0]) return;
  std::string text = r == 1 ? std::string(rpRun.valueBuf) : rpItemNumber(it, rpRun.value.num, width);
  // Wraps only when the item's width differs from the field's display width; rpFormatItemValue
  // drops trailing blanks of texts under the same condition.
  const bool wrap = width != vwItemDisplayWidth(&dbCurView->vw_items[item]);
  rpFillLines(text.c_str(), lines, it, rows, width, wrap);
}

// Takes a number from rpRun.value.num2 or a string from calcTextBuf, as rpEvalExpr's result says.
// A failed expression sets rpRun.errors and nothing is filled; kinds 2 and 3 get their text in
// rpFillLines.
void rpFillCalc(char** lines, int rows, int width, RpFormItem* it) {
  const int r = rpEvalExpr(it->text ? it->text : "");
  if (rpRun.errors) return;
  std::string text;
  if (r == 1) text = rpItemNumber(it, rpRun.value.num2, width);
  else if (r == 2) text = calcTextBuf;
  else if (rpRun.value.kind != 2 && rpRun.value.kind != 3) text = "";
  rpFillLines(text.c_str(), lines, it, rows, width, true);
}

// One stored line of field names as their values, each followed by a blank;
// at most limit characters. 1 when every field found room.
int rpBuildList(const char* text, char* buffer, int limit) {
  int n = 0;
  bool all = true;
  buffer[0] = 0;
  const char* p = text;
  while (p && *p && all) {
    DbFieldRef refs[kRefsMax] = {};
    DbFieldRef* list = refs;
    const int count = dbParseFieldRefs(p, &list, kRefsMax);
    if (count < 1) break;
    // Where the parse stopped and the next round begins; if it has not moved from p, the loop ends
    // below instead of running forever.
    const char* next = dbParsePos;
    for (int i = 0; i < count && all; ++i) {
      // Names that belong to another view or to no item are passed over and leave no blank, as are
      // empty fields below.
      if (refs[i].view != dbCurView || refs[i].item < 0) continue;
      const int r = rpFormatItemValue(refs[i].item, 0);
      if (r == 2) continue;
      char special[256];
      const char* value = rpRun.value.kind == 2 || rpRun.value.kind == 3
                              ? rpSpecialText(rpRun.valueBuf, special, sizeof special)
                              : rpRun.valueBuf;
      // Only the part of a value before its first '~' goes into the list, so a value of several
      // lines adds its first one.
      for (const char* c = value; *c && *c != '~'; ++c) {
        if (n >= limit) {
          all = false;
          break;
        }
        buffer[n++] = *c;
      }
      if (n >= limit) {
        all = false;
        break;
      }
      // "Smith" and "John" build "Smith John " with n at 11; the step after the loop takes off the
      // last blank. The buffer needs limit + 1 bytes for the end mark.
      buffer[n++] = ' ';
    }
    if (next == p) break;
    p = next;
  }
  if (n > 0) --n;  // the closing blank, or the last character that did not fit
  buffer[n] = 0;
  return all;
}

void rpFillList(char** lines, int rows, int width, RpFormItem* it) {
  DbView* v = dbCurView;
  if (!v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0] || v->vw_files[0]->noRecord) return;
  // Moves the view on before the list is built, so items filled after this one see the new record.
  // Without a further record the list stays unfilled.
  if (it->listOption == '1' && !rpNextRecord(-1)) return;
  // The work line is longer than the row, so a line that is too wide can be noticed by its length
  // before it is cut.
  const int limit = 4 * width;
  std::vector<char> work(static_cast<size_t>(limit) + 1);
  bool overflow = false;
  int next = 0;
  for (int r = 0; r < rows && it->lines; ++r) {
    const char* stored = it->lines[r];
    if (!stored) continue;
    std::string line(stored, std::strcspn(stored, "~"));
    if (!rpBuildList(line.c_str(), work.data(), limit) && it->option == '1') overflow = true;
    const int len = static_cast<int>(std::strlen(work.data()));
    // A stored line with no values takes no row: if the second of three is empty, the third prints
    // on row 1. That is why next counts apart from r.
    if (!len) continue;
    if (len > width && it->option == '1') overflow = true;
    if (next < rows && lines[next]) rpCopyLine(lines[next++], work.data(), static_cast<size_t>(len), width);
  }
  rpAlignLines(lines, rows, width, it->align);
  // Reported once for the whole list, however many of its lines were cut.
  if (overflow) rpOverflow();
}

void rpFillPageNo(char** lines, int rows, int width, RpFormItem* it) {
  (void)rows;
  char text[RP_PAGE_TEXT_SIZE + 16];
  const char* tmpl = it->pageText;
  const size_t tlen = strnlen(tmpl, RP_PAGE_TEXT_SIZE - 1);
  const char* star = static_cast<const char*>(std::memchr(tmpl, '*', tlen));
  // The first '*' of the template gives way to the page number: "- * -" on page 12 has 2
  // characters before and 2 after the star and becomes "- 12 -". Without a star the template
  // prints as it stands.
  if (star) {
    const int before = static_cast<int>(star - tmpl);
    std::snprintf(text, sizeof text, "%.*s%d%.*s", before, tmpl, rpRun.page, static_cast<int>(tlen) - before - 1,
                  star + 1);
  } else {
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(tlen), tmpl);
  }
  const int len = static_cast<int>(std::strlen(text));
  // An item of no rows has only the closing slot here, which must be null.
  if (lines[0]) rpCopyLine(lines[0], text, static_cast<size_t>(len), width);
  if (len > width && it->option == '1') rpOverflow();
  rpAlignLines(lines, 1, width, it->align);
}

void rpFillText(char** lines, int rows, int width, RpFormItem* it) {
  for (int r = 0; r < rows && lines[r] && it->lines; ++r) {
    const char* stored = it->lines[r] ? it->lines[r] : "";
    rpCopyLine(lines[r], stored, std::strcspn(stored, "~"), width);
    // Trailing blanks go before the alignment, because rpAlignLines measures a line by its length
    // and would count them as text.
    size_t n = std::strlen(lines[r]);
    while (n > 0 && lines[r][n - 1] == ' ') lines[r][--n] = 0;
  }
  rpAlignLines(lines, rows, width, it->align);
}

// Frees the item's old lines first, so it can be called again for an item already filled, as
// rpFormPrintLine does with page numbers.
void rpFormItemFill(RpFormItem* it) {
  rpReleaseItem(it);
  const int rows = rpItemRows(it), width = rpItemWidth(it);
  // One slot more than the rows, for the null that ends the walk in rpReleaseItem.
  if (!rpAllocT(&it->lineArray, static_cast<long>(sizeof(char*)) * (rows + 1))) return;
  for (int r = 0; r < rows; ++r)
    if (!rpAllocT(&it->lineArray[r], width + 2)) break;
  // The fillers also test each row pointer before writing, so a row without a buffer is not
  // written to.
  if (rpRun.errors) return;
  switch (it->kind) {
    case 'C': rpFillCalc(it->lineArray, rows, width, it); break;
    case 'L': rpFillList(it->lineArray, rows, width, it); break;
    case 'P': rpFillPageNo(it->lineArray, rows, width, it); break;
    case 'X': rpFillText(it->lineArray, rows, width, it); break;
    default: rpFillField(it->lineArray, rows, width, it); break;
  }
}

// Prints row i of the form from the scan start.
void rpFormPrintLine(int i) {
  bool covered = false;
  for (RpFormItem* it = rpRun.scan; it && !rpRun.errors; it = it->next) {
    if (it->bottom < i) {
      // The scan start moves on only while no earlier item covers the row. With one item on rows
      // 0-5 and the next on row 0 alone, row 1 keeps the start at the first item, which is still
      // needed.
      if (!covered) rpRun.scan = it->next;
      continue;
    }
    // Relies on the items being in order of their top row; an item listed after one that starts
    // lower down would be missed.
    if (it->top > i) break;
    covered = true;
    // The number is filled again for each row printed, so it shows rpRun.page as it is now and not
    // as it was when the form was filled.
    if (it->kind == 'P') rpFormItemFill(it);
    const int r = i - it->top;
    if (it->lineArray && r < rpItemRows(it) && it->lineArray[r] && rpRun.textOut)
      rpRun.textOut(it->lineArray[r], rpRun.formLeft + it->left, it->font);
  }
}

}  // namespace

// Shifts each line in place and puts blanks in front; nothing is added on the right. A 4-character
// text in a width of 10 moves by 3 when centred and by 6 when set right. The buffers must hold
// width + 1 bytes.
void rpAlignLines(char** lines, int rows, int width, int align) {
  if (align != '2' && align != '3') return;
  for (int r = 0; r < rows && lines[r]; ++r) {
    const int n = static_cast<int>(std::strlen(lines[r]));
    if (n >= width) continue;
    const int shift = align == '2' ? (width - n) / 2 : width - n;
    std::memmove(lines[r] + shift, lines[r], static_cast<size_t>(n) + 1);
    std::memset(lines[r], ' ', static_cast<size_t>(shift));
  }
}

// ---- Values --------------------------------------------------------------------

int rpFormatItemValue(int item, int width) {
  DbView* v = dbCurView;
  char* buf = rpRun.valueBuf;
  if (!buf || !v) return 2;
  const char* text = vwFormatItem(v, item, 0);
  // The kind, text and number of the fetch are left in shared variables, so they must be read
  // before anything formats another item.
  const int kind = vwFetchKind;
  rpRun.value.kind = static_cast<int16_t>(kind);
  rpRun.value.code = kind == DB_V_ERROR && vwFetchText ? *static_cast<const uint8_t*>(vwFetchText) : 0;
  if (kind == DB_V_EMPTY) {
    buf[0] = 0;
    rpRun.value.num = 0;
    return 2;
  }
  const size_t n = text ? strnlen(text, static_cast<size_t>(rpRun.valueSize - 1)) : 0;
  std::memcpy(buf, text ? text : "", n);
  buf[n] = 0;
  if (kind == DB_V_TEXT) {
    // At the field's own display width a text keeps its trailing blanks; at another width, such as
    // the 0 that rpBuildList passes, they are dropped.
    if (width != vwItemDisplayWidth(&v->vw_items[item])) {
      size_t m = std::strlen(buf);
      while (m > 0 && buf[m - 1] == ' ') buf[--m] = 0;
    }
    rpRun.value.num = 0;
    return 1;
  }
  rpRun.value.num = vwFetchNum;
  return 0;
}

// Returns 1 with the number in num2, 2 with the string in calcTextBuf, or 0 for other kinds and
// for failure. Blank and void values also return 1, with num2 still 0. An empty expression counts
// as a failure.
int rpEvalExpr(const char* text) {
  rpRun.value.num2 = 0;
  calcLastError = 0;
  const int len = text && *text ? parseExprCompile(text) : 0;
  if (len > 0 && parseResult == 1) {
    CalcValue* c = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
    int result = 0;
    switch (c->type) {
      case CV_NUMBER:
        rpRun.value.kind = 0;
        rpRun.value.num2 = c->v.num;
        result = 1;
        break;
      case CV_STRING:
      case CV_SHORTSTR: {
        rpRun.value.kind = 1;
        const size_t n = c->v.str.ptr ? strnlen(c->v.str.ptr, sizeof calcTextBuf - 1) : 0;
        // Copied out before calcPop below gives up the value that c points to.
        std::memcpy(calcTextBuf, c->v.str.ptr ? c->v.str.ptr : "", n);
        calcTextBuf[n] = 0;
        result = 2;
        break;
      }
      case CV_BLANK:
      case CV_VOID:
        rpRun.value.kind = static_cast<int16_t>(c->type);
        result = 1;
        break;
      default:
        rpRun.value.kind = static_cast<int16_t>(c->type);
        rpRun.value.code = static_cast<uint8_t>(c->type == CV_ERROR ? c->v.err & 0xFF : 0);
        break;
    }
    // Each evaluation is matched by one pop, whatever the type of the result.
    calcPop();
    return result;
  }
  if (len > 0 && parseResult == 2) msgError(RPM_EXPR_LEFTOVER);
  else msgEvalError();
  char shown[200];
  std::snprintf(shown, sizeof shown, "%.120s", text ? text : "");
  char message[320];
  // The message text is the format here and must hold a single %s; the expression is cut to 120
  // characters to leave room for the words around it.
  std::snprintf(message, sizeof message, msgGetText(RPM_EXPR_FAILED, nullptr), shown);
  msgErrorf("%s", message);
  // Stops the report: the fill, line and page loops all test this flag.
  rpRun.errors = 1;
  rpRun.value.kind = 2;
  return 0;
}

// Chooses by rpRun.value.kind, not by the text. The result may be the caller's buffer or the text
// itself, so both must outlive its use.
const char* rpSpecialText(const char* text, char* buffer, int size) {
  switch (rpRun.value.kind) {
    case 2:
      std::snprintf(buffer, static_cast<size_t>(size), "%s", msgGetText(RPM_NA_TEXT, nullptr));
      return buffer;
    case 3: {
      // The code as a number: a code character would print as a control byte.
      char code[8];
      std::snprintf(code, sizeof code, "%d", rpRun.value.code);
      std::snprintf(buffer, static_cast<size_t>(size), msgGetText(RPM_ERROR_TEXT, nullptr), code);
      return buffer;
    }
    case 9: return "";
    default: return text ? text : "";
  }
}

// ---- Lines and pages --------------------------------------------------------------

int rpNextLine() {
  // The form's row is put out before rpEmitLine finishes the line, so form and table can share it.
  // Continued pages show the form only when formRepeat is set.
  if (!rpRun.errors && rpRun.items && rpRun.items->first && (!rpRun.continued || rpRun.formRepeat))
    rpFormOp(RP_FORM_LINE);
  return rpEmitLine();
}

void rpGotoLine(int n) {
  // The loop below waits for an exact match, so a line that no page has must be refused here.
  if (n < 1 || n > rpRun.linesPerPage) {
    msgError(RPM_LINE_RANGE);
    return;
  }
  while (rpRun.line != n)
    if (!rpNextLine()) break;
}

void rpPageNumber(int area) {
  if (!rpPage || !rpPage->pageNumPos) return;
  int left = 1, right = std::max(rpRun.formRight, rpRun.tableRight);
  if (area == 0) left = rpRun.formLeft, right = rpRun.formRight;
  else if (area == 1) left = rpRun.tableLeft, right = rpRun.tableRight;
  // The number goes below whichever of form and table reaches further down.
  int last = rpRun.table && rpRun.items ? std::max(rpRun.formBottom, rpRun.tableBottom)
             : rpRun.table                ? rpRun.tableBottom
                                          : rpRun.formBottom;
  rpGotoLine(last + RP_PAGE_NUMBER_ROOM);
  if (rpRun.errors) return;
  char text[80];
  std::snprintf(text, sizeof text, "%.40s %d", msgGetText(RPM_PAGE_WORD, nullptr), rpRun.page);
  const int len = static_cast<int>(std::strlen(text));
  const bool odd = rpRun.page % 2 != 0;
  int column = left;
  // With left 1, right 80 and a text of 7 characters, position 2 gives column 73 and position 3
  // gives 37. Positions 4 and 5 swap sides between odd and even pages.
  switch (rpPage->pageNumPos) {
    case 2: column = right - len; break;
    case 3: column = (left + right - len) / 2; break;
    case 4: column = odd ? left : right - len; break;
    case 5: column = odd ? right - len : left; break;
    default: break;
  }
  if (rpRun.textOut) rpRun.textOut(text, column, rpPage->titleFont);
  rpNextLine();
}

// ---- The form -----------------------------------------------------------------------

void rpFormPrintPage() {
  rpRun.scan = rpRun.items ? rpRun.items->first : nullptr;
  rpFormOp(RP_FORM_FILL);
  for (int i = 0; i <= rpRun.formBottom - rpRun.formTop; ++i) {
    rpFormPrintLine(i);
    if (rpRun.errors || rpRun.stop) break;
    // Calls rpEmitLine directly, since rpNextLine would print the form's row a second time.
    rpEmitLine();
  }
  // Reached after an error or a stop too, so the lines filled above are freed in every case.
  rpFormOp(RP_FORM_RELEASE);
}

void rpFormOp(int op) {
  RpFormItem* first = rpRun.items ? rpRun.items->first : nullptr;
  // Comes before the error test, so the lines can still be freed after a failed run.
  if (op == RP_FORM_RELEASE) {
    for (RpFormItem* it = first; it; it = it->next) rpReleaseItem(it);
    return;
  }
  if (!first || rpRun.errors) return;
  switch (op) {
    case RP_FORM_FILL:
      for (RpFormItem* it = first; it && !rpRun.errors; it = it->next) rpFormItemFill(it);
      if (rpCur && rpCur->picture) rpPrintPicture();
      break;
    case RP_FORM_LINE:
      // At or above the form's top the scan goes back to the first item, as the page before has
      // moved it down the list.
      if (rpRun.line <= rpRun.formTop) rpRun.scan = first;
      if (rpRun.line >= rpRun.formTop && rpRun.line <= rpRun.formBottom) rpFormPrintLine(rpRun.line - rpRun.formTop);
      break;
    case RP_FORM_RUN:
      // A view already at its end prints no page at all.
      rpRun.stop = static_cast<int16_t>(rpViewAtEnd());
      while (!rpRun.errors) {
        if (rpRun.stop) return;
        rpGotoLine(rpRun.formTop);
        if (rpRun.errors || rpRun.stop) return;
        rpFormPrintPage();
        rpPageNumber(0);
        if (!rpNextRecord(-1)) return;
        // Tested after printing, so the last page itself is included; a lastPage of 0 sets no
        // limit.
        if (rpRun.lastPage && rpRun.page >= rpRun.lastPage) return;
      }
      break;
    default:
      break;
  }
}

// ---- The page picture -----------------------------------------------------------------

void rpPrintPicture() {
  if (!rpCur || !rpCur->picture || !rpPage) return;
  // A request goes only to a running print job, and only for a page in the range.
  if (rpRun.output != RP_OUT_PRINTER || !rpRun.outputOn) return;
  const char* name = rpCur->pictureFile;
  const size_t len = strnlen(name, RP_PICTURE_MAX);
  if (!len) return;
  struct stat st{};
  // Names too long for FILE_PATH_MAX are looked up directly instead, and must then be regular
  // files.
  const bool found = len < FILE_PATH_MAX ? fileExistsExt(name, "") != 0 : (::stat(name, &st) == 0 && S_ISREG(st.st_mode));
  if (!found) return;
  const long w = static_cast<long>((rpPage->width - 1.0) * 1440.0);
  // A page width of 8.5 gives w 10800; pictureSize 3 then gives f 10081 and h 7560, three quarters
  // of the width. At 6 lines per inch n is 63 + 4 = 67 lines.
  const long f = ((w - 720 + 1) * rpCur->pictureSize) / 3;
  const long h = (f * 3) / 4;
  const long n = (h * rpLinesPerInch()) / 720 + 4;
  // Sized to the name: the header, the name and its end.
  std::vector<unsigned char> bytes(sizeof(PrPictureItem) + len + 1, 0);
  auto* pic = reinterpret_cast<PrPictureItem*>(bytes.data());
  pic->height = static_cast<uint16_t>(n * rpRun.lineHeight);
  pic->width = static_cast<uint16_t>(f);
  pic->x = static_cast<uint16_t>(rpCur->pictureCol * rpRun.charWidth);
  pic->y = static_cast<uint16_t>(rpCur->pictureLine * rpRun.lineHeight);
  pic->one = 1;
  pic->rotation = 0;
  pic->keepAspect = 1;
  // Copies no end mark; the zeroed buffer already holds it in its spare byte.
  std::memcpy(pic->name, name, len);
  // The request lives in a local buffer that is gone once this function returns.
  moduleHooks.printer(PRQ_PICTURE, pic);
}
