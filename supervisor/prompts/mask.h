// Masked input fields: a fixed-layout text edited on one screen row under a
// mask of literals and input positions (letters, digits, sets), with optional
// sections that must be filled completely or left blank. One field is active
// at a time and its state is global. The caller's buffer size bounds every
// write: a mask whose full-length text does not fit it is refused.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
  INP_MSG_SYNTAX = 32810,  // its first fourteen characters are the mask syntax
  INP_MAX_ELEMENTS = 255,
  INP_MAX_DEPTH = 16,
  INP_BLOCK = 2048,        // bytes of the element block of one edit
};

// Element kinds.
enum : uint8_t { INP_END = 0, INP_LITERAL, INP_LETTER, INP_DIGIT, INP_ALNUM, INP_SET, INP_ANY };
// Element flags (the section depth is kept beside them, see InpElement).
enum : uint8_t { INP_F_LOWER = 0x20, INP_F_UPPER = 0x40, INP_F_FIRST = 0x80 };
// Edit flags.
enum : int { INP_AUTO_END = 1, INP_BLANK_OK = 2 };

// Compile errors.
enum : int {
  INP_ERR_REPEAT_ZERO = -1, INP_ERR_SET_OPEN = -2, INP_ERR_DEEP = -3, INP_ERR_SECTION_END = -4,
  INP_ERR_ESCAPE_END = -5, INP_ERR_OPEN_END = -6, INP_ERR_TOO_MANY = -7, INP_ERR_NO_INPUT = -8,
  INP_ERR_REPEAT_BIG = -9,
};

struct InpElement {
  uint8_t kind;
  uint8_t flags;    // 0x20, 0x40, 0x80; low four bits: the depth (cut to 15)
  uint8_t literal;
  uint8_t depth;    // section depth, 0..16
  uint32_t maskPos; // offset in the mask where the element (a set: its members) starts
};

// The active field.
struct InpField {
  const char* mask = nullptr;
  InpElement* elements = nullptr;  // the element block of the edit
  int count = 0;                   // elements stored
  char* text = nullptr;            // the caller's buffer
  size_t size = 0;                 // its size in bytes
  int row = 0, col = 0, width = 0;
  int fieldColour = 0, literalColour = 0;
  int cursor = 0;                  // 1-based element index; count + 1 past the text
  int first = 1;                   // first visible position
  int lastInput = 0;               // position of the last input element
  int depth = 0;
  int error = 0;                   // the last compile error
  int selAnchor = -1, selEnd = -1; // the selection (element positions), -1 none
};
extern InpField inpField;

// The key hook of an edit: called with each key, the shared work buffer
// emptied before. 1 consumed; 2 the work buffer's text becomes the field's;
// 4 the edit ends with 0; anything else: the key is handled as usual.
typedef int (*InpKeyHook)(int key);

int inpMaskEdit(int row, int col, int width, int fieldColour, int literalColour, const char* mask, char* text,
                size_t size, int flags, InpKeyHook hook);
int inpMaskCompile(const char* mask, int store);
int inpMaskSetText(const char* text);
int inpMaskValid(int blanksAllowed);
int inpMaskAccept(int ch, int index);
void inpMaskMove(int op);
void inpMaskGoto(int position);
int inpMaskClear(int first, int end);
void inpMaskCopy(int first, int end);
void inpMaskPutChar(int ch, int colour);

// Cursor moves of inpMaskMove.
enum : int {
  INP_MOVE_FIRST = 0, INP_MOVE_LAST, INP_MOVE_NEXT_SECTION, INP_MOVE_PREV_SECTION, INP_MOVE_NEXT,
  INP_MOVE_PREV, INP_MOVE_PAINT,
};
