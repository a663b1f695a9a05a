// The screen-form command (design, run, delete) and the runner: the form is
// drawn record by record, its fields are visited in record order, and only a
// finished run stores anything; Escape or the break key anywhere leaves every
// variable, cell and field as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/wwr.h"
#include "widgets/editfield.h"
#include "widgets/iscrn.h"
#include "widgets/keycodes.h"

namespace {

// Runs a form as a list of nodes, one per input field. iscrnRun draws the records, collects the
// nodes and then loops over them; the key left in keyCurrent when a field ends decides which node
// comes next or whether iscrnFinish stores the values. A node keeps typed text as it stands, but a
// choice as its number in decimal text. iscrnRecord serves as scratch space, so a node's record is
// copied back before its numbers are read.
struct IscrnNode {
  std::string record;
  std::string value;
  std::string name;  // the folded name
  int existed = 0;
  CellRect rect{};
};

CellRect iscrnCurrentRect;

int iscrnInRect(const CellRect& r) {
  return keyEvent.row >= r.top && keyEvent.row <= r.bottom && keyEvent.col >= r.left && keyEvent.col <= r.right;
}

// Counts the break key, since iscrnRun tests iscrnBreaks after the editor returns. Once it is
// above 0 the hook keeps giving 4 until iscrnCommand or iscrnReset clears it.
int iscrnFieldHook(EdField*) {
  if (keyCurrent == KEY_BREAK) ++iscrnBreaks;
  return iscrnBreaks > 0 || iscrnFieldEnds() ? 4 : 3;
}

void iscrnShowInfo(int number, const char* name) {
  char buf[256];
  // The message text is used as a format with the name as its single argument, so it may hold at
  // most one %s.
  const char* format = msgGetText(number, buf, sizeof buf);
  msgInfof(format ? format : "%s", name);
}

// The choice field's loop: the highlighted choice changes until a key ends
// the field. 0 when the run is to end without storing (the break key).
int iscrnChoose(IscrnNode& n) {
  std::snprintf(iscrnRecord, sizeof iscrnRecord, "%s", n.record.c_str());
  iscrnShowInfo(ISCRN_MSG_CHOOSE, n.name.c_str());
  int h = std::atoi(n.value.c_str());
  keyCurrent = 0xFFFF;
  bool matching = popupUp.voiceOn() || wwrSettings.mode != 0;
  if (matching) wwrSetWords(iscrnRecordChoices(iscrnRecord));
  int count = 0;
  int go = 1;
  do {
    count = iscrnDrawChoices(h, iscrnChoicePos, &iscrnCurrentRect);
    // With nothing drawn, count is raised to 1 so that stepping left from 1 gives 1 and not 0.
    if (count < 1) count = 1;
    keyGet();
    if (matching) keyCurrent = wwrKey();
    switch (keyCurrent) {
      case '-': case K_LEFT: h = h > 1 ? h - 1 : count; break;
      case ' ': case '+': case K_RIGHT: h = h < count ? h + 1 : 1; break;
      case K_RELEASE:
        for (int i = 0; i < count && i < ISCRN_CHOICE_POS; ++i) {
          const IscrnChoicePos& p = iscrnChoicePos[i];
          if (keyEvent.row == p.row && keyEvent.col >= p.col && keyEvent.col < p.col + p.len) h = i + 1;
        }
        break;
      case KEY_WORD_TAKEN: {
        int w = wwrMatch();
        if (w >= 0 && w < count) {
          h = w + 1;
          // The pushed-back key ends the field on the next pass, after the loop has redrawn the
          // words with the new one highlighted. wwrMatch counts from 0, h from 1.
          keyUnget(K_DOWN);
        }
        break;
      }
      case KEY_BREAK:
        // Put back so that iscrnRun can find it at its end and drop it, or leave it queued while a
        // procedure is running.
        keyUnget(KEY_BREAK);
        go = 0;
        break;
      default: break;
    }
  } while (go && !iscrnFieldEnds());
  if (matching) wwrFreeWords();
  n.value = std::to_string(h);
  return go;
}

void iscrnFinish(std::vector<IscrnNode>& nodes) {
  for (IscrnNode& n : nodes) {
    std::string value = n.value;
    if (n.record[0] == '5') {
      char word[ISCRN_CHOICES + 1];
      // Turns the kept number into its word: "2" with the choices "red green blue" stores "green".
      iscrnChoiceWord(n.record.c_str(), std::atoi(n.value.c_str()), word, sizeof word);
      value = word;
    }
    // An empty field that had no value before is not created, but one that was emptied is stored
    // as empty.
    if (value.empty() && !n.existed) continue;
    switch (iscrnNameKind(n.name.c_str())) {
      case 3: iscrnUp.assign(n.name.c_str(), value.c_str()); break;
      case 1: case 2: iscrnUp.store(n.name.c_str(), value.c_str()); break;
      default: break;
    }
  }
}

}  // namespace

int iscrnFieldEnds() {
  switch (keyCurrent) {
    case K_F10: case K_HOME: case K_UP: case K_END: case K_DOWN: case K_ENTER: case K_ESC: return 1;
    case K_PRESS: return !iscrnInRect(iscrnCurrentRect);
    default: return 0;
  }
}

void iscrnRun() {
  if (!iscrnFileName()) return;
  if (!fileOpen(&iscrnFile, FM_READ)) {
    msgError(ISCRN_MSG_NO_OPEN);
    return;
  }
  std::vector<IscrnNode> nodes;
  bool stop = false;
  scrUpdateBegin(0);
  while (!stop && iscrnReadRecord()) {
    char type = iscrnRecord[0];
    if (type == '1') iscrnDrawFrame();
    else if (type == '2') iscrnDrawText();
    else if (type == '4') iscrnDrawLine();
    if (type != '3' && type != '5') continue;
    IscrnNode n;
    n.record = iscrnRecord;
    char name[ISCRN_LINE + 2];
    iscrnRecordName(iscrnRecord, name, sizeof name);
    iscrnFoldName(name);
    n.name = iscrnName;
    // A text field with a refused name abandons the whole form; break rather than return lets the
    // screen update and the file be closed below. A choice field's name is checked only in
    // iscrnFinish.
    if (type == '3' && !iscrnNameKind(iscrnName)) {
      stop = true;
      break;
    }
    char value[1024];
    iscrnUp.varText(n.name.c_str(), value, sizeof value);
    if (type == '3') {
      iscrnDrawField(value, &n.rect);
      n.value = value;
      n.existed = value[0] != '\0';
    } else {
      iscrnClearChoice();
      int h = iscrnChoiceIndex(value);
      iscrnDrawChoices(h, nullptr, &n.rect);
      n.value = std::to_string(h);
    }
    nodes.push_back(std::move(n));
  }
  scrUpdateEnd(0);
  fileClose(&iscrnFile);
  if (stop) return;
  if (nodes.empty()) {
    char buf[256];
    const char* text = msgGetText(ISCRN_MSG_NO_FIELDS, buf, sizeof buf);
    askReply(text ? text : "", "");
    return;
  }
  BtnRow* row = mbtnBarNewMsg(0, ISCRN_MSG_RUN_BUTTONS, ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_BACKGROUND],
                              nullptr);
  mbtnBarPush(row);
  scrCursorShape(2);
  size_t cur = 0;
  bool store = false;
  for (;;) {
    IscrnNode& n = nodes[cur];
    iscrnCurrentRect = n.rect;
    if (n.record[0] == '3') {
      iscrnShowInfo(ISCRN_MSG_TYPE_VALUE, n.name.c_str());
      std::snprintf(iscrnRecord, sizeof iscrnRecord, "%s", n.record.c_str());
      int width = iscrnField(5);
      int attr = (iscrnField(7) & 15) + 16 * (iscrnField(9) & 15);
      int done = edLineInput(n.value.c_str(), iscrnField(1), iscrnField(3), width, attr, iscrnFieldHook);
      if (!done || keyCurrent == K_ESC || iscrnBreaks > 0 || keyPeek() == KEY_BREAK) break;
      n.value = edSharedText;
    } else if (!iscrnChoose(n)) {
      break;
    }
    int key = keyCurrent;
    // Enter finishes the form only on the last field and with no value left empty; otherwise it
    // acts as Down. With three fields and the second empty, Enter on the third goes back to the
    // first.
    if (key == K_ENTER) {
      bool anyEmpty = false;
      for (const IscrnNode& m : nodes) anyEmpty = anyEmpty || m.value.empty();
      if (cur + 1 == nodes.size() && !anyEmpty) {
        store = true;
        break;
      }
      key = K_DOWN;
    }
    if (key == K_ESC) break;
    if (key == K_F10) {
      store = true;
      break;
    }
    if (key == K_DOWN) {
      cur = cur + 1 < nodes.size() ? cur + 1 : 0;
    } else if (key == K_UP) {
      cur = cur ? cur - 1 : nodes.size() - 1;
    } else if (key == K_PRESS) {
      for (size_t i = 0; i < nodes.size(); ++i)
        if (iscrnInRect(nodes[i].rect)) {
          cur = i;
          // Handed on so that the field just chosen receives the press itself; a press outside all
          // fields visits the same one again.
          keyUnget(K_PRESS);
          break;
        }
    }
  }
  if (store) iscrnFinish(nodes);
  if (!keyUp.procRunning() && keyPeek() == KEY_BREAK) keyGet();
  if (row) {
    mbtnBarPop();
    mbtnBarFree(row);
  }
}

void iscrnCommand() {
  iscrnBreaks = 0;
  superRepaint = 1;
  superErrorFlag = 1;
  // Module 3 gives "=is3"; a number outside 0 to 9 gives "=is0". This has to come before the cases
  // below, whose file name uses it.
  iscrnExtension[3] = static_cast<char>('0' + (superModule >= 0 && superModule <= 9 ? superModule : 0));
  scrCursorPush(0);
  switch (keyUp.cmdNextByte()) {
    case 0:
      iscrnDesign();
      break;
    case 1:
      iscrnRun();
      scrClearRows(ScreenLayout[LAY_MSG_ROW], ScreenLayout[LAY_MENU_ROW]);
      break;
    case 2:
      // The order matters: no question without a usable name, no deletion without a reply of 1,
      // and this message only when the deletion itself fails.
      if (iscrnFileName() && askMsg(ISCRN_MSG_CONFIRM) == 1 && !fileDelete(&iscrnFile))
        msgError(ISCRN_MSG_NO_DELETE);
      break;
    default:
      msgBadCommand();
      break;
  }
  scrCursorPop();
}

// Leaves iscrnUp alone; iscrnUpcallsReset restores that.
void iscrnReset() {
  iscrnListFree();
  iscrnColoursReset();
  iscrnBreaks = 0;
  iscrnOverflow = 0;
  iscrnRecord[0] = '\0';
  std::strcpy(iscrnExtension, "=is0");
}
