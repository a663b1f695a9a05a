// Voice settings and recogniser commands for the character interface and the
// project language's voice statement and functions. Voice mode on or off only
// re-applies a row of the mode tables; the recogniser commands are built here,
// each bounded by VOICE_CMD_MAX, and one that does not fit is not sent at all.
#include "supervisor/speech/voice.h"

#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "core/mem.h"
#include "supervisor/speech/tts.h"

// Holds the settings in one shared array and turns requests into command text that is handed to
// voiceUp.send. voiceInit stores the kind, voiceModeSet uses kind and mode to pick table entries,
// and those entries land in the array and go out through voiceUp. voiceCommand reads a selector
// byte and its parameters from speechPrm, assembles a VoiceCmd piece by piece and raises one error
// when nothing was sent. The state nesting and the stack of vocabulary values are kept beside the
// settings.
int32_t voiceSettings[VOICE_SETTINGS];
int voiceNesting;
int voiceVocabDepth;
static int voiceVocab[VOICE_VOCAB_DEPTH];

// ---- Upcall fallbacks ----
static int vuSend(const char*) { return 1; }
static int vuZero(const char*, int) { return 0; }
static void vuNothing(int) {}
static void vuWordInput(int, int) {}
static void vuError(int number) { std::fprintf(stderr, "message %d\n", number); }
static void vuErrorText(const char* text) { std::fprintf(stderr, "%s\n", text); }
static int vuColour() { return 0x70; }
static int vuRow() { return 24; }
static int vuWindow() { return 1; }
static constexpr VoiceUpcalls voiceUpFallback = {vuSend,      vuZero,  vuZero,   vuNothing, vuNothing, vuWordInput,
                                                 vuError,     vuErrorText, vuColour, vuRow,     vuWindow};
VoiceUpcalls voiceUp = voiceUpFallback;
void voiceUpcallsReset() { voiceUp = voiceUpFallback; }

// Mode tables, group after group, voice kinds 0 to 4 in each; the off table
// starts 48 bytes after the on table, so kind 5 reads kind 0 of the next group.
//   group 0 voice-state link (and alternate captions), 1 word input, 2 echo,
//   3..5 settings 9, 12, 13, 6 unused, 7 description line (255 leave), 8 unused
static const uint8_t voiceModeTables[96] = {
    // on
    0, 1, 1, 1, 0,  0, 1, 1, 2, 1,  0, 1, 1, 1, 1,  0, 0, 1, 1, 0,  0, 0, 0, 1, 0,
    0, 0, 0, 1, 0,  0, 0, 0, 1, 0,  255, 0, 0, 0, 0,  0, 1, 1, 1, 0,  0, 0, 0,
    // off
    0, 1, 1, 1, 0,  0, 0, 0, 2, 0,  0, 0, 0, 0, 0,  0, 0, 1, 1, 0,  0, 0, 0, 1, 0,
    0, 0, 0, 1, 0,  0, 0, 0, 1, 0,  255, 1, 1, 1, 1,  0, 0, 0, 0, 0,  0, 0, 0,
};

// Mode off, group 1, kind 3 reads index 48 + 5 + 3 = 56, which holds 2. The caller must have
// checked kind with voiceKindOk, as nothing is bounded here.
static int voiceTable(int on, int group, int kind) { return voiceModeTables[(on ? 0 : 48) + group * 5 + kind]; }
static int voiceKindOk(int kind) { return kind >= 0 && kind <= 5; }

int voiceSend(const char* text) { return voiceUp.send(text); }

void voiceModeSet(int mode) {
  // Mode 2 inverts the stored mode; other nonzero values mean on, so what is stored is 0 or 1.
  int on = mode == 2 ? !voiceSettings[VS_MODE] : mode != 0;
  voiceSettings[VS_MODE] = on;
  int kind = voiceSettings[VS_KIND];
  // With a kind outside the tables the new mode is kept, but the settings derived from it stay as
  // they were.
  if (!voiceKindOk(kind)) return;
  int link = voiceTable(on, 0, kind);
  if (link) voiceUp.altCaptions(on);
  voiceSettings[VS_STATE_LINK] = link;
  voiceSettings[VS_WORD_INPUT] = voiceTable(on, 1, kind);
  // The table says echo on, the setting says echo off, hence the inversion: kind 3 has 1 in the on
  // table, giving 0, and 0 in the off table, giving 1.
  voiceSettings[VS_ECHO_OFF] = voiceTable(on, 2, kind) == 0;
  voiceUp.wordInput(voiceSettings[VS_WORD_INPUT], voiceSettings[VS_ECHO_OFF]);
  int desc = voiceTable(on, 7, kind);
  // Kind 0 has 255 here in both tables, so the description line is left alone for it.
  if (desc != 255) voiceUp.descLine(desc);
}

void voiceInit(int optionKind) {
  voiceSettings[VS_KIND] = optionKind >= 0 && optionKind <= 5 ? optionKind : 0;
  voiceSettings[VS_ECHO_COLOUR] = voiceUp.echoColour();
  voiceSettings[VS_ECHO_ROW] = voiceUp.messageRow();
  voiceSettings[VS_ECHO_COLUMN] = 1;
  voiceSettings[VS_ECHO_WINDOW] = voiceUp.screenWindow();
  voiceSettings[VS_TOGGLE_KEY] = 3670;
  voiceSettings[VS_KEPT] = 10;
  voiceNesting = 0;
  voiceVocabDepth = 0;
  int kind = voiceSettings[VS_KIND];
  voiceSettings[VS_ENABLED] = kind != 0;
  // Needs VS_KIND stored above, because the table entry is chosen by it.
  voiceModeSet(kind != 0);
  if (kind >= 1 && kind <= 3) voiceSetParam("compatibility-delay", 1, 0);
}

// The read-only settings follow the kind and the mode.
static long voiceDerived(int setting) {
  int kind = voiceSettings[VS_KIND];
  // Answered before the range check, since it needs no table; a kind outside 0 to 5 simply gives
  // 0.
  if (setting == VS_KIND3) return kind == 3;
  if (!voiceKindOk(kind)) return 0;
  int group = setting == VS_GROUP3 ? 3 : setting == VS_GROUP4 ? 4 : 5;
  return voiceTable(voiceSettings[VS_MODE], group, kind);
}

long voiceSetting(int setting, int set, long value, int* error) {
  *error = 0;
  if (setting < 0 || setting >= VOICE_SETTINGS) {
    *error = VOICE_EVAL_ERROR;
    return 0;
  }
  switch (setting) {
    case VS_GROUP3: case VS_GROUP4: case VS_GROUP5: case VS_KIND3:
      // A write to one of these four is ignored without an error; the caller still gets the
      // computed value.
      return voiceDerived(setting);
    default:
      break;
  }
  long old = voiceSettings[setting];
  if (!set) return old;
  if (setting == VS_MODE) {
    // Normalised to 0 or 1 first, so writing 2 turns the mode on here and does not toggle it.
    voiceModeSet(value != 0);
  } else if (setting == VS_KIND) {
    voiceSettings[VS_KIND] = static_cast<int32_t>(value);
    // The mode is unchanged, but the new kind selects other table entries, which must be applied
    // again.
    voiceModeSet(voiceSettings[VS_MODE]);
  } else {
    voiceSettings[setting] = static_cast<int32_t>(value);
    if (setting == VS_WORD_INPUT || setting == VS_ECHO_OFF)
      voiceUp.wordInput(voiceSettings[VS_WORD_INPUT], voiceSettings[VS_ECHO_OFF]);
  }
  return old;
}

const char* voiceStateName(int n) {
  if (n < 0 || n >= VOICE_STATES) return "";
  const char* t = msgGetText(MSG_SHARED | (VOICE_STATE_TEXT + n), nullptr);
  return t ? t : "";
}

// ---- Building commands ----

struct VoiceCmd {
  char text[VOICE_CMD_MAX];
  int len;
  int overflow;
};

static void vcPut(VoiceCmd* c, const char* s, size_t n) {
  // Using >= keeps one byte for the terminator: at length 1000, 23 more characters fit and 24 do
  // not. The overflow flag is sticky, so later, shorter pieces cannot slip in after a gap.
  if (c->overflow || n >= static_cast<size_t>(VOICE_CMD_MAX - c->len)) {
    c->overflow = 1;
    return;
  }
  std::memcpy(c->text + c->len, s, n);
  c->len += static_cast<int>(n);
  c->text[c->len] = '\0';
}
static void vcWord(VoiceCmd* c, const char* s) {
  if (c->len) vcPut(c, " ", 1);
  vcPut(c, s, std::strlen(s));
}
// A blank, then text in double quotes with a backslash before each quote in it.
static void vcQuoted(VoiceCmd* c, const char* s) {
  vcPut(c, " \"", 2);
  for (; *s; ++s) {
    // The text say "hi" becomes "say \"hi\"", so an inner quote does not end the argument.
    if (*s == '"') vcPut(c, "\\", 1);
    vcPut(c, s, 1);
  }
  vcPut(c, "\"", 1);
}
// A blank, then every non-blank character of text followed by a blank, the last blank dropped.
static void vcSpelled(VoiceCmd* c, const char* s) {
  vcPut(c, " ", 1);
  int first = 1;
  for (; *s; ++s) {
    // Blanks in the input are skipped and separators come from the code, so "ab c" is appended as
    // " a b c".
    if (*s == ' ') continue;
    if (!first) vcPut(c, " ", 1);
    vcPut(c, s, 1);
    first = 0;
  }
}
// 1 when the command was built whole and the recogniser took it.
static int vcSend(VoiceCmd* c) { return !c->overflow && voiceSend(c->text) == 0; }

// "call-to-state" or "switch-to-state", "/c" or an empty text, the quoted name.
static int voiceEnter(const char* name, int slashC, int nested) {
  VoiceCmd c = {};
  vcWord(&c, nested ? "call-to-state" : "switch-to-state");
  vcPut(&c, " ", 1);
  // Without the switch an empty piece is added, leaving two blanks before the quoted name; with it
  // the text reads call-to-state /c "name".
  vcPut(&c, slashC ? "/c" : "", slashC ? 2 : 0);
  vcQuoted(&c, name);
  int sent = vcSend(&c);
  // Counted after a successful send, so that voiceStateReturn balances states really entered;
  // switch-to-state does not nest.
  if (sent && nested) ++voiceNesting;
  return sent;
}

int voiceStateCall(int n, int slashC, int nested) {
  if (!voiceSettings[VS_STATE_LINK]) return 0;
  return voiceEnter(voiceStateName(n), slashC == 1, nested == 1);
}

void voiceModuleState(int module) {
  // Depends on VS_ENABLED, not on the state link that voiceStateCall checks, and the result is
  // dropped, so a failure stays silent.
  if (voiceSettings[VS_ENABLED]) voiceEnter(voiceStateName(module), 1, 0);
}

int voiceStateReturn() {
  int sent = voiceSend("return") == 0;
  // A return sent with no counted state leaves the count at 0.
  if (sent && voiceNesting > 0) --voiceNesting;
  return sent;
}

int voiceSetParam(const char* name, int flag, int value) {
  int kind = voiceSettings[VS_KIND];
  if (kind == 1 || kind == 2) {
    VoiceCmd c = {};
    char num[16];
    std::snprintf(num, sizeof num, "%d", value);
    vcWord(&c, "setpar");
    vcWord(&c, name);
    vcWord(&c, num);
    vcSend(&c);
    // Kinds 1 and 2 give no old value back: the answer is 0 whether or not the command was sent,
    // and flag is not looked at.
    return 0;
  }
  if (kind == 3) {
    // The query runs before the change, so its answer can serve as the value to restore; with flag
    // 0 nothing is changed.
    int r = voiceUp.paramKind3Query(name, value);
    if (flag) voiceUp.paramKind3(name, value);
    return r;
  }
  return 0;
}

void voiceVocabPush(int value) {
  if (voiceVocabDepth >= VOICE_VOCAB_DEPTH) {
    voiceUp.errorText("ltd_vocab overflow");
    return;
  }
  // Saves what voiceSetParam answers, for voiceVocabPop to set again. For kinds other than 3 that
  // is 0, yet the depth still moves so pushes and pops pair up.
  voiceVocab[voiceVocabDepth++] = voiceSetParam("limited-vocabulary", 1, value);
}

void voiceVocabPop() {
  if (voiceVocabDepth <= 0) {
    voiceUp.errorText("ltd_vocab underflow");
    return;
  }
  voiceSetParam("limited-vocabulary", 1, voiceVocab[--voiceVocabDepth]);
}

// ---- The voice statement ----

static void voiceTextParam(char* out) {
  const char* t = speechPrm.text();
  // The buffer passed in must hold VOICE_CMD_MAX bytes; a null text is read as empty.
  nstrncpy(out, t ? t : "", VOICE_CMD_MAX - 1);
}

void voiceCommand() {
  char a[VOICE_CMD_MAX], b[VOICE_CMD_MAX], l[VOICE_CMD_MAX];
  VoiceCmd c = {};
  int sent = 0;
  switch (speechPrm.byte()) {
    case 0:
      voiceTextParam(a);
      vcPut(&c, a, std::strlen(a));
      sent = vcSend(&c);
      break;
    case 1: {
      static const char* const stateCmds[] = {"delete-state", "on-exit", "on-entrance"};
      int s = speechPrm.byte();
      if (s == 0 || s == 1) {
        // The byte is inverted: 0 asks for "/c". It must be read before the name, following the
        // order of the stream.
        int slashC = speechPrm.byte() == 0;
        voiceTextParam(a);
        sent = voiceEnter(a, slashC, s == 0);
      } else if (s == 2) {
        sent = voiceStateReturn();
      } else if (s >= 3 && s <= 5) {
        voiceTextParam(a);
        vcWord(&c, stateCmds[s - 3]);
        vcQuoted(&c, a);
        sent = vcSend(&c);
      }
      break;
    }
    case 2: {
      int m = speechPrm.byte();
      int t = speechPrm.byte();
      voiceTextParam(a);
      // With m equal to 2 the stream carries no second text, so b stays unset and " @" takes its
      // place below. For m 2, t 0, texts Paris and pa, the result is: add-word /g  "Paris" @ p a
      if (m != 2) voiceTextParam(b);
      voiceTextParam(l);
      vcWord(&c, "add-word");
      vcPut(&c, " ", 1);
      vcPut(&c, m ? "/g" : "", m ? 2 : 0);
      vcPut(&c, " ", 1);
      vcPut(&c, t ? "/t" : "", t ? 2 : 0);
      vcQuoted(&c, a);
      if (m == 2) vcPut(&c, " @", 2);
      else vcQuoted(&c, b);
      vcSpelled(&c, l);
      sent = vcSend(&c);
      break;
    }
    case 3:
      voiceTextParam(a);
      vcWord(&c, "train");
      vcQuoted(&c, a);
      sent = vcSend(&c);
      break;
    default:
      break;
  }
  // Also reached for an unknown selector or sub-command, and for a command too long to build,
  // since sent is then still 0.
  if (!sent) voiceUp.error(VOICE_MSG_FAILED);
}
