// What the import benchmarks share after a run: every view let go.
#pragma once
#include "core/mem.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "platform/scrollbar.h"

namespace {

// Every view let go, with its window, so no handle holds a database.
void viewsFree() {
  dbCurView = nullptr;
  while (DbView* v = dbViewList) {
    if (DbViewWindow* w = v->vw_window) {
      for (DbView* o = dbViewList; o; o = o->vw_next)
        if (o->vw_window == w) o->vw_window = nullptr;
      if (v->vw_twin && v->vw_twin->vw_window == w) v->vw_twin->vw_window = nullptr;
      if (w->ww_vscroll) sbFree(w->ww_vscroll);
      if (w->ww_hscroll) sbFree(w->ww_hscroll);
      memFree(&w);
    }
    vwFree(v);
  }
}

}  // namespace
