// The help context stack, reading the help areas of the information file and
// the module overlay through one 2048-byte text window, and helpShow, which
// turns a context into the viewer's start. A help area is outside input:
// every offset, length and index is checked against the area's header.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/timer.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"

uint16_t helpContext;
uint16_t helpCtxStack[HELP_STACK];
int helpCtxDepth;
// Cleared by the system preferences at start (their option 31 clears it
// whatever its value), so help always starts with the normal display.
int16_t helpDisplayPref;
int16_t helpMainMenuFlag;
int helpShowing;
HelpArea helpArea = {-1, {}, 0, 0, 0, 0, {}, 0, 0, 0, 1, 0};

// ---------------------------------------------------------------------------
// Upcalls

namespace {
int cmdByteFallback() { return keyUp.cmdNextByte(); }
int prmIntFallback() { return 0; }
int askLineFallback(int msg, char* buf, int cap) { return keyUp.askLine(msg, buf, cap); }
void errorFallback(int number) { msgError(number); }
void beepFallback() { noiseError(); }
int speechFallback() { return 0; }

constexpr HelpUpcalls helpUpFallbacks = {
    .cmdByte = cmdByteFallback,
    .prmInt = prmIntFallback,
    .askLine = askLineFallback,
    .error = errorFallback,
    .beep = beepFallback,
    .speechOn = speechFallback,
    .key = keyGetNoMouse,
};
}  // namespace

HelpUpcalls helpUp = helpUpFallbacks;
void helpUpcallsReset() { helpUp = helpUpFallbacks; }

// ---------------------------------------------------------------------------
// The context stack: ten saved contexts; an eleventh push only replaces the
// current one, and its pop gives back the tenth.

void helpCtxPush(unsigned context) {
  if (helpCtxDepth < HELP_STACK) helpCtxStack[helpCtxDepth++] = helpContext;
  helpContext = static_cast<uint16_t>(context);
}

unsigned helpCtxPop() {
  helpContext = helpCtxDepth > 0 ? helpCtxStack[--helpCtxDepth] : 0;
  return helpContext;
}

// ---------------------------------------------------------------------------
// The help areas

// Reads n bytes at offset of the area of the information file (info) or the
// module overlay; the count read, -1 when the file is not there.
static int helpReadAt(int info, uint32_t offset, uint8_t* dst, int n) {
  Overlay* ov = info ? ovShared : ovModule;
  if (!ov || !ov->file || !ov->helpPos) return -1;
  if (std::fseek(ov->file, static_cast<long>(ov->helpPos) + static_cast<long>(offset), SEEK_SET) != 0) return -1;
  return static_cast<int>(std::fread(dst, 1, static_cast<size_t>(n), ov->file));
}

// Header: 0 end of the topic texts, 4 end of the contents, 8 end of the
// keyword index, 12 32 group entries (big-endian bit fields), 140 start of
// the topic texts; the four words are written little-endian.
int helpAreaOpen(unsigned context) {
  int info = (context & HELP_CTX_INFO) ? 1 : 0;
  helpArea.info = -1;
  helpArea.reload = 1;
  helpArea.valid = 0;
  if (helpReadAt(info, 0, helpArea.head, HELP_HEAD) != HELP_HEAD) return 0;
  uint32_t texts = memGetULong(helpArea.head + 140), contents = memGetULong(helpArea.head);
  uint32_t keywords = memGetULong(helpArea.head + 4), end = memGetULong(helpArea.head + 8);
  if (texts < HELP_HEAD || texts > contents || contents > keywords || keywords > end || end > (1u << 22)) return 0;
  helpArea.textsAt = texts, helpArea.contentsAt = contents, helpArea.keywordsAt = keywords, helpArea.end = end;
  helpArea.info = info;
  return 1;
}

// A 10-bit number and a 22-bit offset from four big-endian bytes.
static void helpBits(const uint8_t* b, unsigned* number, uint32_t* offset) {
  *number = (b[0] * 4u + b[1] / 64u) & 1023u;
  *offset = (b[1] & 63u) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

int32_t helpTopicFind(unsigned context) {
  int info = (context & HELP_CTX_INFO) ? 1 : 0;
  if (helpArea.info != info && !helpAreaOpen(context)) return 0;
  unsigned group = (context >> 10) & 31, wanted = context & 1023;
  unsigned number;
  uint32_t at;
  helpBits(helpArea.head + 12 + 4 * group, &number, &at);
  if (at == 0 || at < HELP_HEAD || at >= helpArea.textsAt) return 0;
  uint8_t block[HELP_WINDOW];
  // Index entries lie between the header and the topic texts.
  while (at + 4 <= helpArea.textsAt) {
    int want = static_cast<int>(helpArea.textsAt - at < HELP_WINDOW ? helpArea.textsAt - at : static_cast<uint32_t>(HELP_WINDOW));
    int got = helpReadAt(info, at, block, want);
    if (got < 4) return 0;
    for (int i = 0; i + 4 <= got; i += 4) {
      unsigned diff;
      uint32_t text;
      helpBits(block + i, &diff, &text);
      if (number == wanted) {
        if (text < helpArea.textsAt || text >= helpArea.contentsAt) return 0;
        return info ? -static_cast<int32_t>(text) : static_cast<int32_t>(text);
      }
      if (diff == 0) return 0;
      number += diff;
      if (number > wanted) return 0;  // the numbers only grow
    }
    at += static_cast<uint32_t>(got - got % 4);
  }
  return 0;
}

void helpWindowAt(int32_t offset) {
  if (offset >= -9 && offset <= 9) {
    helpArea.failed = 0;
    return;
  }
  int info = offset < 0 ? 1 : 0;
  uint32_t at = static_cast<uint32_t>(offset < 0 ? -offset : offset);
  helpArea.failed = 1;
  if (helpArea.info != info && !helpAreaOpen(info ? HELP_CTX_INFO : 0)) return;
  if (at >= helpArea.end) return;
  if (helpArea.reload || static_cast<int32_t>(at) < helpArea.base ||
      static_cast<int32_t>(at) >= helpArea.base + HELP_WINDOW - 5 || static_cast<int32_t>(at) >= helpArea.base + helpArea.valid) {
    helpArea.reload = 1;
  } else {
    helpArea.pos = static_cast<int>(at) - helpArea.base;
    int len = helpArea.window[helpArea.pos];
    if (helpArea.pos + len <= helpArea.valid && helpArea.pos + len <= HELP_WINDOW - 2) {
      helpArea.failed = 0;
      return;
    }
    helpArea.reload = 1;  // the record runs past the window: read afresh at its start
  }
  uint32_t want = helpArea.end - at < HELP_WINDOW ? helpArea.end - at : static_cast<uint32_t>(HELP_WINDOW);
  int got = helpReadAt(info, at, helpArea.window, static_cast<int>(want));
  if (got <= 0) {
    helpArea.valid = 0;
    return;
  }
  helpArea.base = static_cast<int32_t>(at), helpArea.valid = got, helpArea.pos = 0, helpArea.reload = 0;
  helpArea.failed = 0;
}

const uint8_t* helpRecord(int32_t offset, int* length) {
  *length = 0;
  if (offset >= -9 && offset <= 9) return nullptr;
  helpWindowAt(offset);
  if (helpArea.failed) return nullptr;
  const uint8_t* r = helpArea.window + helpArea.pos;
  int len = r[0];
  if (len < 3 || helpArea.pos + len > helpArea.valid || r[len - 1] != len) return nullptr;
  *length = len;
  return r;
}

int helpLengthBefore(int32_t offset) {
  int info = offset < 0 ? 1 : 0;
  uint32_t at = static_cast<uint32_t>(offset < 0 ? -offset : offset);
  if (at <= HELP_HEAD || (helpArea.info != info && !helpAreaOpen(info ? HELP_CTX_INFO : 0))) return 0;
  if (!helpArea.reload && static_cast<int32_t>(at) > helpArea.base && static_cast<int32_t>(at) <= helpArea.base + helpArea.valid)
    return helpArea.window[at - 1 - helpArea.base];
  uint8_t b = 0;
  return helpReadAt(info, at - 1, &b, 1) == 1 ? b : 0;
}

// ---------------------------------------------------------------------------
// Showing help

// The context the command stream names (after the two bytes of 0x7FFD,
// 0x7FFB or 0xFFFB): a flag byte, then with the flag an integer. 0 when the
// number belongs to another module (message 34872 shown).
static unsigned helpStreamContext(unsigned kind, int module) {
  int flag = helpUp.cmdByte();
  if (flag <= 0) {
    unsigned c = msgBox.help;
    if (kind != HELP_CTX_STREAM) return c;
    return helpDisplayPref ? c & ~static_cast<unsigned>(HELP_CTX_GROUPS) : c | HELP_CTX_GROUPS;
  }
  int n = helpUp.prmInt();
  if (kind != HELP_CTX_STREAM) return static_cast<uint16_t>(n);
  if (n < 0 || (n >= 1000 && n / 1000 != module)) {
    helpUp.error(HELP_MSG_NO_TOPIC);
    return 0;
  }
  // with the help display preference the numbers stay in group 0
  unsigned groups = helpDisplayPref ? 0 : HELP_CTX_GROUPS;
  return n >= 1000 ? static_cast<unsigned>(n % 1000) + groups : static_cast<unsigned>(n) + HELP_CTX_INFO + groups;
}

int helpShow(unsigned context, int menuLine) {
  if (helpShowing) return menuLine;
  int module = helpMainMenuFlag ? 0 : superModule;
  context &= 0xFFFF;
  if (context == HELP_CTX_STREAM || context == HELP_CTX_STREAM_RAW || context == HELP_CTX_STREAM_RAW_INFO) {
    context = helpStreamContext(context, module);
    if (!context) return menuLine;
  } else if (context == HELP_CTX_MENU) {
    char text[132];
    int help = 0;
    context = uiUp.menuDescription(text, sizeof text, &help) ? static_cast<unsigned>(help) & 0xFFFF : 0;
  }
  int plain = helpDisplayPref != 0;  // the screen is not saved
  CellRect rows = {1, 1, static_cast<int16_t>(scrScreenRows - 1), static_cast<int16_t>(scrScreenCols)};
  void* saved = nullptr;
  if (!plain) {
    int size = scrSaveSize(&rows);
    saved = size > 0 ? memAlloc(static_cast<size_t>(size)) : nullptr;
    if (saved) scrSave(saved, &rows);
    sbPush();
  }
  if ((context & 0x7FFF) == 0) context = (context & HELP_CTX_INFO) | HELP_CTX_CONTENTS;
  if (module == 0) context |= HELP_CTX_INFO;
  helpShowWord(nullptr, context);
  if (!plain) {
    if (saved) {
      scrRestore(saved, &rows);
      memFree(&saved);
    }
    sbPop();
  }
  if (menuLine) menuRedrawRequest = 1;
  return menuLine;
}

void helpShowWord(const char* word, unsigned context) {
  // The two nesting counters: timers wait, and F1 inside the viewer opens no
  // second one.
  ++timerHoldCount;
  ++helpShowing;
  helpViewer(context, word);
  --helpShowing;
  --timerHoldCount;
}

int helpKey() {
  sbPush();
  char text[132];
  int help = 0;
  int menuLine = uiUp.menuDescription(text, sizeof text, &help);
  if (menuLine && uiUp.descLineOn()) {
    helpContext = HELP_CTX_MENU;
    msgDescLineDraw();
  }
  helpShow(helpContext, menuLine);
  sbPop();
  return 1;
}

namespace {
void uiHelpPush(unsigned context) { helpCtxPush(context); }
void uiHelpPop() { helpCtxPop(); }
}  // namespace

void helpInstall() {
  keyUp.help = helpKey;
  uiUp.helpPush = uiHelpPush;
  uiUp.helpPop = uiHelpPop;
}

void helpReset() {
  helpContext = 0;
  std::memset(helpCtxStack, 0, sizeof helpCtxStack);
  helpCtxDepth = 0;
  helpDisplayPref = 0;
  helpMainMenuFlag = 0;
  helpShowing = 0;
  std::memset(&helpArea, 0, sizeof helpArea);
  helpArea.info = -1;
  helpArea.reload = 1;
  std::memset(&helpView, 0, sizeof helpView);
  helpView.histIndex = -1;
  helpUpcallsReset();
}
