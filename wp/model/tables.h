// The document's growable tables (line formats, rulers, ruler names, sections,
// side lists) and the tab-stop search. Formats and rulers are shared: callers
// look for an equal record (wpFmtFind, wpRulerFind) before they add one.
// Indices start at 1 and never move; a table grows by its step when an append
// finds the count equal to the capacity, and a failed growth changes nothing.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

int wpFmtFind(const WpFmtRec* fmt, const WpDocRec* doc);  // equal in all seven fields; 0 none
int wpFmtAdd(const WpFmtRec* fmt, WpDocRec* doc);         // index of a copy; 0 out of memory
WpFmtRec* wpFmtGet(int n);                                // of the current document; null when missing

// Appends the ruler (a copy when copy is set; else the table takes the record).
int wpRulerAdd(WpRulerRec* ruler, WpDocRec* doc, int copy);
int wpRulerFind(const WpRulerRec* ruler, const WpDocRec* doc);
// The first stop after x whose kind shares a bit with mask: its position, or 0
// when there is none, it lies beyond limit, or ruler n is missing. Its kind
// goes to *kind (0 when none).
int wpRulerNextTab(int x, int limit, int n, int mask, int* kind);

int wpRulerNameAdd(const WpRulerName* name, WpDocRec* doc);  // first empty slot, else appended
int wpRulerNameFindFmt(int fmt, const WpDocRec* doc, int start);

WpSectRec* wpSectGet(const WpDocRec* doc, int n);  // null for a missing or dropped section
void wpSectDrop(int n, WpDocRec* doc);
// Stores a copy (texts duplicated) in the lowest empty section slot or at the
// end (the table grows by 10): its index, or 0 when memory ran out.
int wpPageFmtAdd(const WpPageFmt* fmt, WpDocRec* doc);
void wpPageFmtFreeTexts(WpPageFmt* fmt);

int wpSideListAdd(WpLineNode* list, WpDocRec* doc);
