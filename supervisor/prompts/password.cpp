// Password prompts: the characters are held only while typed and wiped after;
// the key layer's secret mode keeps them out of recordings and macros.
#include "supervisor/prompts/password.h"

#include <cstring>

#include "core/chartab.h"
#include "core/dochdr.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/prompts/promptshared.h"

namespace {

enum : int {
  K_BACKSPACE = 744,
  K_ENTER = 749,
  K_CANCEL = 762,
  CHR_TYPEABLE = 0x4001,  // printable sign, letter or digit
};

int pwTypeable(int k) {
  if (k < 0 || k >= 256) return 0;
  if (chrClassTable) return (chrClassTable[k] & CHR_TYPEABLE) != 0;
  return k >= 0x20 && k != 0x7F;  // before start-up has loaded the classes
}

// One entry: the typed characters into text (PW_TYPED_MAX + 1 bytes).
int pwRead(int prompt, char* text) {
  int col = msgInfo(prompt);  // the column after the prompt
  if (col <= 0) col = static_cast<int>(std::strlen(msgGetText(prompt, nullptr))) + 2;
  uiUp.cursorPush(1);
  int row = uiMessageRow();
  scrCursorSet(row, col);
  keySetSecret(1);
  int n = 0, done = 0;
  std::memset(text, 0, PW_TYPED_MAX + 1);
  for (;;) {
    int k = keyGet();
    if (k == K_ENTER) {
      done = 1;
      break;
    }
    if (k == K_ESC || k == K_CANCEL) break;
    if (k == K_BACKSPACE && n > 0) {
      text[--n] = '\0';
    } else if (n < PW_TYPED_MAX && pwTypeable(k)) {
      text[n++] = static_cast<char>(k);
    } else {
      noiseBeep(1);
    }
  }
  keySetSecret(0);
  scrClearRows(row, row);
  uiUp.cursorPop();
  return done;
}

// The context set up for the built-in cipher with a set-up call.
void pwCipherSetUp(CipherCtx* ctx) {
  ctx->routine = enCipher;
  ctx->mode = 0;
  ctx->routine(ctx);
}

}  // namespace

int enPasswordEntry(uint8_t* key, int prompt, char* plain) {
  char text[PW_TYPED_MAX + 1];
  int done = pwRead(prompt, text);
  if (plain) std::memcpy(plain, text, PW_TYPED_MAX + 1);
  enKeyFromText(text, key);
  pwWipe(text, sizeof text);
  return done;
}

int enPasswordAsk(CipherCtx* ctx, char* plain) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    char text[PW_TYPED_MAX + 1];
    uint8_t key[PW_KEY];
    int done = enPasswordEntry(key, PW_MSG_ASK, text);
    // A protected document takes only its own password, also for a plain copy.
    int ok = done && (ctx->method == 0 || enPasswordCheck(ctx, text));
    if (ok) {
      if (ctx->method == 0) std::memcpy(ctx->key, key, PW_KEY);
      if (plain) {
        std::memcpy(plain, text, PW_TYPED_MAX + 1);
        pwCipherSetUp(ctx);
      }
    }
    pwWipe(text, sizeof text);
    pwWipe(key, sizeof key);
    if (!done) return 0;
    if (ok) return 1;
    msgError(PW_MSG_WRONG);
  }
  return 0;
}

int enPasswordNew(CipherCtx* ctx) {
  for (;;) {
    char first[PW_TYPED_MAX + 1], second[PW_TYPED_MAX + 1];
    uint8_t k1[PW_KEY], k2[PW_KEY];
    int done = enPasswordEntry(k1, PW_MSG_NEW, first) && enPasswordEntry(k2, PW_MSG_AGAIN, second);
    int same = done && std::memcmp(k1, k2, PW_KEY) == 0;
    int set = same && enPasswordSet(ctx, second);
    pwWipe(first, sizeof first);
    pwWipe(second, sizeof second);
    pwWipe(k1, sizeof k1);
    pwWipe(k2, sizeof k2);
    if (!done) return 0;
    if (same) {
      if (!set) return 0;
      pwCipherSetUp(ctx);
      return 1;
    }
    msgError(PW_MSG_DIFFER);
  }
}
