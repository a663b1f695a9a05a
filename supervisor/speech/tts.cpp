// Speech output for every module: loading, opening and unloading speech
// definitions, the speech statement, the speech setting function, and speaking
// prompts, messages, cells, fields and menu items through the definition in
// slot 1. Only file output (kind 1) can open on this system. Every text built
// here has a fixed bound; a longer one is cut at the bound, never overflowed.
#include "supervisor/speech/tts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/proc.h"
#include "core/stubs.h"
#include "core/sys.h"
#include "core/timer.h"

// Turns texts into output for up to TTS_SLOTS speech definitions. ttsDefLoad fills a record
// through ttsOption, ttsOpen binds the routines for its kind, and the record then belongs to its
// slot until ttsUnload closes and frees it. Spoken text passes through ttsPronounce and then the
// record's speak routine; voice changes and parameter commands use the same pronunciation step.
// The selected voice and the parameters are remembered in the record, so they carry over from one
// text to the next.
TtsDef* ttsSlots[TTS_SLOTS];

static int ttsModuleNothing() { return 0; }
int (*ttsModuleHook)() = ttsModuleNothing;
// A null routine puts back the one that does nothing, so ttsCommand can call the hook without a
// test.
void ttsModuleHookSet(int (*routine)()) { ttsModuleHook = routine ? routine : ttsModuleNothing; }

// ---- Upcall fallbacks ----
static void tuError(int number, const char* arg) {
  std::fprintf(stderr, "message %d%s%s\n", number, arg ? ": " : "", arg ? arg : "");
}
static const char* tuText(int number) { return msgGetText(number, nullptr); }
// Answers failure, so ttsDefLoad gives no definition until a real option reader is put in this
// slot.
static int tuOptLoad(const char*, TtsOptionFn, void*) { return 0; }
static int tuDefEdit(FileRec*, int, const char*) { return 0; }
static int tuPause(int n) { return timerWaitKey(n); }
static constexpr TtsUpcalls ttsUpFallback = {tuError, tuText, tuOptLoad, tuDefEdit, tuPause};
TtsUpcalls ttsUp = ttsUpFallback;
void ttsUpcallsReset() { ttsUp = ttsUpFallback; }

static int spByte() { return 0; }
static const char* spText() { return nullptr; }
static long spInteger() { return 0; }
static int spFileName(const char*, FileRec*) { return 0; }
SpeechParams speechPrm = {spByte, spText, spInteger, spFileName};

// ---- Definitions ----

void ttsDefFree(TtsDef* d) {
  // Frees the memory only and closes nothing: an open output has to go through ttsClose first, as
  // ttsUnload does. Texts that were never set are null, which free accepts.
  if (!d) return;
  for (int i = 0; i < d->pairCount; ++i) {
    std::free(d->pairs[i].word);
    std::free(d->pairs[i].replacement);
  }
  std::free(d->pairs);
  char** texts[] = {&d->outName, &d->program, &d->ddeService, &d->ddeTopic, &d->ddeItem, &d->ddeText};
  for (char** t : texts) std::free(*t);
  for (char*& t : d->cmdFormat) std::free(t);
  for (char*& t : d->voiceText) std::free(t);
  std::free(d);
}

static char* ttsDup(const char* v) {
  size_t n = std::strlen(v);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p) std::memcpy(p, v, n + 1);
  return p;
}

// A voice option: value 1..11 gives voice 0..10; anything else no voice.
static int ttsVoiceValue(long v) { return v >= 1 && v <= TTS_VOICES ? static_cast<int>(v - 1) : 0; }

// Carries the record through the option reader. The callback returns nothing, so running out of
// memory is noted in failed and looked at after the reading.
struct TtsFill {
  TtsDef* d;
  int failed;
};

// Takes one option of the definition file into the record, by key.
static void ttsOption(void* ctx, int key, const char* value) {
  TtsFill* fill = static_cast<TtsFill*>(ctx);
  TtsDef* d = fill->d;
  if (!value) value = "";
  long n = std::strtol(value, nullptr, 10);
  // Keys that hold a text only set this pointer; the copying is done once, after the switch.
  char** text = nullptr;
  switch (key) {
    case 1: d->kind = static_cast<int>(n); break;
    case 2: text = &d->outName; break;
    // A run of keys maps onto an array by subtracting the first key: key 5 goes to numbers[2].
    case 3: case 4: case 5: case 6: d->numbers[key - 3] = static_cast<int>(n); break;
    case 20: case 21: case 22: d->param[key - 20] = static_cast<int>(n); break;
    case 23: d->flag23 = n == 1; break;
    case 24: d->sentenceEnd = n == 1; break;
    case 30: text = &d->program; break;
    case 31: text = &d->ddeService; break;
    case 32: text = &d->ddeTopic; break;
    case 33: d->ddeMode = static_cast<int>(n); break;
    case 34: text = &d->ddeItem; break;
    case 35: text = &d->ddeText; break;
    case 40: d->cues = n == 1; break;
    case 41: d->promptVoice = ttsVoiceValue(n); break;
    case 42: d->messageVoice = ttsVoiceValue(n); break;
    case 43: d->cellVoice = ttsVoiceValue(n); break;
    case 44: d->fieldVoice = ttsVoiceValue(n); break;
    case 65: d->menuVoice = ttsVoiceValue(n); break;
    case 80: d->flag80 = n == 1; break;
    case 81: case 82: case 83: text = &d->cmdFormat[key - 81]; break;
    case 199: d->pronCount = static_cast<int>(n); break;
    case 200: {
      // Grows by one pair. When realloc fails the old array is still held by the record, so
      // ttsDefFree can release it.
      TtsPair* p = static_cast<TtsPair*>(std::realloc(d->pairs, sizeof(TtsPair) * (d->pairCount + 1)));
      if (!p) {
        fill->failed = 1;
        return;
      }
      d->pairs = p;
      d->pairs[d->pairCount].word = ttsDup(value);
      // The pair starts with an empty replacement, so a word with no key 201 after it is spoken as
      // nothing.
      d->pairs[d->pairCount].replacement = ttsDup("");
      if (!d->pairs[d->pairCount].word || !d->pairs[d->pairCount].replacement) fill->failed = 1;
      // Counted even when a copy failed, so that ttsDefFree also releases the half that was made.
      ++d->pairCount;
      return;
    }
    case 201:
      // Belongs to the latest key 200, so the order in the file matters; before the first word it
      // is ignored.
      if (d->pairCount) text = &d->pairs[d->pairCount - 1].replacement;
      break;
    default:
      // Keys 45 to 54 give the voices of cues 0 to 9, and keys 84 to 94 the selecting texts of
      // voices 0 to 10.
      if (key >= 45 && key <= 54) d->cueVoice[key - 45] = ttsVoiceValue(n);
      else if (key >= 84 && key <= 94) text = &d->voiceText[key - 84];
      break;
  }
  if (text) {
    // A key that comes twice replaces its earlier text, which is freed here.
    std::free(*text);
    *text = ttsDup(value);
    if (!*text) fill->failed = 1;
  }
}

TtsDef* ttsDefLoad(const char* path) {
  TtsDef* d = static_cast<TtsDef*>(memAllocZero(sizeof(TtsDef)));
  if (!d) return nullptr;
  // Marks the output as having no file yet; zeroed memory would leave 0 in the handle.
  d->out.handle = -1;
  if (!fileBuildName(path, 3, "tts", &d->file)) {
    std::free(d);
    return nullptr;
  }
  d->file.handle = -1;
  TtsFill fill = {d, 0};
  if (!ttsUp.optLoad(d->file.path, ttsOption, &fill) || fill.failed) {
    // memFail is called only when memory ran out; an option file that could not be read just gives
    // null.
    if (fill.failed) memFail();
    ttsDefFree(d);
    return nullptr;
  }
  return d;
}

// ---- Outputs ----

static int ttsFileSpeak(TtsDef* d, const char* text) {
  // The text is written without its zero and without a line end.
  long n = static_cast<long>(std::strlen(text));
  return (d->out.flags & FILE_OPEN) && fileWrite(n, text, &d->out) ? 1 : 0;
}
static void ttsFileClose(TtsDef* d) { fileClose(&d->out); }

static int ttsProgSpeak(TtsDef* d, const char* text) {
  // Mode 1 repeats the advise request and passes no text. Mode 2 pokes the text into the item, its
  // closing zero included, hence the length plus one. Other modes answer 0.
  if (d->ddeMode == 1) return ddeClient.advise(d->conversation, d->ddeItem ? d->ddeItem : "") >= 0;
  if (d->ddeMode == 2)
    return ddeClient.poke(d->conversation, d->ddeItem ? d->ddeItem : "", text,
                          static_cast<int>(std::strlen(text)) + 1) >= 0;
  return 0;
}
static int ttsProgAdvise(TtsDef* d) { return ddeClient.advise(d->conversation, d->ddeItem ? d->ddeItem : ""); }
static void ttsProgClose(TtsDef* d) {
  if (d->conversation) ddeClient.terminate(d->conversation);
  // Cleared so that a second close does not end the conversation again.
  d->conversation = 0;
}

static int ttsNoSpeak(TtsDef*, const char*) { return 0; }
static void ttsNoClose(TtsDef*) {}

// Kind 2: a conversation with the speech program, starting it when it does not answer.
static int ttsProgOpen(TtsDef* d) {
  const char* service = d->ddeService ? d->ddeService : "";
  const char* topic = d->ddeTopic ? d->ddeTopic : "";
  // A program that is already running answers here, and no second one is started.
  d->conversation = ddeClient.initiate(service, topic);
  if (d->conversation) return 1;
  if (!d->program || !*d->program) return 0;
  FileRec f;
  // When the search finds no such file, the name is handed on as the definition gives it.
  const char* prog = fileFindSys(d->program, &f, 0x1000, "exe") ? f.path : d->program;
  const char* argv[] = {prog};
  procStart(argv, 1);
  // Up to nine more attempts, ending at the first that yields a conversation.
  for (int i = 0; i < 9 && !d->conversation; ++i) d->conversation = ddeClient.initiate(service, topic);
  ttsUp.pause(200);
  return d->conversation ? 1 : 0;
}

static int ttsOutputOpen(TtsDef* d) {
  // The routines are set before the output is opened because ttsOpen speaks through them straight
  // afterwards. Speaking, voice selection and parameters share one routine in each kind.
  switch (d->kind) {
    case 1:
      d->speak = d->voiceSelect = d->sendParam = ttsFileSpeak;
      d->close = ttsFileClose;
      d->advise = nullptr;
      // File output needs a name to write to; without one the opening fails.
      if (!d->outName || !*d->outName || !fileBuildName(d->outName, 3, nullptr, &d->out)) return 0;
      return fileCreate(&d->out);
    case 2:
      d->speak = d->voiceSelect = d->sendParam = ttsProgSpeak;
      d->close = ttsProgClose;
      d->advise = ttsProgAdvise;
      return ttsProgOpen(d);
    case 3:
      d->speak = d->voiceSelect = d->sendParam = ttsNoSpeak;
      d->close = ttsNoClose;
      d->advise = nullptr;
      return ttsEngineOpen();
    default:
      return 0;
  }
}

int ttsOpen(TtsDef* d) {
  if (!ttsOutputOpen(d)) {
    // The output never opened, so a later ttsClose must find nothing to call.
    d->close = nullptr;
    return 0;
  }
  // A fresh record has voice 0, so a prompt voice of 0 sends nothing here. The results of these
  // set-up calls are ignored: a definition without command formats still opens.
  ttsVoiceSet(d, d->promptVoice);
  ttsParamSend(d, 2, d->param[2]);
  ttsParamSend(d, 1, d->param[1]);
  ttsParamSend(d, 0, d->param[0]);
  const char* ready = ttsUp.text(TTS_MSG_READY);
  if (ready) ttsSay(d, ready, 0, 0);
  return 1;
}

void ttsClose(TtsDef* d) {
  // Takes null, and a second call does nothing because the routine is cleared after use.
  if (d && d->close) d->close(d);
  if (d) d->close = nullptr;
}

// ---- Speaking ----

// Appends n bytes of s to out (length *len), never past TTS_SAY_MAX - reserve.
static void ttsPut(char* out, int* len, const char* s, size_t n, int reserve) {
  // The zero is not counted in the limit, so out must hold TTS_SAY_MAX + 1 bytes.
  int room = TTS_SAY_MAX - reserve - *len;
  if (room <= 0) return;
  if (n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
  std::memcpy(out + *len, s, n);
  *len += static_cast<int>(n);
  out[*len] = '\0';
}

static const TtsPair* ttsPairFor(const TtsDef* d, const char* word, size_t n) {
  // Only the spoken word is folded; the stored word is compared as it stands and must already be
  // in folded form to match. The whole word has to agree, so "cats" does not find "cat", nor does
  // "cat." with its stop. The first of two equal entries wins.
  for (int i = 0; i < d->pairCount; ++i) {
    const char* w = d->pairs[i].word;
    size_t k = 0;
    while (k < n && w[k] && sysFoldChar(static_cast<uint8_t>(word[k])) == static_cast<uint8_t>(w[k])) ++k;
    if (k == n && !w[k]) return &d->pairs[i];
  }
  return nullptr;
}

// Copies text to out word by word, with runs of blanks kept and listed words replaced. With cut
// the last bracket and what follows it is dropped, then sentenceEnd adds the closing stop: "Save
// file (Y/N)" with both becomes "Save file. ".
void ttsPronounce(const TtsDef* d, const char* text, int cut, int sentenceEnd, char* out) {
  // Two characters stay free for the closing stop.
  const int reserve = sentenceEnd ? 2 : 0;
  int len = 0;
  out[0] = '\0';
  const char* p = text;
  while (*p) {
    const char* s = p;
    while (*p == ' ') ++p;
    ttsPut(out, &len, s, static_cast<size_t>(p - s), reserve);
    if (!*p) break;
    const char* w = p;
    while (*p && *p != ' ') ++p;
    size_t n = static_cast<size_t>(p - w);
    const TtsPair* pair = ttsPairFor(d, w, n);
    if (pair) {
      const char* r = pair->replacement;
      // Only the replacement's first word is used, up to its first blank.
      const char* b = std::strchr(r, ' ');
      ttsPut(out, &len, r, b ? static_cast<size_t>(b - r) : std::strlen(r), reserve);
    } else {
      ttsPut(out, &len, w, n, reserve);
    }
  }
  if (cut) {
    // This works on the finished text, so a bracket brought in by a replacement counts too.
    char* open = std::strrchr(out, '(');
    if (open) {
      *open = '\0';
      len = static_cast<int>(open - out);
    }
  }
  if (sentenceEnd) {
    while (len && out[len - 1] == ' ') out[--len] = '\0';
    // Text already ending in a stop, question mark or colon gets just a blank; other endings, and
    // empty text, get ". ". The two reserved characters make room for this even when the text was
    // cut at the bound.
    char last = len ? out[len - 1] : '\0';
    const char* end = last == '.' || last == '?' || last == ':' ? " " : ". ";
    std::memcpy(out + len, end, std::strlen(end) + 1);
  }
}

int ttsSay(TtsDef* d, const char* text, int cut, int sentenceEnd) {
  char out[TTS_SAY_MAX + 1];
  ttsPronounce(d, text, cut, sentenceEnd, out);
  return d->speak ? d->speak(d, out) : 0;
}

int ttsVoiceSet(TtsDef* d, int v) {
  // The voice is already selected, so nothing is sent.
  if (v == d->voice) return 1;
  if (v < 0 || v >= TTS_VOICES || !d->voiceSelect) return 0;
  const char* text = d->voiceText[v] ? d->voiceText[v] : "";
  char out[TTS_SAY_MAX + 1];
  ttsPronounce(d, text, 0, 0, out);
  // The voice is recorded only once the output has taken the selecting text, so a failed change is
  // tried again next time.
  if (!d->voiceSelect(d, out)) return 0;
  d->voice = v;
  // Parameter 0 is sent again after each change of voice, with the value last accepted.
  ttsParamSend(d, 0, d->param[0]);
  return 1;
}

int ttsParamSend(TtsDef* d, int which, int n) {
  // Sends one parameter as a command built from its format: "p%d;" with 120 becomes "p120;". Here
  // which must be 0 to 2. An empty format means the definition has no such command, and the answer
  // is 0 without a message.
  const char* fmt = d->cmdFormat[which];
  if (!fmt || !*fmt) return 0;
  const char* at = std::strstr(fmt, "%d");
  if (!at) {
    ttsUp.error(TTS_MSG_NO_PLACEHOLDER, nullptr);
    return 0;
  }
  // The value replaces the first "%d"; the rest of the format is copied as it
  // stands, so no other "%" in a user's format is ever taken as a conversion.
  char cmd[TTS_CMD_MAX + 1], num[16];
  int len = 0;
  std::snprintf(num, sizeof num, "%d", n);
  auto put = [&](const char* s, size_t k) {
    // What does not fit is cut, which leaves the last byte of cmd for the zero.
    if (k > static_cast<size_t>(TTS_CMD_MAX - len)) k = static_cast<size_t>(TTS_CMD_MAX - len);
    std::memcpy(cmd + len, s, k);
    len += static_cast<int>(k);
  };
  put(fmt, static_cast<size_t>(at - fmt));
  put(num, std::strlen(num));
  put(at + 2, std::strlen(at + 2));
  cmd[len] = '\0';
  // The command travels like spoken text, so pronunciation pairs apply to it as well. The value is
  // kept only after the output took it.
  if (!ttsSay(d, cmd, 0, 0) || !d->sendParam) return 0;
  d->param[which] = n;
  return 1;
}

// With voice v of its own, select it and speak with the sentence-end flag.
static int ttsWithVoice(TtsDef* d, int v, const char* text, int cut) {
  // The result is ignored: when the voice cannot be selected the text is still spoken, in the
  // current one.
  ttsVoiceSet(d, v);
  return ttsSay(d, text, cut, d->sentenceEnd);
}

int ttsSpeak(int kind, const char* text) {
  TtsDef* d = ttsSlots[0];
  if (!d) {
    // Only explicitly requested speech complains about the missing definition; prompts, cells and
    // the like stay silent.
    if (kind == TTS_SENTENCE || kind == TTS_PLAIN) ttsUp.error(TTS_MSG_NOT_LOADED, nullptr);
    return 0;
  }
  if (!text) return 0;
  // A kind without a voice of its own falls to the next. A prompt tries the message voice and then
  // plain speech, and its bracket is cut only when it has its own voice. A cell tries the field
  // and then the menu voice, and with none of them nothing is said and the answer is 1.
  switch (kind) {
    case TTS_PROMPT:
      if (d->promptVoice) return ttsWithVoice(d, d->promptVoice, text, 1);
      [[fallthrough]];
    case TTS_MESSAGE:
      if (d->messageVoice) return ttsWithVoice(d, d->messageVoice, text, 0);
      [[fallthrough]];
    case TTS_PLAIN:
      return ttsSay(d, text, 0, 0);
    case TTS_SENTENCE:
      return ttsSay(d, text, 0, d->sentenceEnd);
    case TTS_CELL:
      if (d->cellVoice) return ttsWithVoice(d, d->cellVoice, text, 0);
      [[fallthrough]];
    case TTS_FIELD:
      if (d->fieldVoice) return ttsWithVoice(d, d->fieldVoice, text, 0);
      [[fallthrough]];
    case TTS_MENU:
      if (d->menuVoice) return ttsWithVoice(d, d->menuVoice, text, 0);
      return 1;
    default:
      return 1;
  }
}

void ttsCue(int n) {
  // A cue only switches the voice, which stays for the speech that follows. Numbers above 10 wrap
  // round: 25 becomes 5. A cue whose voice is 0 changes nothing.
  TtsDef* d = ttsSlots[0];
  if (!d || !d->cues || n < 0) return;
  while (n > 10) n -= 10;
  // The definition holds cues 0 to 9: cue 10 is taken as cue 0.
  if (n == 10) n = 0;
  if (d->cueVoice[n]) ttsVoiceSet(d, d->cueVoice[n]);
}

// ---- Setting function ----

int ttsSetting(int setting, int slot, int set, long value, long* number, const char** text) {
  // Answers 2 when *text was filled, 1 when *number was, and 0 on failure. The number handed back
  // is the value before any change. The text points into the definition, so it lasts only until
  // that is unloaded.
  TtsDef* d = slot >= 0 && slot < TTS_SLOTS ? ttsSlots[slot] : nullptr;
  if (!d) {
    ttsUp.error(TTS_MSG_NOT_LOADED, nullptr);
    return 0;
  }
  static const int paramOf[] = {-1, 0, 2, 1};  // settings 1, 2, 3: P1, P3, P2
  int* field = nullptr;
  switch (setting) {
    case 0:
      if (set) {
        ttsUp.error(TTS_MSG_CANNOT_SET, nullptr);
        return 0;
      }
      *text = d->file.path;
      return 2;
    case 1: case 2: case 3: {
      int which = paramOf[setting];
      *number = d->param[which];
      // A parameter is changed by sending it, so setting fails when the definition has no format
      // for it.
      if (set && !ttsParamSend(d, which, static_cast<int>(value))) {
        ttsUp.error(TTS_MSG_CANNOT_SET, nullptr);
        return 0;
      }
      return 1;
    }
    case 4: field = &d->sentenceEnd; break;
    case 5: field = &d->promptVoice; break;
    case 6: field = &d->messageVoice; break;
    case 7: field = &d->cellVoice; break;
    case 8: field = &d->fieldVoice; break;
    default: return 0;
  }
  *number = *field;
  // Stored as given and sent nowhere; a changed voice takes effect at the next text of its kind.
  if (set) *field = static_cast<int>(value);
  return 1;
}

// ---- The speech statement ----

// The slot parameter: a byte, 0 for slot 1, else a second byte with the slot
// 1 to 10 (anything else is slot 1). Returns the index 0..9.
static int ttsSlotParam() {
  // Takes one or two parameters off the statement, so it has to be called at their place in the
  // order.
  if (speechPrm.byte() == 0) return 0;
  int s = speechPrm.byte();
  return s >= 1 && s <= TTS_SLOTS ? s - 1 : 0;
}

static void ttsUnload(int i) {
  // Closing comes first because the close routine still needs the record.
  ttsClose(ttsSlots[i]);
  ttsDefFree(ttsSlots[i]);
  ttsSlots[i] = nullptr;
}

// The built-in output, tried before every sub-command. When it opens it speaks
// only while slot 1 is free.
static void ttsDefaultOutput() {
  TtsDef* d = static_cast<TtsDef*>(std::calloc(1, sizeof(TtsDef)));
  if (!d) return;
  d->kind = 3;
  d->file.handle = d->out.handle = -1;
  // When slot 1 is taken the opened output is closed again below; after a failed opening that
  // close finds nothing to do.
  if (ttsOpen(d) && !ttsSlots[0]) {
    ttsSlots[0] = d;
    return;
  }
  ttsClose(d);
  ttsDefFree(d);
}

static void ttsTextParam(char* out) {
  const char* t = speechPrm.text();
  nstrncpy(out, t ? t : "", TTS_TEXT_MAX - 1);
}

static void ttsEdit(const char* text) {
  // The text "[]" stands for the definition in slot 1, which is edited and then loaded afresh. Any
  // other name is only edited, and no slot changes.
  if (std::strcmp(text, "[]") == 0) {
    TtsDef* d = ttsSlots[0];
    if (!d) {
      ttsUp.error(TTS_MSG_NOT_LOADED, nullptr);
      return;
    }
    // A copy, because ttsUnload frees the record that holds the path.
    FileRec f = d->file;
    if (!ttsUp.defEdit(&f, 0, f.path)) return;
    // The old output is closed before the new definition opens, since both may name the same file.
    ttsUnload(0);
    TtsDef* n = ttsDefLoad(f.path);
    if (n) {
      ttsUp.pause(200);
      if (ttsOpen(n)) ttsSlots[0] = n;
      else ttsDefFree(n);
    }
    // Covers a failed load and a failed opening alike; slot 1 is then left empty.
    if (!ttsSlots[0]) ttsUp.error(TTS_MSG_RELOAD, nullptr);
    return;
  }
  FileRec f;
  if (!fileBuildName(text, 3, "tts", &f)) return;
  SysStat st{};
  ttsUp.defEdit(&f, sysStat(f.path, &st) != 0, text);
}

void ttsCommand() {
  ttsDefaultOutput();
  char text[TTS_TEXT_MAX];
  switch (speechPrm.byte()) {
    case 0: {  // load
      FileRec f;
      std::memset(&f, 0, sizeof f);
      int named = speechPrm.fileName("tts", &f);
      // Read before the checks below, so the parameters are taken even when the load is refused.
      int slot = ttsSlotParam();
      if (!named || !f.path[0]) {
        ttsUp.error(TTS_MSG_NO_NAME, nullptr);
        return;
      }
      if (ttsSlots[slot]) {
        ttsUp.error(TTS_MSG_SLOT_IN_USE, nullptr);
        return;
      }
      TtsDef* d = ttsDefLoad(f.path);
      if (!d) return;
      if (!ttsOpen(d)) {
        ttsUp.error(TTS_MSG_CANNOT_OPEN, nullptr);
        // No ttsClose is needed, as a failed ttsOpen has already cleared the close routine.
        ttsDefFree(d);
        return;
      }
      ttsSlots[slot] = d;
      return;
    }
    case 1:
      ttsTextParam(text);
      ttsEdit(text);
      return;
    case 2: {
      int slot = ttsSlotParam();
      if (!ttsSlots[slot]) ttsUp.error(TTS_MSG_NOT_LOADED, nullptr);
      else ttsUnload(slot);
      return;
    }
    case 3:
      ttsModuleHook();
      return;
    case 4: {
      ttsTextParam(text);
      // This byte is read only to get past it to the number.
      speechPrm.byte();
      long n = speechPrm.integer();
      int slot = ttsSlotParam();
      TtsDef* d = ttsSlots[slot];
      if (!d) {
        ttsUp.error(TTS_MSG_NOT_LOADED, nullptr);
        return;
      }
      // A zero keeps the count set earlier, or makes it 1 when there was none.
      if (n) d->repeat = static_cast<int>(n);
      else if (!d->repeat) d->repeat = 1;
      ttsSay(d, text, 0, d->sentenceEnd);
      return;
    }
    default:
      return;
  }
}

void ttsCloseAll() {
  // Unloading empties each slot, so running this a second time finds nothing left.
  for (int i = 0; i < TTS_SLOTS; ++i)
    if (ttsSlots[i]) ttsUnload(i);
}

// Hooks into the exit sequence so that open outputs are closed when the program ends.
void ttsInstall() { sysExitHooks[SYSX_SPEECH] = ttsCloseAll; }
