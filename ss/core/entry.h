// Cell entry: the store-value command every typed entry, procedure and command
// line stores a cell through, and the small tests the entry loop makes on
// texts and keys.
#pragma once
#include <cstdint>

// Messages of cell entry.
enum : int {
  SS_MSG_EDIT_EMPTY = 2021,    // nothing to edit in an empty cell
  SS_MSG_LOCKED = 2022,        // the cell is locked
  SS_MSG_NOT_NUMBER = 2081,    // the text does not give a number
};

// Sub-operations of the store-value command (command 201).
enum : int {
  SS_SET_DATE = 0,       // 0, 1, 2: dates of format types 10, 11, 12
  SS_SET_TIME = 4,       // 4, 5: times of format types 14, 15
  SS_SET_LABEL = 6,
  SS_SET_FORMULA = 7,
  SS_SET_NUMBER = 8,
};

// Display format types (bits 6-9 of the attribute word) entry sets.
enum : int { SS_FMT_CURRENCY = 3, SS_FMT_PERCENT = 4, SS_FMT_DATE = 10, SS_FMT_TIME = 14 };
constexpr uint16_t SS_FMT_TYPE_MASK = 0x03C0;
inline int ssFormatType(uint16_t attr) { return (attr >> 6) & 0x0F; }

// The store-value command: a sub-operation byte and a value parameter from
// the command stream, stored into the current cell. 1 stored, 0 not.
int ssSetCellCommand();
// 1 when every character of text is a decimal digit (an empty text as well).
int ssIsDigits(const char* text);
// 1 when the current key is one of the keys that move the cursor out of a
// field being typed.
int ssIsMoveKey();
