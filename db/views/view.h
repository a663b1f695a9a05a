// The view objects of the database windows: creating, filling and freeing
// views and their parts, the view list, the current view and its window,
// showing a view in the current window and the duplicate a second window
// shows. A window belongs to one view (and its twin) at a time; the window
// record's ww_frame field holds the window number. A view that still owns a
// window is never unlinked: freeing it leaves an empty unnamed view.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/storage/dbview.h"

enum : int { VW_MSG_UNNAMED = 1 };  // the name of a view that has no file

// Every block of a view's parts comes from here (zero-filled); tests put a
// failing allocator in to see that no failure loses or corrupts a view.
extern void* (*vwAllocHook)(size_t size);

// ---- Creating and freeing (9.101)
DbView* vwAlloc(DbView* from);
// 0 for null, -1 when the view keeps its window (it becomes an empty view),
// 1 after the view was freed.
int vwFree(DbView* view);
// Releases every part of the view but keeps the record, its name, window,
// colours, canvas range, cursor and frame bit; vw_calcfirst becomes 0.
void vwClear(DbView* view);
// Frees the view's link record and its link-item list.
void vwFreeLinks(DbView* view);
// Drops the view's reference to each of its files and clears the slots.
void vwCloseFiles(DbView* view);
// Releases the parts of n consecutive items of the current view from item.
void vwItemsFree(int n, DbViewItem* item);
// Releases the parts of one item of view (nothing for a view with a twin's
// shared parts, as vwItemsFree).
void vwItemFree(DbView* view, DbViewItem* it);

// ---- Parts (9.101)
// Frees the block *slot holds and puts a new zero-filled block of size bytes
// there; the new block, null when out of memory (the slot is then null).
void* vwPartAllocRaw(void** slot, size_t size);
// A new zero-filled block of size bytes holding the first oldsize bytes of the
// old one, which is freed; null when out of memory, the old block untouched.
void* vwPartGrowRaw(void** slot, size_t size, size_t oldsize);
template <class T> T* vwPartAlloc(T** slot, size_t size) {
  return static_cast<T*>(vwPartAllocRaw(reinterpret_cast<void**>(slot), size));
}
template <class T> T* vwPartGrow(T** slot, size_t size, size_t oldsize) {
  return static_cast<T*>(vwPartGrowRaw(reinterpret_cast<void**>(slot), size, oldsize));
}
// The variable parts whose counts were just set: record positions and the
// order key buffer (unless the view has a twin or no files), items, tables.
// 1, or 0 at the first allocation that failed.
int vwPartsAlloc(DbView* view);
int vwItemCalcAlloc(DbView* view, DbViewItem* item);
// Nothing for an item without an own value; else its value record (empty),
// with a text buffer of vi_width + 1 bytes for the text-class types.
int vwItemValueAlloc(DbView* view, DbViewItem* item);
// A table's run-time arrays: the column starts (vwTableColCap entries; an
// existing first entry is kept), the link-key buffers (not in table mode) and
// one record position per visible row; vt_redraw becomes 1.
int vwTableAlloc(DbView* view, DbViewTable* table);
int vwOrderKeyAlloc(DbView* view);
int vwOrderKeySize(DbView* view);
// The byte length of the key the table's relation searches (the key that
// begins with the relation's target field), 0 when the file has none.
int vwRelKeyLength(DbView* view, DbViewTable* table);

// ---- The view list and look-ups (9.101)
void vwListAdd(DbView* view);
void vwListRemove(DbView* view);
DbView* vwListPrev(DbView* view);
DbView* vwFindView(int (*test)(DbView* view));
// 1 when b (or its twin) shows a's form: the two share one layout.
int vwSharesLayout(const DbView* a, const DbView* b);
// Rebuilds vw_nameindex: item numbers by item name (ignoring case, an equal
// name after the earlier one); 1, or 0 when out of memory.
int vwItemNameIndex(DbView* view);
// The item's name: the text at offset 0 of its block ("" without one).
const char* vwItemText(const DbViewItem* item, int offset);
// Adds a file slot holding a second handle on handle's file state, or a new
// blank handle when handle is null; 1, or 0 with nothing added.
int vwAddFileSlot(DbView* view, DbHandle* handle);

// ---- The current view and its window (9.103)
void vwSetWindow(DbView* view, DbViewWindow* window);
int vwSetCurrent(DbView* view);
int vwFitWindow(DbView* view);
int vwShowInWindow(DbView* view);
// After records were added through the current view: the other views over
// the same primary database take its record count.
void vwSyncSameFile();
// A second view object over the same layout and files for window; null on failure.
DbView* vwDuplicate(DbView* view, DbViewWindow* window);
// Redraws what the view shows in its window; clear 1 clears the area first.
void vwRedraw(DbView* view, int clear);
// Puts the operations above into the storage layer's view-operation table.
void vwOpsInstall();
