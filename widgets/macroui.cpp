// The keyboard layer's prompts and editor runs, made real: a file name or a
// search text is asked with the one-line edit field, a macro is edited in the
// text editor (with F6 switching a mode that types key names), and the list
// of macros is shown read-only from its file. Texts come by message number;
// each is copied before the next lookup can replace the cached one.
#include "widgets/macroui.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/editfield.h"
#include "widgets/keycodes.h"
#include "widgets/textedit.h"

namespace {
enum : int {
  MAC_EDIT_LINE = 255,      // characters a line of an edited macro
  MAC_EDIT_BUFFER = 15000,  // bytes of an edited macro's text
};

// The reply of the last field into the caller's buffer (cap bytes with its
// zero) when it was entered; a field left with Escape leaves the buffer.
void macUiReply(int ok, char* buf, int cap) {
  if (ok && cap > 0) strCopyN(buf, edSharedText, static_cast<size_t>(cap - 1));
}

int macUiFieldLength(int cap) { return cap - 1 < ED_TEXT_MAX ? cap - 1 : ED_TEXT_MAX; }

int macUiAskLine(int msg, char* buf, int cap) {
  if (!buf || cap <= 1) return 0;
  int ok = edLineAsk(msg, buf, macUiFieldLength(cap));
  macUiReply(ok, buf, cap);
  return ok;
}

int macUiAskLineAt(int fromBottom, int msg, char* buf, int cap) {
  if (!buf || cap <= 1) return 0;
  int row = scrScreenRows - fromBottom + 1, attr = scrColorRoles[ROLE_STANDARD];
  if (row < 1) return 0;
  const char* text = msgGetText(msg, nullptr);
  if (!text) text = "";
  scrFillRow(row, attr);
  scrPutString(text, attr, row, 1);
  int ok = edLineInput(buf, row, static_cast<int>(std::strlen(text)) + 2, macUiFieldLength(cap), attr, nullptr);
  macUiReply(ok, buf, cap);
  return ok;
}

int macUiAskEnter(int msg, char* buf, int cap) {
  if (!buf || cap <= 1) return 0;
  char label[256];
  strCopyN(label, msgGetText(msg, nullptr), sizeof label - 1);
  int ok = edLineEnter(label, buf, macUiFieldLength(cap));
  macUiReply(ok, buf, cap);
  return ok;
}

// The editor covers the screen down to the menu row: what it covered comes
// back when it ends (a repaint of the module when it could not be kept).
char* macUiRun(EdParams* p) {
  CellRect screen = {1, 1, static_cast<int16_t>(scrScreenRows), static_cast<int16_t>(scrScreenCols)};
  void* saved = nullptr;
  popupSave(&screen, &saved);
  char* text = edEdit(p);
  popupRestore(&screen, &saved);
  return text;
}

// The editor's frame for macros: the screen's full width down to four rows
// above its end, in the editing colour, with the title and help texts of the
// messages (kept in the caller's 256-byte buffers).
void macUiFrame(EdParams* p, int title, char* titleText, int help, char* helpText) {
  strCopyN(titleText, msgGetText(title, nullptr), 255);
  strCopyN(helpText, msgGetText(help, nullptr), 255);
  p->ed_title = titleText;
  p->ed_help = helpText;
  p->ed_frame = 1;
  p->ed_row = 1;
  p->ed_col = 1;
  p->ed_row2 = static_cast<int16_t>(scrScreenRows - 4);
  p->ed_col2 = static_cast<int16_t>(scrScreenCols);
  p->ed_attr = static_cast<int16_t>(uiColour(ROLE_EDITING));
  p->ed_interactive = 1;
}

char* macUiEdit(const char* text, int title, int helpLine, int keyNames, int line, int col) {
  char titleText[256], helpText[256];
  int nameMode = 0;
  EdParams p{};
  macUiFrame(&p, title, titleText, helpLine, helpText);
  p.ed_maxlen = MAC_EDIT_LINE;
  p.ed_text = text;
  p.ed_keyhook = keyNames ? macUiNameHook : nullptr;
  p.ed_hookdata = &nameMode;
  p.ed_line0 = line;
  p.ed_col0 = static_cast<int16_t>(col);
  p.ed_bufsize = MAC_EDIT_BUFFER;
  return macUiRun(&p);
}

int macUiViewFile(const char* path, int title, int menuMsg) {
  FileRec* f = fileNew();
  if (!f) return 0;
  if (!path || !fileBuildName(path, 3, nullptr, f) || !fileOpen(f, FM_READ)) {
    memFree(&f);
    return 0;
  }
  char titleText[256], helpText[256];
  EdParams p{};
  macUiFrame(&p, title, titleText, menuMsg, helpText);
  p.ed_maxlen = ED_LINE_MAX;
  p.ed_file = path;
  p.ed_filerec = f;
  p.ed_keyhook = macUiViewHook;
  p.ed_interactive = 0;  // a list to read: no editing buttons
  char* text = macUiRun(&p);
  memFree(&text);
  if (f->flags & FILE_OPEN) fileClose(f);
  memFree(&f);
  return 1;
}
}  // namespace

int macUiNameHook(EdWork* ed) {
  int* mode = static_cast<int*>(ed->p.ed_hookdata);
  if (keyCurrent == K_F6) {
    if (mode) *mode = !*mode;
    return 1;
  }
  if (!mode || !*mode || keyCurrent == 0xFFFF || (keyCurrent >= KEY_MOUSE_FIRST && keyCurrent <= 0xF2FF)) return 3;
  snprintf(ed->insbuf, ED_LINE_MAX + 1, "%s,", keyCodeToName(keyCurrent, 2));
  return 2;
}

// Moving keys: Home, Up, PgUp, End, Down, PgDn, Ctrl+End, Ctrl+PgDn, Ctrl+Home, Ctrl+PgUp.
int macUiViewHook(EdWork*) {
  static const int passed[] = {327, 328, 329, 335, 336, 337, 373, 374, 375, 388, K_ESC};
  if (keyCurrent == K_F10) keyCurrent = K_ESC;
  for (int k : passed)
    if (keyCurrent == k) return 3;
  return 1;
}

void macUiInstall() {
  keyUp.askLine = macUiAskLine;
  keyUp.askEnter = macUiAskEnter;
  keyUp.askLineAt = macUiAskLineAt;
  keyUp.edit = macUiEdit;
  keyUp.viewFile = macUiViewFile;
}
