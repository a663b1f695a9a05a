// The lookup function of the expression language: one field of the first
// record whose key begins with given values, read without moving any view.
#pragma once

enum : int {
  DBL_E_NO_RECORD = 8, DBL_E_KEY_FIELD = 63, DBL_E_NO_KEY = 64, DBL_E_RESULT_FIELD = 65, DBL_E_OTHER_FILE = 66,
};

// Extended code 14 with count cells: key field reference, result field
// reference, then the values of the leading key segments. One cell is left.
void dbLookupFunc(int count);
