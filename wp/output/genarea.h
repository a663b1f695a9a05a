// Shared steps of the two generators (inside the word processor's output side).
#pragma once
#include "wp/model/model.h"
#include "wp/output/genlayout.h"

// The area start line after *out: a section break (LK_PAGE_HARD) whose page
// data start a new section from the cursor's page format, with the area's
// kind bit, section start and unsettled numbers. 1, or 0 on failure (the
// line is gone again).
int wpGenAreaStart(WpLineNode** out, const GenLineTpl* tpl, int font, int kind, int noteNum);
// The last ordinary text line of the current document, or null.
WpLineNode* wpGenLastText();
// Appends an area at the document's end: the last text line's 239 becomes
// 238, an empty last line follows, and writer writes the area between them.
// Then the old last line is reformatted and the pages settled. 1 when the
// area was written; on failure memMsg is shown (unless the user broke off).
int wpGenAppendArea(int kind, int (*writer)(WpLineNode** out), int memMsg);
// The scan's progress on the message row: format takes the section and
// page numbers. The text is written again only when either number changes,
// as writing the same text again would cost the row's drawing on every line.
struct GenProgress {
  const char* format;
  int sect = -1, page = -1;
};
void wpGenProgress(GenProgress* progress, int sect, int page);
