// Generating the index and the table of contents into an area of their own
// at the document's end, and removing such an area before it is generated
// again. Both areas start with a section-break line whose page-break data
// carry PB_F_INDEX or PB_F_TOC; that bit is how an area is found again.
// What a reader must not get wrong: the document's last line ends with 239;
// writing an area turns it into 238 and removing the area turns it back.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// Sub-operation 3 of the index command and 2 of the contents command.
void wpIndexGenerate();
void wpTocGenerate();

// Removes the area of a kind (PB_F_INDEX or PB_F_TOC) after asking: 1 when
// generation may go on (the area is gone or there was none), 0 when it stops.
int wpGenAreaRemove(int kind);
// 0x1 when a code pair is open across the area's edges, 0x2 when a table
// row crosses them.
int wpGenAreaCheck(WpLineNode* start, int kind);

// ---- the index table (open for the tests and the benchmark) ----------------------------------
// Adds one entry text's entries for a page; frees the table; the table
// written out one entry a line ("level text: refs" with refs as the index
// shows them); the count of entries.
void wpIndexAddMarkAt(const char* text, int len, unsigned page, unsigned sect, int style);
void wpIndexFree();
int wpIndexEntryCount();
// Walks the table in the order it is written: each entry's level (0 main),
// its text and its references formatted with the separator ", ".
using WpIndexVisit = void (*)(int level, const char* text, const char* refs, void* user);
void wpIndexVisit(WpIndexVisit visit, void* user, int sectNum);
