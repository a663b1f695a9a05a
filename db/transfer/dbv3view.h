// The view pass of the version-3 conversion: the new database's standard
// view with the display formats and input masks its old field types imply,
// and the old calculated-field formulas rewritten into the current
// expression language and attached to their items. Also the general setter
// of one part of a view item's text block.
#pragma once
#include <cstddef>

struct DbHandle;
struct DbView;
struct DbViewItem;
struct V3Ctx;

// The parts of an item's text block.
enum : int {
  VW_PART_NAME = 0, VW_PART_FIELD = 1, VW_PART_FORMAT = 2, VW_PART_MASK = 3, VW_PART_PROMPT = 4,
  VW_PART_CODE = 5,  // compiled from the text given
};
enum : int {
  DBM_CONVERT_VIEW = 2076,  // the view file cannot be made
  DBM_CONVERT_CALC = 2280,  // a calculated field cannot be converted (its name)
};

// Replaces part `part` of the item's text block with text (part 5: the text
// compiled); an empty text removes the part. 1, or 0 when memory runs out,
// an offset would not fit its field, or part 5 does not compile.
int vwItemPartSet(DbViewItem* item, int part, const char* text);

// The date display format of converted date fields ("D" and the configured
// pattern with only its first two y's), built at the start of each command.
extern char dbConvertDateFormat[32];
void dbConvertDateFormatBuild();

// Writes the definition, opens and locks the new database, makes its
// standard view current and gives the items their formats, masks and
// calculations. 1, else 0 with *out holding any view it allocated.
int dbConvertView(V3Ctx* ctx, DbHandle* h, DbView** out);
// Rewrites and compiles the formula of old field `field` (1-based) into
// item field - 1 of view. 1, else 0 with the item left without calculation.
int dbConvertCalcExpr(V3Ctx* ctx, DbView* view, int field);
// The first old field whose name begins with text (case ignored), 1-based; -1 none.
int dbConvertFieldFind(V3Ctx* ctx, const char* text, size_t len);
// The rewriting alone: text into out (cap bytes); 0 when a name matches no
// field (the offending name in badName when given).
int dbConvertCalcText(V3Ctx* ctx, DbView* view, const char* text, char* out, size_t cap);
