// The password prompts of protected documents: typing a password unseen, the
// password of an existing document proved against its header, and a new one
// typed twice. Typing is kept out of every key recording.
#pragma once
#include <cstdint>

#include "core/cipher.h"

enum : int {
  PW_MSG_ASK = 33838,      // the password of an existing document
  PW_MSG_NEW = 33839,      // a new password
  PW_MSG_AGAIN = 33840,    // the new password once more
  PW_MSG_WRONG = 34943,
  PW_MSG_DIFFER = 34944,
  PW_TYPED_MAX = 16,       // characters a password holds
};

// Shows the prompt message on the message row and reads a password without
// showing it: Enter ends, Escape cancels, the backspace key takes back one
// character; more than 16 characters, or keys that are no characters, beep.
// key gets the password's key of the header's own derivation, plain (when not
// null, 17 bytes) the characters typed. 1 when ended with Enter, 0 when cancelled.
int enPasswordEntry(uint8_t* key, int prompt, char* plain);
// Asks for the password of the document whose header filled ctx, at most three
// times; a wrong one shows 34943 whenever the document has a password. On
// success the context holds the document's key; with plain (17 bytes) the
// typed text is given back and the context is set up for the built-in cipher.
// 1 when a password was accepted, 0 when cancelled or wrong three times.
int enPasswordAsk(CipherCtx* ctx, char* plain);
// Asks for a new password twice (34944 and again when they differ) and makes
// it the context's, set up for the built-in cipher. 1 when set, 0 when cancelled.
int enPasswordNew(CipherCtx* ctx);
