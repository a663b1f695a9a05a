// Number, date and time texts and display formats as they are typed: the
// input is a text; it is read as a number, a date, a time and a format, and a
// parsed format writes a number and a date.
#include <cstring>

#include "core/fmt.h"
#include "fuzz.h"
#include "lang/functions/fn_calendar.h"
#include "lang/values/number.h"

KORVE_FUZZ_TARGET(numtext) {
  fuzzLangReady();
  FuzzText text(data, size);
  std::vector<char> work(text.bytes);
  mathParseNumber(work.data());  // may rewrite the separator in its copy
  calcParseDate(text.get());
  calcParseDateNumeric(text.get());
  calcParseDateNamed(text.get());
  calcParseTime(text.get());
  char out[CALC_DATE_TEXT_MAX + FMT_BUF_SIZE + 512];
  calcFormatDate(out, text.get());
  uint16_t word = 0;
  const char* rest = nullptr;
  int width = fmtParseSpec(text.get(), &word, &rest);
  if (width >= 0) {
    fmtNumber(out, 1234.5678, word, width);
    fmtNumber(out, -0.000123, word, width);
    fmtJustify(out, "text", 4, word, width);
  }
  return 0;
}
