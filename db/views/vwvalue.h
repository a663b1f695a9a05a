// Item values of a view: where an item's value lives (a field of the current
// record, the item's own value record or a global variable), copying it to
// and from the evaluator, storing texts and numbers from outside with
// conversion, entry-mode and validation checks, the links the stored value
// feeds, and the display text of a value with its conditions. The fetch state
// (vwFetchKind ... in dbview.h) is global: use it before the next item is
// located. Edit and display texts live in the storage's field buffer
// (dbFieldBuf, dbFieldCap + 16 bytes); every copy into it is bounded.
#pragma once
#include <cstdint>

#include "db/storage/dbview.h"

// Messages of the item values (database overlay).
enum : int {
  VWM_TIME12_FORMAT = 64,   // default format of a time item, 12-hour clock
  VWM_TIME24_FORMAT = 65,   // ... 24-hour clock
  VWM_DATE_FORMAT = 66,     // default format of a date item
  VWM_NA_TEXT = 68,         // the text of a not-available value
  VWM_ERROR_TEXT = 69,      // "%s": an error value (its code, or "-" for a number that cannot show)
  VWM_COUNTER_FORMAT = 70,  // default format of a counter item
  VWM_SAMPLE_DATE = 1302,   // a sample date: the widest date text a format makes
  VWM_NO_VARIABLE = 2021,   // a variable item without its variable
  VWM_REFUSED = 2023,       // "%s": the item refused the value
  VWM_NO_ROW_BUFFER = 2189, // no record buffer for a new table row
  VWM_NOT_EDITING = 2212,   // the record is not being edited
  VWM_BAD_FORM = 2216,      // "%s": a value of the wrong form
  VWM_REQUIRED = 2242,      // "%s": a required item left empty
  VWM_NO_STORED = 2243,     // no stored value to put back
  VWM_CALCULATED = 2387,    // "%s": a calculated item takes no value
};

// Evaluator errors of the item values.
enum : int {
  VWE_BAD_DATE = 22, VWE_BAD_TIME = 23, VWE_NOT_FIELD = 31, VWE_NO_VARIABLE = 34, VWE_REFUSED = 39,
  VWE_NUMBER_IN_TEXT = 45,
};

// Set (non-zero) makes an empty text given to an item the empty value; the
// views only read it.
extern int16_t vwEmptyTextBlank;
// The item a true go-to condition makes data entry's cursor item.
extern int16_t vwEntryGotoItem;
// Shows a validation's own message text as an error; tests put a recorder in.
extern void (*vwShowErrorText)(const char* text);

// ---- Values (item n of view; bit 15 of n in vwPutItemValue: for the evaluator)
int vwItemTypeOf(const DbViewItem* item);  // bits 10-12 of the flags
int vwTypeIsText(int type);                 // 1 for types 1 and 2
char* vwGetItemValue(DbView* view, int n, int raw);
// vwGetItemValue(view, n, 1) of field item n whose file h and field f are
// known (as dbItemFileField gives them for n).
void vwGetFieldValue(DbView* view, int n, DbHandle* h, int f);
void vwPushItemValue();
int vwPutItemValue(DbView* view, int n, int force);
char* vwSetItemValue(DbView* view, int n, const void* value, int kind);
char* vwWrapText(const char* text, int width);
int vwFetchStored(DbView* view, int n, int restore);
void vwRefreshLinks(DbView* view, int n);
// 1 when a change of a link item can refresh linked files: a view of two or
// more files with relations, outside a posting's write-back.
int vwLinksRefresh(const DbView* view);
void vwMarkCalcFiles(DbView* view);
int vwSelectionIndex(int32_t position);

// ---- Display text and conditions
char* vwFormatItem(DbView* view, int n, int width);
const char* vwItemFormat(const DbViewItem* item);
char* vwFormatNumber(char* buffer, double number, unsigned format, int width);
int vwItemDisplayWidth(const DbViewItem* item);
int vwChoiceIndex(DbView* view, int n, const char* choices, int semicolons);
// Runs the item's conditions of kind (0 colour, 1 validation, 2 go-to): 1,
// 0 for a failed validation, 4 after a true go-to.
int vwItemCondEval(DbView* view, int n, int report, int kind, uint16_t* colourOut);
