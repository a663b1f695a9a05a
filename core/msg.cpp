// Texts by number: the resource file's records, the five-entry cache of the
// overlays' texts, the box data each text carries and the report of an absent
// text. Overlay tables come from outside input: every offset and length is
// checked against its table and pool, and a damaged entry counts as absent.
#include "core/msg.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/res.h"
#include "core/strtab.h"

MsgBoxState msgBox;
const MsgTables* msgShared = nullptr;
const MsgTables* msgModule = nullptr;
MsgNewCopy msgNewCopy;
char msgArgText[MSG_ARG_SIZE];

static void msgReportStderr(const char* text) { std::fprintf(stderr, "%s\n", text); }
void (*msgReportHook)(const char* text) = msgReportStderr;
void msgReportHookReset() { msgReportHook = msgReportStderr; }

static char msgResPath[4096];
static MsgRec* msgRes = nullptr;  // the resource file's records
static int msgResCount = 0;
static MsgRec* msgCache = nullptr;
static uint32_t msgStampCounter = 0;
static char msgReplaceBuf[MSG_CACHE][MSG_REPLACE_SIZE];
static int msgLastNumber = -1;
static const MsgRec* msgLastRec = nullptr;

static const char msgMaker[] = "DRAVIX";
static const char msgOwnName[] = "Korvelune";

void msgSetResFile(const char* path) {
  std::snprintf(msgResPath, sizeof msgResPath, "%s", path ? path : "");
}

// Empties the cache entries of the shared or of the module's numbers.
static void msgDropEntries(int shared) {
  if (msgCache)
    for (int i = 0; i < MSG_CACHE; ++i)
      if (msgCache[i].stamp && ((msgCache[i].number & MSG_SHARED) != 0) == (shared != 0))
        std::memset(&msgCache[i], 0, sizeof(MsgRec));
  msgLastNumber = -1;
  msgLastRec = nullptr;
}

void msgSetShared(const MsgTables* t) {
  if (t == msgShared) return;
  msgShared = t;
  msgDropEntries(1);
}

void msgSetModule(const MsgTables* t) {
  if (t == msgModule) return;
  msgModule = t;  // the module's numbers now name another overlay's texts
  msgDropEntries(0);
}

void msgForgetTables(const MsgTables* t) {
  if (!t) return;
  if (t == msgShared) msgDropEntries(1);
  if (t == msgModule) msgDropEntries(0);
}

void msgReset() {
  memFree(&msgRes);
  memFree(&msgCache);
  msgResCount = 0;
  msgStampCounter = 0;
  msgLastNumber = -1;
  msgLastRec = nullptr;
  msgShared = msgModule = nullptr;
  msgResPath[0] = '\0';
  std::memset(&msgBox, 0, sizeof msgBox);
}

// Loads item 11: 100-byte records, read field by field; each text is bounded
// by its 80-byte field and always ends there.
static void msgLoadRecords() {
  if (msgRes || !msgResPath[0]) return;
  uint8_t* block = nullptr;
  int n = resLoad(&block, msgResPath, MSG_RES_ITEM);
  if (n <= 0) {
    memFree(&block);
    return;
  }
  MsgRec* recs = static_cast<MsgRec*>(memAllocZero(sizeof(MsgRec) * n));
  if (!recs) {
    memFree(&block);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const uint8_t* r = block + static_cast<size_t>(i) * MSG_REC_SIZE;
    MsgRec& m = recs[i];
    m.number = memGetUShort(r);
    std::memcpy(m.stored, r + 8, MSG_REC_TEXT);
    m.stored[MSG_REC_TEXT - 1] = '\0';
    m.length = static_cast<uint16_t>(strnlen(m.stored, MSG_REC_TEXT));
    if (memGetUShort(r + 2) < m.length) m.length = memGetUShort(r + 2);
    m.stored[m.length] = '\0';
    m.text = m.stored;
    m.kind = r[88];
    m.reply = r[89];
    m.help = memGetUShort(r + 90);
    m.link = memGetUShort(r + 92);
    m.question = memGetUShort(r + 94);
  }
  memFree(&block);
  msgRes = recs;
  msgResCount = n;
}

static const char* msgResText(int number) {
  int i = number - MSG_RES_FIRST;
  return (msgRes && i >= 0 && i < msgResCount) ? msgRes[i].text : "";
}

// Finds entry e of table t of an overlay: start and length of its text in the
// pool, the skip bit and (table 2) the linked number. 0 when absent or damaged.
struct MsgSpot {
  const char* text;
  int length;
  int link;
};
static int msgFindInTables(const MsgTables* ov, int t, int e, MsgSpot* out) {
  const uint8_t* tab = ov ? ov->table[t] : nullptr;
  const uint8_t* pool = ov ? ov->pool[t ? 1 : 0] : nullptr;
  if (!tab || !pool || ov->tableSize[t] < 2) return 0;
  uint32_t count = memGetUShort(tab);
  uint32_t need = 2 + 2 * (count + 1) + (t == 2 ? 2 * count : 0);
  if (static_cast<uint32_t>(e) >= count || need > ov->tableSize[t]) return 0;
  uint32_t mask = t == 2 ? 0xFFFF : 0x7FFF;
  uint32_t raw = memGetUShort(tab + 2 + 2 * e);
  uint32_t start = raw & mask, end = memGetUShort(tab + 4 + 2 * e) & mask;
  if (end <= start + 1 || end > ov->poolSize[t ? 1 : 0]) return 0;
  int length = static_cast<int>(end - start - 1);
  if (pool[start + length] != 0) return 0;  // the byte before the next text ends this one
  out->text = reinterpret_cast<const char*>(pool + start);
  out->length = length;
  out->link = t == 2 ? (memGetUShort(tab + 2 + 2 * (count + 1) + 2 * e) & 0x7FFF) : 0;
  if (t < 2 && (raw & 0x8000)) {
    if (length < 2) return 0;
    out->text += 2;
    out->length -= 2;
  }
  return out->length > 0;
}

int msgPresent(int number) {
  number &= 0xFFFF;
  msgLoadRecords();
  if (number >= MSG_RES_FIRST && number < MSG_RES_FIRST + msgResCount) return 1;
  const MsgTables* ov = (number & MSG_SHARED) ? msgShared : msgModule;
  int n = number & 0x7FFF;
  MsgSpot s{};
  return n < MSG_OVERLAY_LIMIT && msgFindInTables(ov, n / 1000, n % 1000, &s);
}

static void msgReportAbsent(int number) {
  char text[300];
  std::snprintf(text, sizeof text, "%s: %s %d%s", msgResText(35771), msgResText(35772),
                number & 0x7FFF, (number & MSG_SHARED) ? msgResText(35774) : "");
  msgReportHook(text);
}

// Fills a cache entry from the overlay tables, or leaves it empty (absent).
static void msgLoadEntry(MsgRec* m, int slot, int number) {
  const MsgTables* ov = (number & MSG_SHARED) ? msgShared : msgModule;
  int n = number & 0x7FFF;
  MsgSpot s{};
  if (n >= MSG_OVERLAY_LIMIT || !msgFindInTables(ov, n / 1000, n % 1000, &s)) {
    msgReportAbsent(number);
    m->text = "";
    m->length = 0;
    return;
  }
  if (s.link) {
    m->kind = MSG_KIND_LINK;
    m->link = static_cast<uint16_t>(s.link);
    m->help = static_cast<uint16_t>((s.link % 1000) + 0x7C00 + ((number & MSG_SHARED) ? 0x8000 : 0));
  }
  if (s.text[0] == '{' && s.length >= 4) {
    m->kind |= MSG_KIND_QUESTION;
    m->question = memGetUShort(s.text + 1);
    m->reply = static_cast<uint8_t>(s.text[3]);
    s.text += 4;
    s.length -= 4;
  } else if (s.text[0] == '}') {
    s.text += 1;
    s.length -= 1;
  }
  m->text = s.text;
  m->length = static_cast<uint16_t>(s.length);
  int at = strFindNoCase(s.text, msgMaker);
  if (at < 0) return;
  // The maker's name gives way to ours, in the entry's own buffer; a text too
  // long for it is cut rather than written past the buffer's end.
  char* buf = msgReplaceBuf[slot];
  int tail = s.length - at - static_cast<int>(sizeof msgMaker - 1);
  int n2 = std::snprintf(buf, MSG_REPLACE_SIZE, "%.*s%s%.*s", at, s.text, msgOwnName, tail,
                         s.text + at + sizeof msgMaker - 1);
  m->text = buf;
  m->length = static_cast<uint16_t>(n2 < MSG_REPLACE_SIZE ? n2 : MSG_REPLACE_SIZE - 1);
}

const MsgRec* msgLookup(int number) {
  number &= 0xFFFF;
  msgLoadRecords();
  if (!msgCache) {
    msgCache = static_cast<MsgRec*>(memAllocZero(sizeof(MsgRec) * MSG_CACHE));
    if (!msgCache) return nullptr;  // the memory helpers reported it
  }
  if (number >= MSG_RES_FIRST && number < MSG_RES_FIRST + msgResCount) return &msgRes[number - MSG_RES_FIRST];
  int oldest = 0;
  for (int i = 0; i < MSG_CACHE; ++i) {
    if (msgCache[i].stamp && msgCache[i].number == number) return &msgCache[i];
    if (msgCache[i].stamp < msgCache[oldest].stamp) oldest = i;
  }
  MsgRec* m = &msgCache[oldest];
  std::memset(m, 0, sizeof *m);
  m->number = number;
  m->stamp = ++msgStampCounter;
  if (m->stamp == 0) m->stamp = ++msgStampCounter;
  msgLoadEntry(m, oldest, number);
  return m;
}

// Looks the number up, sets the box state and gives its text and length.
static const char* msgFetch(int number, int* length) {
  number &= 0xFFFF;
  if (number != msgLastNumber) {
    msgLastNumber = number;
    msgLastRec = msgLookup(number);
  }
  const MsgRec* m = msgLastRec;
  if (!m) msgLastNumber = -1;  // no cache: try again next time
  int kind = m ? m->kind : 0;
  if (kind == MSG_KIND_QUESTION || kind == MSG_KIND_ALL) {
    msgBox.question = msgBox.pendingQuestion = m->question;
    msgBox.reply = m->reply;
  } else if (m) {
    // A text without a question number of its own is asked as question
    // number: its message number (prepared answers name questions by it).
    msgBox.question = msgBox.pendingQuestion = static_cast<uint16_t>(number);
  }
  if (kind == MSG_KIND_HELP || kind == MSG_KIND_LINK || kind == MSG_KIND_ALL) msgBox.help = m->help;
  if (kind == MSG_KIND_LINK || kind == MSG_KIND_ALL) msgBox.link = m->link;
  *length = m ? m->length : 0;
  msgBox.length = *length;
  msgBox.number = static_cast<uint16_t>(number);
  return (m && m->text) ? m->text : "";
}

const char* msgGetText(int number, std::nullptr_t) {
  int length;
  return msgFetch(number, &length);
}

const char* msgGetText(int number, MsgNewCopy*) {
  int length;
  const char* text = msgFetch(number, &length);
  char* copy = static_cast<char*>(memAlloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

const char* msgGetText(int number, char* buffer, size_t size) {
  int length;
  const char* text = msgFetch(number, &length);
  if (!buffer || !size) return buffer;
  size_t n = static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

int msgTextLength(int number) {
  msgGetText(number, nullptr);
  return msgBox.length;
}
