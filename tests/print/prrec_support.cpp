// The recording printer driver and the capture port (see prrec_support.h).
#include "prrec_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../common/headless_screen.h"
#include "../common/shared_overlay.h"
#include "core/mem.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "widgets/fbtn.h"

// Lets tests run printing code against a driver that logs requests instead of printing them, and
// check the log as text. A request enters the static hook, which finds its recorder through a
// shared pointer, runs the state check and the page fitting, applies scripted answers, then copies
// the record's bytes into a call entry that can later be put into words. Output bytes take a
// similar path through a second shared pointer into a capture buffer. The fixtures put global
// printing, message and key state into a known condition before a test and reset it afterwards.
PrRecorder* PrRecorder::current;
PrCapturePort* PrCapturePort::current;

namespace {

std::vector<uint8_t> prBytesOf(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

// A text after a header: its counted length, or up to its NUL.
size_t prTextSize(size_t head, uint16_t length, const void* record) {
  // The extra 1 takes in the byte after the text, so that byte must be readable even when the
  // length is counted.
  const char* text = static_cast<const char*>(record) + head;
  return head + (length ? length : std::strlen(text)) + 1;
}

// Reads low byte first, so 2C 01 gives 300. An offset past the end gives 0, which lets describe()
// work on short or empty records.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
  return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
int32_t i32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 3 >= b.size()) return 0;
  // Each byte is widened to unsigned before shifting, so a high top byte is not shifted into a
  // signed int's sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
                              static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}
std::string tail(const std::vector<uint8_t>& b, size_t at, size_t n) {
  if (at >= b.size()) return "";
  // An n of 0 means the rest of the record; a larger n is clamped to the bytes present. The text
  // then still stops at its first NUL.
  size_t len = n ? std::min(n, b.size() - at) : b.size() - at;
  std::string s(reinterpret_cast<const char*>(b.data() + at), len);
  size_t nul = s.find('\0');
  return nul == std::string::npos ? s : s.substr(0, nul);
}

int prRecDown(int row) {
  if (PrRecorder::current) PrRecorder::current->moves.push_back("down " + std::to_string(row));
  return 1;
}
int prRecAcross(int col) {
  if (PrRecorder::current) PrRecorder::current->moves.push_back("across " + std::to_string(col));
  return 1;
}

void prCapturePut(int byte) {
  PrCapturePort* p = PrCapturePort::current;
  // With no port alive the byte is dropped and the job is told to abort.
  if (!p) {
    prAbortFlag = 1;
    return;
  }
  p->bytes.push_back(static_cast<char>(byte));
  // The byte is stored before the test, so with failAt 3 the third byte is kept and raises the
  // flag. Later bytes are still stored but do not raise it again.
  if (p->failAt && static_cast<int>(p->bytes.size()) == p->failAt) prAbortFlag = 1;
}

}  // namespace

std::vector<uint8_t> prRecordBytes(int request, const void* record) {
  if (!record) return {};
  switch (request) {
    case PRQ_OPEN: return prBytesOf(record, std::strlen(static_cast<const char*>(record)) + 1);
    case PRQ_PAPER: return prBytesOf(record, sizeof(PaperRec));
    case PRQ_FONT: return prBytesOf(record, sizeof(PrFont));
    case PRQ_TEXT:
    case PRQ_TEXT_AT:
      return prBytesOf(record, prTextSize(sizeof(PrTextRun), static_cast<const PrTextRun*>(record)->length, record));
    case PRQ_TEXT_JUST:
      return prBytesOf(record, prTextSize(sizeof(PrJustRun), static_cast<const PrJustRun*>(record)->length, record));
    // A picture's name has no count here; passing 0 makes prTextSize measure it up to its NUL.
    case PRQ_PICTURE: return prBytesOf(record, prTextSize(sizeof(PrPictureItem), 0, record));
    case PRQ_RULE: return prBytesOf(record, sizeof(PrRule));
    case PRQ_BOX: return prBytesOf(record, sizeof(PrBox));
    default: return {};
  }
}

// Works from the copied bytes alone, so it is usable after the caller's record is gone. Lines
// formatted through buf are cut at 511 characters.
std::string PrRecCall::describe() const {
  char buf[512];
  const std::vector<uint8_t>& b = record;
  switch (request) {
    case PRQ_OPEN: return b.empty() ? "open" : "open " + tail(b, 0, 0);
    case PRQ_PAPER: {
      PaperRec p{};
      // Copying into a zeroed struct leaves the fields a short record does not reach at 0.
      std::memcpy(&p, b.data(), std::min(b.size(), sizeof p));
      std::snprintf(buf, sizeof buf, "paper size=%u bin=%u orient=%u", p.pp_size, p.pp_bin, p.pp_orient);
      return buf;
    }
    case PRQ_BEGIN_PAGE: return "page";
    case PRQ_END_PAGE: return "end page";
    case PRQ_CLOSE: return "close";
    case PRQ_FONT: {
      PrFont f{};
      std::memcpy(&f, b.data(), std::min(b.size(), sizeof f));
      std::snprintf(buf, sizeof buf, "font slot=%u size=%u flags=%u", f.pf_slot, f.pf_size, f.pf_flags);
      return buf;
    }
    case PRQ_TEXT:
    case PRQ_TEXT_AT:
      std::snprintf(buf, sizeof buf, "text %d x=%u y=%u slot=%u \"%s\"", request, u16(b, 2), u16(b, 4), u16(b, 6),
                    tail(b, sizeof(PrTextRun), u16(b, 0)).c_str());
      return buf;
    case PRQ_TEXT_JUST:
      // The cast brings the sign back: stored bytes FE FF read as 65534 and print as extra=-2.
      std::snprintf(buf, sizeof buf, "just x=%u y=%u slot=%u blank=%u extra=%d \"%s\"", u16(b, 2), u16(b, 4), u16(b, 6),
                    u16(b, 8), static_cast<int16_t>(u16(b, 12)), tail(b, sizeof(PrJustRun), u16(b, 0)).c_str());
      return buf;
    case PRQ_PICTURE:
      std::snprintf(buf, sizeof buf, "picture x=%u y=%u w=%u h=%u rot=%u \"%s\"", u16(b, 4), u16(b, 6), u16(b, 2),
                    u16(b, 0), u16(b, 10), tail(b, sizeof(PrPictureItem), 0).c_str());
      return buf;
    case PRQ_RULE:
      std::snprintf(buf, sizeof buf, "rule y0=%u x0=%u y1=%u x1=%u colour=%u", u16(b, 0), u16(b, 2), u16(b, 4),
                    u16(b, 6), u16(b, 8));
      return buf;
    case PRQ_BOX:
      std::snprintf(buf, sizeof buf, "box y0=%u x0=%u y1=%u x1=%u fill=%d shade=%d depth=%d", u16(b, 0), u16(b, 2),
                    u16(b, 4), u16(b, 6), i32(b, 8), i32(b, 12), i32(b, 16));
      return buf;
    default: return "request " + std::to_string(request);
  }
}

// ---------------------------------------------------------------------------
// The fixture

void PrintTest::SetUp() {
  ASSERT_NE(shared = testSharedOverlayOpen(), nullptr);
  ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
  msgEnabled = 0;
  msgErrorCount = 0;
  msgLastText[0] = 0;
  prJobReset();
}

void PrintTest::TearDown() {
  prDescFree(0);
  prJobReset();
  prDriverTableReset();
  prDriverUnbind();
  prOutputReset();
  prCurFont = nullptr;
  prHeadState = PrHeadState{};
  superHooksInit();
  paperReset();
  msgShowReset();
  testSharedOverlayClose(&shared);
}

std::vector<int> PrintKeysTest::scriptKeys;
size_t PrintKeysTest::scriptAt = 0;
int PrintKeysTest::scriptOverrun = 0;

// A polling read gets KEY_NONE and uses up no key. After the script ends, the first 50 waiting
// reads get Escape and the 51st aborts.
int PrintKeysTest::scriptSource(int wait) {
  if (!wait) return KEY_NONE;
  if (scriptAt < scriptKeys.size()) return scriptKeys[scriptAt++];
  if (++scriptOverrun > 50) {
    std::fprintf(stderr, "a dialog still reads keys after the script ended\n");
    std::abort();
  }
  return KEY_ESCAPE;
}

void PrintKeysTest::keys(std::initializer_list<int> codes) {
  for (int c : codes) scriptKeys.push_back(c);
}

void PrintKeysTest::typed(const char* text) {
  // Going through unsigned char keeps characters above 127 from becoming negative key codes.
  for (const char* p = text; *p; ++p) scriptKeys.push_back(static_cast<unsigned char>(*p));
}

void PrintKeysTest::SetUp() {
  static const HeadlessLook plain = {[](const char*, int d) { return d; }, [](const char*) { return ""; },
                                     [] { return "-ob"; }};
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(&plain, true));
  keyUpcallsReset();
  // Set after the upcall reset so the reset cannot replace it; naps then take no time.
  keyUp.nap = [](int) {};
  keyReset();
  savedSource = keySource;
  keySource = scriptSource;
  // The script is static and outlives each fixture object, so leftovers from an earlier test must
  // be dropped here.
  scriptKeys.clear();
  scriptAt = 0;
  scriptOverrun = 0;
  uiUpcallsReset();
  msgShowReset();
  bstackReset();
  btnWidgetReset();
  fbtnInstall();
  msgShowInstall();
  noiseSound = [](int) {};
  ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
  // Has to follow PrintTest::SetUp, which turns messages off.
  msgEnabled = 1;
}

void PrintKeysTest::TearDown() {
  // These are EXPECT checks, so a wrong script is reported and the cleanup below still runs.
  EXPECT_EQ(scriptOverrun, 0) << "the key script ran out";
  EXPECT_EQ(scriptAt, scriptKeys.size()) << "keys left unread";
  keySource = savedSource;
  PrintTest::TearDown();
  bstackReset();
  keyReset();
  keyUpcallsReset();
  uiUpcallsReset();
  msgShowReset();
  headlessScreenClose();
}

// ---------------------------------------------------------------------------
// The driver

PrRecorder::PrRecorder(int index, const char* name, unsigned opts) : options(opts), index_(index) {
  current = this;
  prDriverEnter(index, name, hook, prRecDown, prRecAcross);
  bind();
}

PrRecorder::~PrRecorder() {
  // A newer recorder's pointer is left alone, but the table reset and unbinding below happen in
  // either case.
  if (current == this) current = nullptr;
  prDriverTableReset();
  prDriverUnbind();
}

void PrRecorder::bind() {
  const PrDriverEntry* e = prDriverEntry(index_);
  if (e) prDriverSelect(e->dr_name);
}

// Answers are tried in the order added, and the first with uses left wins: answer(r, 5, 1) then
// answer(r, 7) gives 5 once, then 7. A negative count is never used up, so it hides later answers
// for the same request.
void PrRecorder::answer(int request, int result, int times) { answers_.push_back({request, result, times}); }
void PrRecorder::failAt(int request) { failAt_.push_back(request); }

// Drops the scripted answers and failures along with the log, so a test must script them again;
// options and the binding stay.
void PrRecorder::clear() {
  calls.clear();
  moves.clear();
  answers_.clear();
  failAt_.clear();
}

std::vector<std::string> PrRecorder::carried() const {
  std::vector<std::string> out;
  for (const PrRecCall& c : calls)
    if (c.carried()) out.push_back(c.describe());
  return out;
}

std::vector<std::string> PrRecorder::all() const {
  std::vector<std::string> out;
  for (const PrRecCall& c : calls) out.push_back(c.describe());
  return out;
}

int PrRecorder::hook(int request, void* record) {
  PrRecorder* self = current;
  PrRecCall call;
  call.request = request;
  // prHookCheck takes no arguments, so the request and record are put in these globals before it
  // is called.
  prCurRequest = static_cast<uint16_t>(request);
  prCurRecord = record;
  call.check = prHookCheck();
  if (call.check == 0) {
    // The range test relies on the request numbers from PRQ_TEXT_AT to PRQ_BOX being consecutive;
    // PRQ_TEXT lies outside it and is tested separately.
    const bool placed = request == PRQ_TEXT || (request >= PRQ_TEXT_AT && request <= PRQ_BOX);
    if (placed && self && (self->options & PRREC_FIT)) call.fit = prFitToPage();
    int result = call.fit;
    // A nonzero fit becomes the result and skips this whole block, so no scripted answer is used
    // up and no scripted failure fires.
    if (call.fit == 0) {
      if (request == PRQ_OPEN) prHeadReset();
      if (request == PRQ_PAPER && self && (self->options & PRREC_SET_PAPER) && record)
        result = prSetPaper(static_cast<PaperRec*>(record));
      if (request == PRQ_FONT && self && (self->options & PRREC_KEEP_FONTS) && record && prDesc) {
        prSlotSetFont(static_cast<const PrFont*>(record));
      }
      if (self) {
        for (Answer& a : self->answers_) {
          if (a.request != request || a.times == 0) continue;
          // Replaces only the answer; a paper or font set above stays set.
          result = a.result;
          if (a.times > 0) --a.times;
          break;
        }
        // Raises the flag without changing the result, and does so on every later call of the
        // request until clear().
        if (std::find(self->failAt_.begin(), self->failAt_.end(), request) != self->failAt_.end()) prAbortFlag = 1;
      }
    }
    // Copied after fitting, so the log shows any change prFitToPage made to the record.
    call.record = prRecordBytes(request, record);
    // Runs even when fitting refused the item, and what it returns is what the caller gets and the
    // log keeps.
    call.result = prHookUpdate(result);
  } else {
    // A request refused by the check is still logged, but the state update is not run for it.
    call.record = prRecordBytes(request, record);
    call.result = call.check;
  }
  call.stateAfter = prDesc ? prDesc->pd_state : -1;
  if (self) self->calls.push_back(call);
  return call.result;
}

// ---------------------------------------------------------------------------
// The capture port and records

PrCapturePort::PrCapturePort(int n) : failAt(n) {
  current = this;
  prPutByte = prCapturePut;
}

PrCapturePort::~PrCapturePort() {
  if (current == this) current = nullptr;
  prOutputReset();
}

PrRecordBuf prMakeTextRun(uint16_t x, uint16_t y, uint16_t slot, const std::string& text, bool counted) {
  PrRecordBuf b;
  // The zero fill with one byte to spare supplies the closing NUL: "abc" takes the header plus 4
  // bytes.
  b.bytes.assign(sizeof(PrTextRun) + text.size() + 1, 0);
  PrTextRun* r = b.as<PrTextRun>();
  // A 0 makes readers go by the NUL. A count fits 16 bits, so counted text must stay within 65535
  // bytes.
  r->length = counted ? static_cast<uint16_t>(text.size()) : 0;
  r->x = x;
  r->y = y;
  r->slot = slot;
  std::memcpy(r->text, text.data(), text.size());
  return b;
}

// The length is left at 0, so the text is measured to its NUL and ends early if it contains one.
PrRecordBuf prMakeJustRun(uint16_t x, uint16_t y, uint16_t slot, uint16_t blank, int16_t extra, const std::string& text) {
  PrRecordBuf b;
  b.bytes.assign(sizeof(PrJustRun) + text.size() + 1, 0);
  PrJustRun* r = b.as<PrJustRun>();
  r->x = x;
  r->y = y;
  r->slot = slot;
  r->blank = blank;
  r->extra = extra;
  std::memcpy(r->text, text.data(), text.size());
  return b;
}

// Width comes before height in the arguments, while the record holds height first. Fields not set
// here stay 0.
PrRecordBuf prMakePicture(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const std::string& name) {
  PrRecordBuf b;
  b.bytes.assign(sizeof(PrPictureItem) + name.size() + 1, 0);
  PrPictureItem* p = b.as<PrPictureItem>();
  p->height = height;
  p->width = width;
  p->x = x;
  p->y = y;
  p->one = 1;
  p->keepAspect = 1;
  std::memcpy(p->name, name.data(), name.size());
  return b;
}
