// The report definition menu: the screen the report command's define and
// edit run on. Its menu line (table 10 of the database overlay) leads to the
// form designer, the table layout screen and the page sheet, adds a printer
// font to the report or removes fonts nothing uses. F10 leaves to save,
// Escape leaves (asking first when something changed).
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rpstate.h"
#include "platform/scr.h"
#include "print/setup/fontpick.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"

// Keeps the edit state and the table of item editors, and runs the define menu on top of them.
// rpDefineMenu pushes the screen with the key, choice, title and frame functions as its callbacks,
// loops on the command line and reads keyCurrent to learn why it stopped. A command line that
// returns nonzero without Escape sets rpEdit.changed, and that flag decides whether Escape has to
// ask. The menu works on the report in rpCur and returns at once when there is none.
RpEditState rpEdit;
// The editors of the items, columns, bands and titles.
RpEditorSlots rpEditors = {rpFormNew, rpFormEdit, rpColumnEdit, rpBandEdit, rpTitlesSheet};

void rpEditorSlotsReset() { rpEditors = RpEditorSlots{rpFormNew, rpFormEdit, rpColumnEdit, rpBandEdit, rpTitlesSheet}; }

namespace {

enum : int { RPD_KEY_LEAVE = 277, RPD_KEY_F10 = 324, RPD_KEY_ESC = 763, RPD_NO_KEY = 0xFFFF };

const char* rpdText(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

}  // namespace

// The three keys answered with 0 are not told apart here; rpDefineMenu does that from keyCurrent
// once rpCmdLine has returned 0.
int rpDefineKeys(int key) {
  if (key == RPD_KEY_LEAVE || key == RPD_KEY_F10 || key == RPD_KEY_ESC) return 0;
  return 5;
}

int rpDefineTitle() {
  const PopupLayout L = popupLayout();
  const int row = uiMenuRow();
  scrFillRow(row, uiColour(ROLE_STANDARD));
  char title[160];
  const RpPageSetup* p = rpCur ? rpCur->page : nullptr;
  if (p && ((p->items) || p->table)) {
    char word[64];
    std::snprintf(word, sizeof word, "%s", rpdText(RPM_REPORT_WORD));
    std::snprintf(title, sizeof title, "%s: %s", word, rpEdit.name);
  } else {
    std::snprintf(title, sizeof title, "%s", rpdText(RPM_NEW_REPORT));
  }
  scrPutString(title, uiColour(ROLE_STANDARD), row, L.workLeft);
  const char* hint = rpdText(RPM_DESIGNER);
  // The hint ends one column short of workRight: with workRight 79 and 8 characters it runs from
  // 71 to 78. A hint too long for the row is left out.
  const int col = L.workRight - static_cast<int>(std::strlen(hint));
  if (col > 0) scrPutString(hint, uiColour(ROLE_STANDARD), row, col);
  return 0;
}

int rpDefineFrame() {
  const PopupLayout L = popupLayout();
  for (int r = L.workTop; r <= L.workBottom; ++r) scrFillRow(r, uiColour(ROLE_STANDARD));
  boxDraw(L.workTop, L.workLeft, L.workBottom, L.workRight, uiColour(ROLE_STANDARD), 0, 1);
  scrPutString(rpdText(RPM_DEFINE_TITLE), uiColour(ROLE_STANDARD), L.workTop, L.workLeft + 2);
  return 0;
}

void rpFontsRemove() {
  // An empty list must stop here, since the packing below counts entry 0 as kept without looking
  // at it.
  if (!rpCur || rpCur->fontCount == 0 || !superPrint.fontPick) return;
  uint8_t marks[RP_FONTS_MAX] = {};
  for (int i = 1; i < rpCur->fontCount; ++i) {
    const RpFontEntry& e = rpCur->fonts[i];
    // marks is indexed by font number, not by place in the list. Fonts with no uses go into the
    // picker already marked.
    if (e.uses == 0 && e.number >= 0 && e.number < RP_FONTS_MAX) marks[e.number] = 1;
  }
  FontId buffer{};
  if (superPrint.fontPick(PR_PICK_MARK_SOME, RP_FONTS_MAX, 0, rpFontList, &buffer, marks) != PR_PICK_MARKED)
    return;
  // Closes the gaps in place, so order and font numbers stay as they were. With four entries and
  // the third marked, the fourth moves to slot 2 and the count becomes 3.
  int kept = 1;
  for (int i = 1; i < rpCur->fontCount; ++i) {
    const RpFontEntry& e = rpCur->fonts[i];
    if (e.number >= 0 && e.number < RP_FONTS_MAX && marks[e.number]) continue;
    rpCur->fonts[kept++] = e;
  }
  rpCur->fontCount = static_cast<uint8_t>(kept);
}

void rpDefineChoice(int choice) {
  switch (choice) {
    case 0: rpFormDesign(); break;
    case 1: rpTableEdit(); break;
    case 2: rpPageDefine(); break;
    case 3:
      scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
      rpFontPick(nullptr, 0);
      rpDefineTitle();
      break;
    case 4:
      rpFontsRemove();
      rpDefineTitle();
      break;
    default: msgError(RPM_BAD_CHOICE); break;
  }
  // Wipes the key the chosen screen ended with, so that an Escape pressed there is not taken by
  // rpDefineMenu as leaving the menu.
  keyCurrent = RPD_NO_KEY;
}

int rpDefineMenu() {
  if (!rpCur) return 0;
  rpFontLastPicked = 0;
  if (rpCur->fontCount == 0) {
    RpFontEntry e{};
    e.font.fi_size = 120;
    e.font.fi_flags = 289;
    e.font.fi_name[0] = 1;
    rpFontAdd(&e);
  }
  scrFillRow(uiMessageRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  RpScreenSave save{};
  rpScreenPush(&save, RP_DEFINE_TABLE, rpDefineKeys, rpDefineChoice, rpDefineTitle, rpDefineFrame);
  const int voice = voiceStateCall(RP_DEFINE_VOICE, 0, 1) != 0;
  int result = 0;
  for (;;) {
    while (!superQuit && rpCmdLine() && keyCurrent != RPD_KEY_ESC) rpEdit.changed = 1;
    if (superQuit) break;
    const int key = keyCurrent;
    if (key == RPD_KEY_ESC || key == 0) {
      // Key 0 leaves without a question. With changes pending, Escape leaves only on answer 1;
      // another answer goes back to the command line. Both ways out return 0, and only F10 returns
      // 1.
      if (!rpEdit.changed || key == 0 || askMsg(RPM_LEAVE_ASK) == 1) break;
      continue;
    }
    if (key == RPD_KEY_F10) {
      result = 1;
      break;
    }
    noiseError();
  }
  if (voice) voiceStateReturn();
  rpScreenPop(&save);
  superRepaint = 0;
  return result;
}
