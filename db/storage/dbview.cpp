// The list of open views, the current view and table, and the view
// operations table with its fallbacks (no views: nothing is done, every
// answer is failure).
#include "db/storage/dbview.h"

DbView* dbViewList;
DbView* dbCurView;
DbViewTable* dbCurTable;
DbView* dbEvalView;
int16_t dbCurItem = -1;
int16_t vwFetchKind;
int16_t vwFetchType;
double vwFetchNum;
void* vwFetchText;
uint8_t* vwFetchState;

namespace {

DbView* fbAlloc(DbView*) { return nullptr; }
int fbFree(DbView*) { return 0; }
void fbView(DbView*) {}
char* fbGetItemValue(DbView*, int, int) { return nullptr; }
void fbNothing() {}
int fbPutItemValue(DbView*, int, int) { return 0; }
char* fbSetItemValue(DbView*, int, const void*, int) { return nullptr; }
int fbItemInt(DbView*, int) { return 0; }
int fbSavePos(DbView*, DbViewSave*) { return 0; }
void fbRestorePos(DbView*, DbViewSave*) {}
void fbFreePos(DbViewSave*) {}
int fbWriteRecord(DbView*) { return 0; }
void fbRedraw(DbView*, int) {}
int fbTableRows(DbView*, DbViewTable*) { return 0; }
int fbBuildStandard(DbView*, DbHandle*, FileRec*, CipherCtx*) { return 0; }
const char* fbItemName(DbView*, int) { return nullptr; }
int fbFindItem(DbView*, const char*) { return -1; }
int fbEntryLoop(DbView*, int) { return 3; }  // as if left with Escape
const char* fbItemFormat(DbView*, int) { return ""; }

constexpr DbViewOps dbViewOpsFallback = {
    fbAlloc,   fbFree,        fbView,    fbGetItemValue, fbNothing,       fbPutItemValue,
    fbSetItemValue, fbItemInt, fbItemInt, fbSavePos,     fbRestorePos,    fbFreePos,
    fbWriteRecord, fbRedraw,   fbTableRows, fbBuildStandard, fbNothing,
    fbItemName,    fbFindItem, fbEntryLoop, fbItemFormat, fbFree,
};

}  // namespace

DbViewOps dbViewOps = dbViewOpsFallback;

void dbViewOpsReset() { dbViewOps = dbViewOpsFallback; }
