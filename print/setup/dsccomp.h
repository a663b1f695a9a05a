// The printer description compiler: a compiled description held as item
// lists (print/base/dscstream.h) for the description editor, read from a member,
// and written back as a new compiled description that the resource library
// stores. The form table and slot order are items 3 and 10 of kp_res.qrf.
#pragma once
#include <cstdint>
#include <vector>

#include "print/base/dscstream.h"

struct OpItem;

enum : int {
  DSC_RES_FORMS = 3,
  DSC_RES_SLOTS = 10,
  DSC_READ_BUFFER = 2045,     // an item and its value fit in this
  DSC_VALUE_LIMIT = 1995,     // longest value the compiler builds
  DSC_MSG_COMPILING = 33958,
  DSC_MSG_READING = 33959,
  DSC_MSG_NOT_WRITTEN = 35067,
  DSC_MSG_WRITE = 35068,
  DSC_MSG_NO_SLOT = 35069,    // %d
  DSC_MSG_NO_OPEN = 35072,
  DSC_MSG_UNKNOWN = 35074,    // %d
  DSC_MSG_TOO_LONG = 35076,   // %d
  DSC_MSG_MEMORY_COMPILE = 35077,
  DSC_MSG_MEMORY_READ = 35080,
  DSC_MSG_ITEM_SIZE = 35081,
  DSC_MSG_NO_RESOURCE = 35094,  // %s
  DSC_MSG_BAD_RESOURCE = 35092, // %s
};

extern DscLists dscLists;
extern int dscIsPrinter;          // 1 ".cpd" (type 8), 0 ".ccd" (type 9)
extern char dscName[262];         // member name without its extension
extern uint8_t dscFormatByte;     // of the description read
// The tables, loaded on first use from the resource file (null path: the
// program's own); tests may set the path.
extern const char* dscResPath;
const std::vector<DscForm>& dscForms();
const std::vector<uint16_t>& dscSlotOrder();
// Loads items 3 and 10: 1, or 0 after message 35094 or 35092.
int dscTablesLoad();

// Reads the member (name with its extension, ".cpd" or else ".ccd") into the
// lists: 1, or 0 after the message (lists freed).
int dscLoad(const char* member);
// Reads stream bytes into the lists (the reading step of dscLoad).
int dscLoadBytes(const uint8_t* bytes, size_t size);
void dscFreeAll();
// Writes the lists as a compiled description and hands it to the library's
// store question: 1, or 0 after 35076 (a value no reader takes: nothing
// written), 35068 (a write failed) or 35067.
int dscWriteCompiled(int format);
// Appends bytes to a value being built, up to the compiler's limit: 1, or 0
// after message 35076 with the id (the value keeps its shorter form).
int dscValueAppend(std::vector<uint8_t>& value, int id, const void* bytes, size_t n, size_t limit = DSC_VALUE_LIMIT);

enum : int { DSC_RES_COMPILE = 1 };  // option id, item id, compile kind

// Turns the current option sheet (built from printer.def) into the lists and
// writes them as a compiled description: 1 on success. Every numeric command
// run that has any of its six items is written whole, and a pen item brings
// item 70, so what is written can always be read again.
int dscCompile();
// The walk of dscCompile without the writing: the sheet into the lists.
int dscCompileSheet();
// One sheet item into the value being built (the compile table's row for its
// option id): 1, or 0 after an error message.
int dscCompileItem(OpItem* item);
// Shows message number with value in the place its text gives it.
void dscMsgText(int number, const char* value);
