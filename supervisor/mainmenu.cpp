// The main menu: the hooks a module would supply (command dispatcher, keys,
// repaint, information query) and the opening screen. Commands come compiled
// from the words of table 0x8001; a command byte reads its further parameters
// from the supervisor's parameter cursor, never past what the tree emitted.
#include "supervisor/mainmenu.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/strtab.h"
#include "core/timer.h"
#include "platform/cells.h"
#include "platform/clipboard.h"
#include "platform/config.h"
#include "platform/dirs.h"
#include "platform/image.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/files/filecmd.h"
#include "supervisor/fti.h"
#include "supervisor/base/handover.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/info.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/printcalls.h"

IntroRect introLast;

// ---------------------------------------------------------------------------
// Upcalls

static int mnuTodayPlain(char* out, int cap) {
  DateTime* d = dateToday();
  return std::snprintf(out, static_cast<size_t>(cap), "%02d/%02d/%04d", d->day, d->month, d->year);
}
static const char* mnuParamNone() { return nullptr; }
static void mnuAccessoryNone() { noiseError(); }
static constexpr MnuUpcalls mnuFallbacks{mnuTodayPlain, mnuParamNone, nullptr, mnuAccessoryNone, mnuAccessoryNone,
                                          nullptr, nullptr};
MnuUpcalls mnuUp = mnuFallbacks;
void mnuUpcallsReset() { mnuUp = mnuFallbacks; }

// ---------------------------------------------------------------------------
// Start

void mnuMainMenu(int start) {
  superCommandHandler = mnuCommand;
  moduleHooks.commandKeys = mnuKeys;
  moduleHooks.repaint = mnuRepaint;
  moduleHooks.info = mnuInfo;
  if (start) return;
  // The main menu loads no file and reads no text: both are dropped (a file
  // stays where it is, as any file that was not loaded).
  char* text = superHandTake(HAND_FILE);
  memFree(&text);
  text = superHandTake(HAND_TEXT);
  memFree(&text);
  superHandTakeSendMode();
  char* proc = superHandTake(HAND_PROC);
  if (proc) {
    mnuRepaint();
    superUp.pfRunProcedure(proc, ftiOpts.procFlag);
    memFree(&proc);
  }
  char* command = superHandTake(HAND_LINES);
  if (command && !superQuit) {
    uint8_t code[SUPER_LINE];
    int len = superUp.cmdCompile(command, code, sizeof code);
    if (len > 0) {
      *superUp.cmdCursor() = code;
      execCommandStep();
      *superUp.cmdCursor() = nullptr;  // the compiled bytes lived on this stack
    }
  }
  memFree(&command);
}

// ---------------------------------------------------------------------------
// Commands

// The next byte of the compiled command (0 past its end).
static int mnuByte() {
  const uint8_t** cursor = superUp.cmdCursor();
  if (!cursor || !*cursor) return 0;
  return *(*cursor)++;
}

static void mnuLeave() {
  superQuit = 1;
  if (superUp.pfRecording()) superUp.recRecord(0);
  if (superExitCode == 255) superExitCode = SUPER_EXIT_END;
}

void mnuCommand(int command) {
  switch (command) {
    case 1: {  // help: a context, low byte first; shared help unless 0x7FFD
      unsigned context = static_cast<unsigned>(mnuByte());
      context |= static_cast<unsigned>(mnuByte()) << 8;
      if (context != 0x7FFD) context |= 0x8000;
      helpShow(context, superMenuMode);
      return;
    }
    case 2: {  // leave with an exit code, perhaps naming a closing procedure
      superExitCode = static_cast<int16_t>(mnuByte());
      if (mnuByte()) {
        const char* proc = mnuUp.paramText();
        if (proc && !superHandSet(HAND_PROC, proc)) return;  // out of memory, shown: stay
      }
      mnuLeave();
      return;
    }
    case 3:  // hardware preferences
      hdwPrefsEdit(0);
      return;
    case 241:  // the font map: its parameters follow in the command stream
      superPrint.fontMapEdit();
      return;
    case 242:  // build a bitmap printer font: a byte, 1 for the sideways font
      superPrint.makeFont();
      superRepaint = 1;
      return;
    case 243:  // the printer description editor: a byte, 1 when a name follows
      if (!superPrint.descEdit(mnuByte())) noiseError();
      return;
    case 4:  // system preferences
      ftiUp.sysPrefEdit(0);
      return;
    case 15:
    case 16: {  // run a procedure: its file (default extension rf0), then for 15 a byte
      char file[FILE_PATH_MAX];
      if (!keyUp.prmFileName("rf0", file, sizeof file)) return;
      int flags = command == 16 ? 4 : 2 + (mnuByte() ? 1 : 0);
      superUp.pfRunProcedure(file, flags);
      return;
    }
    case 7: macCommand(0, nullptr); return;
    case 10:  // shell escape: a shell of its own, or one command
      sysShellEscape();
      superRepaint = 1;
      return;
    case 18: case 19: case 20: case 21:  // start a module
      superExitCode = static_cast<int16_t>(command - 17);
      mnuLeave();
      return;
    case 22:  // the procedure of the user's own menu entry just chosen
      if (!mnuUp.runMenuEntryProc) {
        noiseError();
        return;
      }
      mnuUp.runMenuEntryProc(ftiOpts.procFlag);
      superRepaint = 1;
      return;
    case 12:  // screen forms: design, run or delete
      if (!mnuUp.formCommand) {
        noiseError();
        return;
      }
      mnuUp.formCommand();
      return;
    case 11:  // procedure files: record, compile, edit, list, delete
      if (!mnuUp.pfFileCommand) {
        noiseError();
        return;
      }
      mnuUp.pfFileCommand();
      superRepaint = 1;
      return;
    case 240:  // the speech command
      ttsCommand();
      return;
    case 8:  // the text editor on the file the command names
      mnuUp.editor();
      superRepaint = 1;
      return;
    case 9:  // the calculator
      mnuUp.calculator();
      superRepaint = 1;
      return;
    case 5:
    case 6:  // the file-manager commands: a sub-command byte and its parameters
      fileCommand();
      return;
    default:  // procedure files and the font map are not part of this
              // program yet
      noiseError();
      return;
  }
}

// ---------------------------------------------------------------------------
// Keys

static int mnuQueueMessage(int number) {
  const char* text = msgGetText(number, nullptr);
  if (text && *text) keyPasteText(text);
  return 3;
}

int mnuKeys(int key) {
  switch (key) {
    case 280: return mnuQueueMessage(32888);
    case 293: return mnuQueueMessage(32887);
    case MNU_KEY_F8: return mnuQueueMessage(32886);
    case MNU_KEY_F10: return mnuQueueMessage(32885);
    case MNU_KEY_EDIT_LAST: {
      scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
      char line[SUPER_LINE];
      std::memcpy(line, CmdHistory.last, sizeof line);
      line[SUPER_LINE - 1] = '\0';
      if (!superCommandPrompt(MNU_MSG_EDIT_PROMPT, line, SUPER_LINE - 1)) return 6;
      strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, line);  // at most 255 characters: fits
      return 2;
    }
    case MNU_KEY_F9:
      if (!CmdHistory.last[0] || !strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, CmdHistory.last)) return 6;
      return 2;
    case MNU_KEY_INFO:
      infoBoxShow();
      mnuRepaint();
      return 3;
    case MNU_KEY_SHELL:  // a shell of its own
      sysShellRun(nullptr);
      mnuRepaint();
      return 3;
    default:
      return key >= KEY_MOUSE_FIRST && key <= KEY_MOUSE_LAST ? 5 : 6;
  }
}

// ---------------------------------------------------------------------------
// Repaint and information

// The weekday's name: the weekday list start-up took from the date-name
// table (Sunday first), or the built-in English names when it is absent.
static const char* mnuWeekday(int wday) {
  static const char* const plain[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  if (wday < 0 || wday > 6) wday = 0;
  return sysDateNamesLoaded && sysWeekdayNames[wday][0] ? sysWeekdayNames[wday] : plain[wday];
}

int mnuRepaint() {
  int cols = ScreenLayout[LAY_COLUMNS];
  scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_STANDARD]);
  for (int r = ScreenLayout[LAY_FIRST_ROW]; r <= ScreenLayout[LAY_LAST_ROW]; ++r)
    scrFillRow(r, scrColorRoles[ROLE_EDITING]);
  int row = ScreenLayout[LAY_FIRST_ROW];
  int attr = scrColorRoles[ROLE_INV_STANDARD];
  scrFillRow(row, attr);
  const char* title = msgGetText(MNU_MSG_TITLE, nullptr);
  int len = title ? static_cast<int>(std::strlen(title)) : 0;
  scrPutString(title ? title : "", attr, row, (cols - len) / 2 + 1);
  BrokenTime* t = sysLocalTime(0);
  scrPutString(mnuWeekday(t ? t->wday : 0), attr, row, 2);
  char date[64];
  int n = mnuUp.formatToday(date, sizeof date);
  if (n > 0 && n < cols) scrPutString(date, attr, row, cols - n);
  superUp.descLineDraw();
  return 0;
}

// Query 6: the preference paper as text, through the shared reply buffer,
// into the caller's buffer (SUPER_LINE bytes).
int mnuInfo(int query, char* buffer) {
  if (query == 1 || query == 2) return 1;
  if (query == 6 && buffer) {
    buffer[0] = '\0';
    PaperRec paper = prefPaper;
    if (paperDispatch(4, &paper, nullptr)) strCopyBounded(buffer, SUPER_LINE, superReplyText());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The opening screen

const char* introLines(int i) {
  if (i < 0 || i >= MNU_INTRO_LINES) return "";
  const char* text = msgGetText(MNU_MSG_INTRO_FIRST + i, nullptr);
  return text ? text : "";
}

// ---- the built-in picture: a text source among the program's files
//   "picture W H", then "colour C RRGGBB" per character, then H rows of W
//   characters, top row first; blank and "#" lines before the size line are
//   comments.
// Every size is bounded and every row must be complete: a damaged source gives
// no picture at all.

static int mnuPicHex(const char* s, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < 6; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return 0;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *out = v;
  return s[6] == '\0' || s[6] == ' ' || s[6] == '\r';
}

GioDib* introPictureParse(const char* text) {
  uint32_t colour[256];
  uint8_t known[256] = {};
  int w = 0, h = 0, row = 0;
  GioDib* dib = nullptr;
  for (const char* s = text ? text : ""; *s;) {
    const char* end = std::strchr(s, '\n');
    size_t n = end ? static_cast<size_t>(end - s) : std::strlen(s);
    if (n && s[n - 1] == '\r') --n;
    char line[MNU_PIC_MAX + 2];
    int ok = n <= MNU_PIC_MAX;
    if (ok) {
      std::memcpy(line, s, n);
      line[n] = '\0';
    }
    s += (end ? end - s + 1 : static_cast<long>(std::strlen(s)));
    if (!ok) break;
    if (!dib) {
      if (!w && (!line[0] || line[0] == '#')) continue;  // comments come before the size
      char c;
      char hex[8];
      if (std::sscanf(line, "picture %d %d", &w, &h) == 2) {
        if (w < 1 || h < 1 || w > MNU_PIC_MAX || h > MNU_PIC_MAX) return nullptr;
        continue;
      }
      if (std::sscanf(line, "colour %c %7s", &c, hex) == 2 && mnuPicHex(hex, &colour[static_cast<uint8_t>(c)])) {
        known[static_cast<uint8_t>(c)] = 1;
        continue;
      }
      if (!w) return nullptr;
      dib = dibCreate(w, h, 24);
      if (!dib) return nullptr;
    }
    if (row >= h || static_cast<int>(std::strlen(line)) != w) break;
    // Rows are stored bottom-up, blue first.
    uint8_t* px = dib->pixels + static_cast<size_t>(h - 1 - row) * dib->rowBytes;
    for (int x = 0; x < w; ++x) {
      uint8_t c = static_cast<uint8_t>(line[x]);
      if (!known[c]) {
        dibFree(dib);
        return nullptr;
      }
      px[3 * x] = static_cast<uint8_t>(colour[c]);
      px[3 * x + 1] = static_cast<uint8_t>(colour[c] >> 8);
      px[3 * x + 2] = static_cast<uint8_t>(colour[c] >> 16);
    }
    ++row;
  }
  if (dib && row == h) return dib;
  if (dib) dibFree(dib);
  return nullptr;
}

// The built-in picture from the program's files, or null.
static GioDib* introBuiltIn() {
  FileRec rec{};
  if (!fileFindSys(MNU_PIC_FILE, &rec, 2, nullptr)) return nullptr;
  std::FILE* f = std::fopen(rec.path, "rb");
  if (!f) return nullptr;
  enum { CAP = 64 * 1024 };
  char* text = static_cast<char*>(memAlloc(CAP + 1));
  size_t n = text ? std::fread(text, 1, CAP, f) : 0;
  std::fclose(f);
  if (!text) return nullptr;
  text[n] = '\0';
  GioDib* dib = n < CAP ? introPictureParse(text) : nullptr;
  memFree(&text);
  return dib;
}

// The main character window (the one with cells and an off-screen copy).
static GioWindow* introWindow() {
  for (GioWindow* w = gioFirstWindow; w; w = w->next)
    if (w->kind == GIO_KIND_MAIN && w->shadowdc) return w;
  return gioCurrent && gioCurrent->shadowdc ? gioCurrent : nullptr;
}

// A new bitmap of width x height with the picture stretched into it (nearest
// pixel), or null.
static HostBitmap* introStretch(const GioDib* dib, int width, int height) {
  HostBitmap* dst = hostCreateBitmap(width, height);
  if (!dst) return nullptr;
  uint32_t pal[256];
  int count = dib->ncolours > 256 ? 256 : static_cast<int>(dib->ncolours);
  for (int i = 0; i < count; ++i)
    pal[i] = hostRgb(dib->colours[4 * i + 2], dib->colours[4 * i + 1], dib->colours[4 * i]);
  HostBitmap* src = hostBitmapFromDib(dib->width, dib->height, dib->bits, pal, count, dib->pixels,
                                      static_cast<size_t>(dib->rowBytes) * dib->height);
  if (!src) {
    hostDeleteBitmap(dst);
    return nullptr;
  }
  const uint32_t* from = hostBitmapPixels(src);
  uint32_t* to = hostBitmapPixels(dst);
  for (int y = 0; y < height; ++y) {
    int sy = static_cast<int>(static_cast<int64_t>(y) * dib->height / height);
    for (int x = 0; x < width; ++x) {
      int sx = static_cast<int>(static_cast<int64_t>(x) * dib->width / width);
      to[static_cast<size_t>(y) * width + x] = from[static_cast<size_t>(sy) * dib->width + sx];
    }
  }
  hostDeleteBitmap(src);
  return dst;
}

// The product name over the built-in picture: a bold monospace face sized to
// the placed picture, grey, on a transparent background.
static void introName(HostDc* dc, int x, int y, int width, int height) {
  static const char name[] = "Korvelune";
  int len = static_cast<int>(sizeof name - 1);
  HostFontDesc desc{};
  desc.height = height * 13 / 100;
  desc.width = width * 55 / 100 / len;
  desc.weight = 700;
  desc.pitchFamily = HOST_PITCH_FIXED | HOST_FAMILY_MODERN;  // the host's monospace face
  if (desc.height < 1 || desc.width < 1) return;
  HostFont* font = hostCreateFont(&desc);
  if (!font) return;
  HostFont* old = hostSelectFont(dc, font);
  int oldMode = hostSetBkMode(dc, HOST_BK_TRANSPARENT);
  HostColour oldColour = hostSetTextColour(dc, hostRgb(127, 127, 127));
  hostTextOut(dc, x + width * 8 / 100, y + height * 5 / 100, name, len);
  hostSetTextColour(dc, oldColour);
  hostSetBkMode(dc, oldMode);
  hostSelectFont(dc, old);
  hostDeleteFont(font);
}

// Draws the picture into the rectangle of the main window: a configured
// bitmap, or the built-in one with the product name, stretched to fit; then
// copies the rectangle to the window.
static void introPicture(const IntroRect& r) {
  int status = 0;
  const char* file = cfgString("OpeningBitmap", "", nullptr);
  GioDib* dib = file && *file ? dibLoad(file, &status) : nullptr;
  introLast.builtIn = dib ? 0 : 1;
  if (!dib) dib = introBuiltIn();
  GioWindow* w = introWindow();
  if (!dib || !w || r.rows <= 0 || r.cols <= 0) {
    if (dib) dibFree(dib);
    return;
  }
  int cw = w->cellwidth, ch = w->cellheight;
  int x = (r.left - 1) * cw, y = (r.top - 1) * ch, width = r.cols * cw, height = r.rows * ch;
  if (w->coordmode != 1) x += w->gridx, y += w->gridy;
  HostBitmap* bmp = introStretch(dib, width, height);
  dibFree(dib);
  HostDc* mem = bmp ? hostCreateMemDc() : nullptr;
  if (!mem) {
    if (bmp) hostDeleteBitmap(bmp);
    return;
  }
  HostBitmap* old = hostSelectBitmap(mem, bmp);
  hostBitBlt(w->shadowdc, x, y, width, height, mem, 0, 0, HOST_ROP_SRCCOPY);
  hostSelectBitmap(mem, old);
  hostDeleteDc(mem);
  hostDeleteBitmap(bmp);
  if (introLast.builtIn) introName(w->shadowdc, x, y, width, height);
  if (w->windc) hostBitBlt(w->windc, x + w->areax, y + w->areay, width, height, w->shadowdc, x, y, HOST_ROP_SRCCOPY);
}

void introDraw() {
  int rows = ScreenLayout[LAY_ROWS], cols = ScreenLayout[LAY_COLUMNS];
  int attr = scrColorRoles[ROLE_EDITING];
  for (int i = 0; i < MNU_INTRO_LINES; ++i) {
    const char* text = introLines(i);
    int len = static_cast<int>(std::strlen(text));
    int row = rows - MNU_INTRO_LINES + 1 + i;
    scrFillRow(row, attr);
    scrPutString(text, attr, row, (cols - len) / 2 + 1);
  }
  int first = ScreenLayout[LAY_FIRST_ROW], last = ScreenLayout[LAY_LAST_ROW];
  IntroRect r{};
  r.rows = (last - first - 5) & ~1;
  if (r.rows < 0) r.rows = 0;
  int down = rows / 3 > 0 ? rows / 3 : 1;
  r.cols = (r.rows * (cols / 4) / down) & ~1;
  r.top = first + 3;
  r.left = (cols - r.cols) / 2 + 1;
  introLast = r;
  introPicture(r);
}

void introShow(int) {
  introDraw();
  scrClearRows(ScreenLayout[LAY_ROWS] - 4, ScreenLayout[LAY_ROWS]);
}

void mnuInstall() {
  superUp.mainMenuStart = mnuMainMenu;
  ftiUp.introShow = introShow;
}
