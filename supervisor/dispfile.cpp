// The text display of the start-up screens and the added-word file reader.
// Display lines are written one a row; a line starting with "%" is a command
// line, and a letter that is no command turns the whole line back into text.
// Every file line comes bounded by the shared line reader, and each command's
// number is clamped before it moves the window, the row or a wait.
#include "supervisor/dispfile.h"

#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/str.h"
#include "core/timer.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/fti.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

const char* const dispDefaultMessageFile = "start.msg";
const char* const dispDefaultAddedFile = "korve.mnu";

uint16_t cmdAddedMasks[DISP_ADDED_MODULES];
DispAddedWord* cmdAddedList;

// ---------------------------------------------------------------------------
// The display

struct DispState {
  int top, left, bottom, right;  // the window lines and commands address
  int row;
  int colour;
  int interruptible;
  int stop;                      // a key or a wait ended the display
};

static int dispLower(int c) {
  uint8_t b = static_cast<uint8_t>(c);
  if (chrLowerMap && chrLowerMap[b]) return chrLowerMap[b];
  return b >= 'A' && b <= 'Z' ? b + 32 : b;
}

void dispMarginArg(int* value, int low, int high, int def) {
  int n = strScanInt();
  if (n < 0) n += def;
  unsigned u = static_cast<unsigned>(n);
  *value = u >= static_cast<unsigned>(low) && u <= static_cast<unsigned>(high) ? n : def;
}

// A number after a command letter: blanks, an optional sign and digits, read
// at the scan cursor (0 when none).
static int dispNumber(const char** at) {
  strScanCursor = *at;
  int n = strScanInt();
  *at = strScanCursor;
  return n;
}

// The module's key source (slot 10), as the key layer calls it.
static int dispKeySource() { return keyModuleSource(); }

// Runs the commands of a command line after its "%". 1 when the line was all
// commands; 0 when a letter that is no command was met (the line is then
// written as text; the commands before it stay done).
static int dispCommands(DispState& d, const char* s) {
  int rows = ScreenLayout[LAY_ROWS], cols = ScreenLayout[LAY_COLUMNS];
  int done = 0;
  for (;;) {
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) return done;
    int c = dispLower(*s++);
    switch (c) {
      case 'c': {  // clear the window
        CellRect r{static_cast<int16_t>(d.top), static_cast<int16_t>(d.left), static_cast<int16_t>(d.bottom),
                   static_cast<int16_t>(d.right)};
        scrScrollUp(0, &r, d.colour);
        break;
      }
      case 'e':  // blank the current row across the window
        if (d.row >= d.top && d.row <= d.bottom) {
          char blanks[512];
          int n = d.right - d.left + 1;
          if (n > static_cast<int>(sizeof blanks) - 1) n = sizeof blanks - 1;
          if (n < 0) n = 0;
          std::memset(blanks, ' ', static_cast<size_t>(n));
          blanks[n] = '\0';
          scrPutString(blanks, d.colour, d.row, d.left);
        }
        break;
      case 'f': d.colour = (dispNumber(&s) & 0x0F) | (d.colour & 0xF0); break;
      case 'b': d.colour = (d.colour & 0x0F) | ((dispNumber(&s) & 0x0F) << 4); break;
      case 'a': d.interruptible = dispNumber(&s); break;
      case 'l': {
        int n = dispNumber(&s);
        d.row = n < d.top ? d.top : (n > d.bottom ? d.bottom : n);
        break;
      }
      case 'u':
        d.row = d.row <= d.top ? 1 : d.row - 1;
        break;
      case 'v': {
        int n = dispNumber(&s);
        d.row = (d.bottom - d.top - n + 1) / 2 + 1;
        if (d.row < d.top || d.row > d.bottom) d.row = d.top;
        break;
      }
      case 'p': dispKeySource(); break;
      case 'w': {
        int n = dispNumber(&s);
        if (n > DISP_WAIT_MAX) n = DISP_WAIT_MAX;
        if (d.interruptible) {
          if (n > 0 && timerWaitKey(n)) {
            d.stop = 1;
            return 1;
          }
        } else {
          timerDelay(n);
        }
        break;
      }
      case 'm': {
        int m = dispLower(*s);
        if (m == 's') {
          ++s;
          d.top = 1, d.left = 1, d.bottom = rows, d.right = cols;
          break;
        }
        if (m != 't' && m != 'b' && m != 'l' && m != 'r') return 0;
        strScanCursor = ++s;
        if (m == 't') dispMarginArg(&d.top, 1, d.bottom, 1);
        else if (m == 'b') dispMarginArg(&d.bottom, d.top, rows, rows);
        else if (m == 'l') dispMarginArg(&d.left, 1, d.right, 1);
        else dispMarginArg(&d.right, d.left, cols, cols);
        s = strScanCursor;
        break;
      }
      default: return 0;
    }
    done = 1;
  }
}

// One line of the display.
static void dispLine(DispState& d, const char* line) {
  const char* text = line;
  int align = 0;
  switch (line[0]) {
    case '\'': return;
    case '%':
      if (dispCommands(d, line + 1)) return;
      break;
    case '.':
      --d.row;
      text = line + 1;
      if (*text == '<' || *text == '>' || *text == '^') align = *text++;
      break;
    case '<': case '>': case '^':
      align = line[0];
      text = line + 1;
      break;
    default: break;
  }
  int len = static_cast<int>(std::strlen(text));
  int col = d.left;
  if (align == '>') col = d.right - d.left - len + 2;
  else if (align == '^') col = (d.right - d.left - len + 1) / 2 + 1;
  if (d.row >= d.top && d.row <= d.bottom) scrPutString(text, d.colour, d.row, col);
  ++d.row;
}

// After each line: a pending key stops an interruptible display (and is taken).
static void dispKeyCheck(DispState& d) {
  if (d.stop || !d.interruptible || keyPeek() == KEY_NONE) return;
  dispKeySource();
  d.stop = 1;
}

void dispFileShow(int flags, const char* addedFile, const void* source) {
  if (flags & DISP_ADDED) cmdAddedLoad(addedFile);
  if (!(flags & (DISP_NO_PICTURE | DISP_TEXTS))) ftiUp.introShow(flags & DISP_PICTURE_ARG);
  if (!(flags & (DISP_SHOW_FILE | DISP_TEXTS))) return;
  DispState d{1, 1, ScreenLayout[LAY_ROWS], ScreenLayout[LAY_COLUMNS], 1, scrColorRoles[ROLE_PLEASING], 1, 0};
  if (flags & DISP_TEXTS) {
    for (const char* const* t = static_cast<const char* const*>(source); t && *t && !d.stop; ++t) {
      dispLine(d, *t);
      dispKeyCheck(d);
    }
    return;
  }
  const char* name = static_cast<const char*>(source);
  int named = name && *name;
  FileRec f{};
  if (!fileOpenSearch(named ? name : dispDefaultMessageFile, nullptr, &f) || !fileOpen(&f, FM_READ)) {
    if (named) superUp.msgError(DISP_MSG_UNREADABLE, name);
    return;
  }
  if (!fileSeqOpen(&f)) {
    fileClose(&f);
    if (named) superUp.msgError(DISP_MSG_UNREADABLE, name);
    return;
  }
  while (!d.stop) {
    char* line = fileSeqNext();
    if (!line) {
      if (fileStatus == FST_LONGLINE) continue;  // skipped; the reader goes on after it
      break;
    }
    dispLine(d, line);
    dispKeyCheck(d);
  }
  fileClose(&f);
}

// ---------------------------------------------------------------------------
// Added words

void cmdAddedClear() {
  while (cmdAddedList) {
    DispAddedWord* next = cmdAddedList->next;
    memFreeRaw(reinterpret_cast<void**>(&cmdAddedList));
    cmdAddedList = next;
  }
  std::memset(cmdAddedMasks, 0, sizeof cmdAddedMasks);
}

const DispAddedWord* cmdAddedFind(int module, int n) {
  if (module < 0 || module >= DISP_ADDED_MODULES || n < 1 || n > DISP_ADDED_SLOTS) return nullptr;
  for (const DispAddedWord* w = cmdAddedList; w; w = w->next)
    if (w->slot == module * DISP_ADDED_SLOTS + n - 1) return w;
  return nullptr;
}

// The active module's added words, as the command menu line asks for them:
// choosing a word makes its target the menu entry's procedure.
const char* cmdMenuEntryProc;
static const DispAddedWord* cmdAddedCurrent;
static int cmdAddedModule() { return superModule >= 0 && superModule < DISP_ADDED_MODULES ? superModule : 0; }
static uint16_t cmdAddedMaskNow() { return cmdAddedMasks[cmdAddedModule()]; }
static const char* cmdAddedWordNow(int slot) {
  const DispAddedWord* w = cmdAddedFind(cmdAddedModule(), slot);
  cmdAddedCurrent = w;
  cmdMenuEntryProc = w ? w->target : nullptr;
  return w ? w->word : "?";
}
static const char* cmdAddedDescriptionNow() {
  return cmdAddedCurrent && cmdAddedCurrent->description ? cmdAddedCurrent->description : "";
}

void cmdAddedInstall() {
  cmdMenuUp.addedMask = cmdAddedMaskNow;
  cmdMenuUp.addedWord = cmdAddedWordNow;
  cmdMenuUp.addedDescription = cmdAddedDescriptionNow;
}

static int dispIsDigit(uint8_t c) { return chrClassTable ? (chrClassTable[c] & 0x0600) != 0 : c >= '0' && c <= '9'; }
static int dispIsWordChar(uint8_t c) {
  if (c == '-' || c == '/' || c == '\'' || c == '.') return 1;
  if (chrClassTable) return (chrClassTable[c] & 0x8606) != 0;
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
static const char* dispSkip(const char* s, int tabs) {
  while (*s == ' ' || (tabs && *s == '\t')) ++s;
  return s;
}

// A decimal number of at most 3 digits starting with a digit; null when none.
static const char* dispSmallNumber(const char* s, int* out) {
  if (!dispIsDigit(static_cast<uint8_t>(*s))) return nullptr;
  int n = 0, digits = 0;
  while (dispIsDigit(static_cast<uint8_t>(*s))) {
    if (++digits > 3) return nullptr;
    n = n * 10 + (*s++ - '0');
  }
  *out = n;
  return s;
}

// Parses one line into a new node; null with *at where reading stopped (bad
// line), or null with *at null when memory ran out.
static DispAddedWord* dispAddedParse(const char* line, const char** at) {
  const char* s = line;
  int module = 0, n = 0;
  *at = s;
  if (!(s = dispSmallNumber(s, &module)) || module > 7) return nullptr;
  s = dispSkip(s, 1);
  if (*s != ',') return *at = s, nullptr;
  s = dispSkip(s + 1, 1);
  *at = s;
  if (!(s = dispSmallNumber(s, &n)) || n < 1 || n > DISP_ADDED_SLOTS) return nullptr;
  s = dispSkip(s, 1);
  if (*s != ',') return *at = s, nullptr;
  s = dispSkip(s + 1, 1);
  *at = s;
  const char* word = s;
  while (dispIsWordChar(static_cast<uint8_t>(*s))) ++s;
  size_t wordLen = static_cast<size_t>(s - word);
  if (wordLen < 1 || wordLen > DISP_ADDED_WORD_MAX) return nullptr;
  s = dispSkip(s, 0);
  if (*s != ',') return *at = s, nullptr;
  s = dispSkip(s + 1, 1);
  *at = s;
  const char* target = s;
  while (*s && *s != ',') ++s;
  size_t targetLen = static_cast<size_t>(s - target);
  const char* desc = "";
  if (*s == ',') desc = dispSkip(s + 1, 0);
  size_t descLen = std::strlen(desc);
  if (descLen > DISP_ADDED_DESC_MAX) return *at = desc, nullptr;
  int slot = module * DISP_ADDED_SLOTS + n - 1;
  uint16_t bit = static_cast<uint16_t>(1u << (15 - (n - 1)));
  if (cmdAddedMasks[module] & bit) return *at = line, nullptr;

  char path[FILE_PATH_MAX];
  if (targetLen >= sizeof path) return *at = target, nullptr;
  std::memcpy(path, target, targetLen);
  path[targetLen] = '\0';
  if (path[0] != '=') {
    FileRec f{};
    if (!fileBuildName(path, 3, nullptr, &f)) return *at = target, nullptr;
    std::snprintf(path, sizeof path, "%s", f.path);
  }
  size_t pathLen = std::strlen(path);
  size_t bytes = sizeof(DispAddedWord) + wordLen + 1 + pathLen + 1 + descLen + 1;
  DispAddedWord* w = static_cast<DispAddedWord*>(memAllocZero(bytes));
  if (!w) return *at = nullptr, nullptr;
  char* p = reinterpret_cast<char*>(w + 1);
  w->word = p;
  std::memcpy(p, word, wordLen);
  p[wordLen] = '\0';
  strLower(w->word);
  w->target = p += wordLen + 1;
  std::memcpy(p, path, pathLen + 1);
  w->description = p += pathLen + 1;
  std::memcpy(p, desc, descLen + 1);
  w->slot = static_cast<uint8_t>(slot);
  cmdAddedMasks[module] |= bit;
  return w;
}

int cmdAddedLoad(const char* name) {
  int named = name && *name;
  FileRec f{};
  if (!fileOpenSearch(named ? name : dispDefaultAddedFile, nullptr, &f) || !fileOpen(&f, FM_READ)) {
    if (named) superUp.msgError(DISP_MSG_UNREADABLE, name);
    return 0;
  }
  if (!fileSeqOpen(&f)) {
    fileClose(&f);
    if (named) superUp.msgError(DISP_MSG_UNREADABLE, name);
    return 0;
  }
  DispAddedWord** tail = &cmdAddedList;
  while (*tail) tail = &(*tail)->next;
  for (;;) {
    char* line = fileSeqNext();
    if (!line) {
      if (fileStatus == FST_LONGLINE) continue;
      break;
    }
    const char* s = dispSkip(line, 1);
    if (!*s || *s == '\'') continue;
    const char* at = nullptr;
    DispAddedWord* w = dispAddedParse(s, &at);
    if (!w) {
      if (at) superUp.msgError(DISP_MSG_BAD_ADDED, at);
      cmdAddedClear();
      break;
    }
    *tail = w;
    tail = &w->next;
  }
  return fileClose(&f);
}
