// Services the report definition menu and its editors share: entering and
// leaving an editor screen, the command-menu line inside an editor, the
// expression field with field picking and a compile check, font picking for
// the report, the overlap test of form items, and small text and number
// helpers. They all work on the current report (rpCur).
#pragma once
#include <cstdint>

#include "supervisor/prompts/hooks.h"
#include "supervisor/tables/overlay.h"

struct FontId;
struct OptRec;
struct RpColumn;
struct RpFontEntry;
struct RpFormItem;

// What rpScreenPush saves and rpScreenPop puts back (owned by the caller).
struct RpScreenSave {
  int (*repaint)();     // hook slot 5
  int (*status)();      // the module's status painter
  MenuTable menu;       // the editor's overlay table
  int pushed;           // 1 when the table was pushed
};

// Saves the repaint hook and status painter into save (may be null), installs
// the given ones (each called once to paint), pushes the overlay with the
// two handlers; the result of ovPush.
int rpScreenPush(RpScreenSave* save, int overlay, HookCommandKeysFn keys, SuperCommandFn handler, int (*status)(),
                 int (*repaint)());
// Puts the saved hooks back (each called once to paint) and pops the table
// that rpScreenPush pushed.
int rpScreenPop(RpScreenSave* save);
// Runs the command-menu line; 1 when it produced a command that ran.
int rpCmdLine();
// Edits the expression text *text (prompt row, F5 full editor, F6 fields,
// compile check on Enter, F10, Up and Down). 1 when the text was replaced.
int rpEditExpr(char** text);
// 1 (after message msg) when an item of the list other than skip meets the rectangle.
int rpItemOverlap(const RpFormItem* list, int top, int left, int bottom, int right, const RpFormItem* skip,
                  int msg);
// Lets the user pick a printer font; the font number, negative when nothing was picked.
int rpFontPick(RpFontEntry* result, int start);
int rpFontPickLast(RpFontEntry* result);
// The picker's enumerator: the report font numbered *pos or the next higher one.
const FontId* rpFontList(int* pos);
// Step hook of the report sheets: steps a choice; a step of the format
// block's kind option (key 7) shows the options of the new kind.
int rpFormatStep(OptRec** current);
char* rpTrim(char* text);
// Points lines[i] at item i of the '~'-separated text in lines[0] (past the
// last item: its end); the width of the longest item.
int rpListWidth(char** lines, int n);
int rpItemLen(const char* text);
// A negative number with style bit 4 gives an empty text; else fmtNumber.
char* rpFormatNumber(char* buf, double v, int style, unsigned format, int width);
int rpFindTable(const char* name, int* index);
// Word n (1..9) of the report keyword list; "" when absent.
const char* rpKeyword(int n);
// Makes and drops the keyword list (the report command's start and end).
int rpKeywordsLoad();
void rpKeywordsFree();
void rpNameError(const char* name);
RpColumn* rpColumnFind(RpColumn* first, int item);
