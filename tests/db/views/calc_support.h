// Gives a loaded view's item of a primary-file field a calculation, as the
// view designer would store it: the source text, its compiled code and the
// end of the calculation chain. Used by tests and benchmarks of RECALC.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "db/storage/dbview.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"

// 0 when the view has no item of that field or the text does not compile.
inline int vwTestGiveCalculation(DbView* v, int field, const char* source) {
  int item = -1;
  for (int i = 0; i < v->vw_nitems; ++i)
    if (v->vw_items[i].vi_fileslot == 0 && v->vw_items[i].vi_fieldno == field) item = i;
  if (item < 0) return 0;
  uint8_t code[CALC_CODE_BUF];
  if (!parseExprTo(source, code, sizeof code, 0) || parseCodeLen <= 0) return 0;
  const int len = parseCodeLen;
  DbViewItem* it = &v->vw_items[item];
  if (!it->vi_calc) it->vi_calc = static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
  DbItemExpr* e = static_cast<DbItemExpr*>(memAllocZero(sizeof(DbItemExpr)));
  it->vi_calc->ic_expr = e;
  it->vi_flags |= DB_ITEM_CALC;
  e->ie_words[4] = static_cast<uint16_t>(len);
  e->ie_words[6] = 0xFFFF;  // the end of the calculation chain
  e->ie_code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len)));
  std::memcpy(e->ie_code, code, static_cast<size_t>(len));
  e->ie_source = static_cast<char*>(memAllocZero(std::strlen(source) + 1));
  std::memcpy(e->ie_source, source, std::strlen(source));
  v->vw_calcfirst = static_cast<int16_t>(item);
  return 1;
}
