// One-letter questions for every module: the question becomes a button row on
// the message row (one button per reply letter, built backwards from the
// closing parenthesis), keys are read until a letter or Escape. The question
// data of the prompt's message is cleared on every return.
#include "supervisor/keys/ask.h"

#include <cstring>
#include <string>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"

int askReplyResult;
char askStdLetters[32] = "YN";

namespace {
enum : int { MSG_BAD_COMMAND = 34851, ASK_QUOTE_ITEM_MAX = 300 };

int askPrintable(int k) {
  if (k < 0 || k > 255) return 0;
  if (chrClassTable) return (chrClassTable[k] & 0x4001) != 0;
  return k >= 32 && k != 127;
}

// A caption item of width -1 holding text; the quote is one the text lacks.
std::string askCaptionItem(const std::string& text) {
  char q = text.find('"') == std::string::npos ? '"' : '\'';
  return std::string("[") + q + text + q + "/-1]";
}
}  // namespace

BtnRow* askPlainRow(const char* prompt) {
  std::string layout = askCaptionItem(prompt ? prompt : "");
  return mbtnBarNew(layout.c_str(), nullptr, uiMessageRow(), uiColour(ROLE_STANDARD), nullptr);
}

// Reads the prompt backwards: ')' letter ('/' letter)* '(' and the text before.
BtnRow* askButtonRow(const char* prompt, const char* letters) {
  if (!prompt) return askPlainRow(prompt);
  int len = static_cast<int>(strlen(prompt));
  std::string items;
  int state = 0;
  for (int i = len - 1; i >= 0; --i) {
    char c = prompt[i];
    std::string item;
    if (state == 0 && c == ')') {
      item = askCaptionItem(")"), state = 1;
    } else if (state == 1 && letters && c && strchr(letters, c)) {
      item = std::string("[[") + c + "]," + askCaptionItem(std::string(" ") + c + " ").substr(1), state = 3;
    } else if (state == 3 && c == '/') {
      item = askCaptionItem("/"), state = 1;
    } else if (state == 3 && c == '(') {
      item = askCaptionItem("("), state = 2;
    } else if (state == 2) {
      std::string layout = askCaptionItem(std::string(prompt, i + 1)) + "," + items;
      return mbtnBarNew(layout.c_str(), nullptr, uiMessageRow(), uiColour(ROLE_STANDARD), nullptr);
    } else {
      return askPlainRow(prompt);
    }
    items = items.empty() ? item : item + "," + items;
  }
  return askPlainRow(prompt);
}

int askReply(const char* prompt, const char* letters) {
  int result = 0;
  int hasLetters = letters && *letters;
  int ask = 1;
  if (uiUp.autoReply()) {
    int reply = msgBox.reply;
    if (msgBox.pendingQuestion) {
      int stored = uiUp.storedReply(msgBox.pendingQuestion);
      if (stored >= 0) reply = stored;
    }
    if (reply != 0) {
      keyCurrent = reply == 255 ? KEY_ESCAPE : reply;
      if (!hasLetters) {
        result = -1, ask = 0;
      } else {
        result = keyCurrent < 256 ? strFindCharNoCase(letters, keyCurrent) : 0;
        if (result != 0 || keyCurrent == KEY_ESCAPE) ask = 0;
      }
    }
  }
  BtnRow* row = nullptr;
  int outputSaved = scrOutputOff, shown = 0;
  if (ask) {
    if (prompt) {
      scrUpdateBegin(0);
      if (!uiUp.setting(UI_SET_UPDATES)) scrOutputOff = 0;
      msgInfof("");
      uiUp.speak(prompt, 1);
      row = askButtonRow(prompt, letters);
      mbtnBarPush(row);
      uiUp.cursorPush(1);
      scrUpdateEnd(0);
      shown = 1;
    }
    noiseBeep(1);
    for (;;) {
      int k = keyGet();
      if (!hasLetters) {
        result = -1;
        break;
      }
      if (uiUp.setting(UI_SET_BREAK) && k == KEY_BREAK) k = KEY_ESCAPE;
      if (k >= KEY_MOUSE_FIRST && k <= 0xF2FF) continue;
      if (k == KEY_ESCAPE) {
        result = 0;
        break;
      }
      int pos = askPrintable(k) ? strFindCharNoCase(letters, k) : 0;
      if (pos > 0) {
        result = pos;
        break;
      }
      noiseError();
    }
  }
  if (shown) {
    mbtnBarPop();
    mbtnBarFree(row);
    uiUp.cursorPop();
    scrOutputOff = static_cast<int16_t>(outputSaved);
  }
  msgBox.pendingQuestion = 0;
  msgBox.reply = 0;
  askReplyResult = result;
  return result;
}

int askReplyDefault(const char* prompt) { return askReply(prompt, askStdLetters); }

int askReplyMsgs(int promptMsg, int lettersMsg) {
  char letters[64];
  strCopyN(letters, msgGetText(lettersMsg, nullptr), sizeof letters - 1);
  // The prompt's lookup comes last so that its question data is the pending one.
  char* text = const_cast<char*>(msgGetText(promptMsg, &msgNewCopy));
  int r = askReply(text ? text : "", letters);
  memFree(&text);
  return r;
}

int askMsg(int number) {
  char* text = const_cast<char*>(msgGetText(number, &msgNewCopy));
  int r = askReplyDefault(text ? text : "");
  memFree(&text);
  return r;
}

int askParen(const char* prompt) {
  char letters[128];
  int n = 0;
  // The last parentheses: a file name or a reason before them may hold some.
  const char* open = prompt ? strrchr(prompt, '(') : nullptr;
  if (open)
    for (const char* p = open + 1; *p && *p != ')' && n < static_cast<int>(sizeof letters) - 1; p += 2) {
      letters[n++] = *p;
      if (!p[1]) break;
    }
  letters[n] = 0;
  return askReply(prompt, letters);
}

int askMsgParen(int number) {
  char* text = const_cast<char*>(msgGetText(number, &msgNewCopy));
  int r = askParen(text ? text : "");
  memFree(&text);
  return r;
}

void msgBadCommand() { msgError(MSG_BAD_COMMAND); }
