// Message numbers and a small helper that several of the graph definitions'
// sources share.
#pragma once
#include "graph/graph.h"
#include "graph/graphser.h"
#include "ss/files/graphs/graphdef.h"

// Internal to each source that includes them: other folders keep names of
// their own.
namespace {

enum : int {
  MSG_CANNOT_OPEN = 2118, MSG_QUICK_UNREADABLE = 2119, MSG_NOT_CLOSED = 2124,
  RANGE_TEXT = 20,  // a range as typed
};

// The title list's entry i, null when the range holds no list or no such entry.
inline GrafTextListEntry* listEntry(GrafRange* range, int i) {
  if (range->kind == GRAF_RANGE_UNSET || !range->source) return nullptr;
  GrafTextList* list = static_cast<GrafTextList*>(const_cast<void*>(range->source));
  if (i < 0 || i >= list->count) return nullptr;
  return const_cast<GrafTextListEntry*>(&list->entries[i]);
}

}  // namespace
