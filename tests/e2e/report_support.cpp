/*
 * Fills in report structures field by field, so a test can have a definition without driving the
 * menus. The page is hung on the current report, so rpCur must already point at one; columns go to
 * the table the caller passes.
 */
#include "report_support.h"

#include <cstdio>

#include "core/mem.h"
#include "db/reports/report.h"
#include "db/reports/rpstate.h"

RpColumn* e2eRpAddColumn(RpTable* t, const char* name, int first, int last, unsigned format) {
  auto* c = static_cast<RpColumn*>(memAllocZero(sizeof(RpColumn)));
  std::snprintf(c->name, sizeof c->name, "%s", name);
  c->item = -1;
  c->firstCol = static_cast<int16_t>(first);
  c->lastCol = static_cast<int16_t>(last);
  c->format = static_cast<uint16_t>(format);
  // link stops at the null pointer to fill, the head or the last column's next, so an empty table
  // needs no separate case.
  RpColumn** link = &t->columns;
  RpColumn* prev = nullptr;
  while (*link) prev = *link, link = &(*link)->next;
  *link = c;
  c->prev = prev;
  return c;
}

RpPageSetup* e2eRpPageNew() {
  RpPageSetup* p = nullptr;
  if (!rpAllocT(&p)) return nullptr;
  rpCur->page = rpPage = p;
  p->formTop = 1, p->formLeft = 1, p->formBottom = 4, p->formRight = 60;
  p->tableTop = 8, p->tableLeft = 1, p->tableBottom = 50, p->tableRight = 60;
  p->firstPage = 1, p->spacing = 1, p->height = 11, p->width = 8.5, p->orient = 3, p->bin = 8, p->paperCode = 1;
  p->layoutA = 2, p->layoutB = 2;
  RpFontEntry fe{};
  fe.font.fi_size = 120;
  rpFontAdd(&fe);
  return p;
}
