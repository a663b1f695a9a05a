// The recording printer driver for tests of anything that prints. It is a
// real driver of the driver table: its hook stores the request, runs the
// job-state check, fits text runs, pictures, rules and boxes into the
// printable area, logs what it was sent (the record's bytes as they arrive
// after fitting), answers as scripted, and runs the state update. A capture
// port takes the bytes the send routines put out.
//
//   PrRecorder rec;                  // entered at index 15 ("prrec.pdv") and bound
//   prGenericDesc(); rec.bind();     // any description; bind again after making one
//   ... print ...
//   EXPECT_EQ(rec.carried(), (std::vector<std::string>{"open", "paper 1 4 p", ...}));
//
// One recorder at a time (it is the driver in slot 9); its destructor puts
// the program's own driver table, binding and byte hooks back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "print/base/driver.h"
#include "print/base/hook.h"
#include "print/base/printer.h"

struct Overlay;

// The fixture of the printing tests: the shared overlay open (message texts),
// the paper size table loaded, messages counted and kept as the last text but
// not shown, the job state reset. Its end frees the description and puts the
// job state, the driver table, the binding, the byte hooks, the module hooks,
// the paper tables and the message state back.
class PrintTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Overlay* shared = nullptr;
};

// PrintTest on a headless screen with the program's message boxes and button
// rows, the keys read from a script (keys, typed). Keys come only to a waiting
// read; once the script has run out every read answers Escape and is counted,
// and a dialog that keeps reading long after that ends the test program
// rather than hang. The end checks that the script was read exactly.
class PrintKeysTest : public PrintTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static void keys(std::initializer_list<int> codes);
  static void typed(const char* text);
  static int scriptSource(int wait);
  static std::vector<int> scriptKeys;
  static size_t scriptAt;
  static int scriptOverrun;
  int (*savedSource)(int) = nullptr;
};

// One call of the recording driver.
struct PrRecCall {
  int request = 0;
  std::vector<uint8_t> record;  // the record's bytes after fitting (empty: none)
  int check = 0;   // prHookCheck's answer: not 0, the request was refused
  int fit = 0;     // prFitToPage's answer (requests 2, 7 to 11): not 0, not passed on
  int result = 0;  // what the hook answered
  int16_t stateAfter = 0;  // pd_state after the call (-1 without a description)
  bool carried() const { return check == 0 && fit == 0; }
  // The request and its record as one line, e.g. `text 7 x=150 y=200 slot=0 "abc"`,
  // `rule y0=1 x0=2 y1=3 x1=4 colour=0`, `box ... fill=1 shade=2 depth=0`, `page`,
  // `end page`, `font slot=0 size=120 flags=289`, `paper size=1 bin=4 orient=3`.
  std::string describe() const;
};

// Options of the driver: what it does with requests it carries out.
enum : unsigned {
  PRREC_SET_PAPER = 1,   // request 1 makes the paper the job's (prSetPaper) and answers its result
  PRREC_KEEP_FONTS = 2,  // request 6 copies the font into its slot
  PRREC_FIT = 4,         // requests 2, 7 to 11 go through prFitToPage
  PRREC_DEFAULT = PRREC_SET_PAPER | PRREC_KEEP_FONTS | PRREC_FIT,
};

class PrRecorder {
 public:
  static constexpr int kIndex = 15;
  explicit PrRecorder(int index = kIndex, const char* name = "prrec.pdv", unsigned options = PRREC_DEFAULT);
  ~PrRecorder();
  PrRecorder(const PrRecorder&) = delete;
  PrRecorder& operator=(const PrRecorder&) = delete;

  // Selects the recorder's entry (slot 9, moves, family 1 << index).
  void bind();
  // Scripted answers: every later call of the request answers result (in place
  // of what the driver would answer), or only its next `times` calls.
  void answer(int request, int result, int times = -1);
  // Sets prAbortFlag when the request is carried out (a port failing there).
  void failAt(int request);
  void clear();

  std::vector<PrRecCall> calls;
  unsigned options;
  // The lines of the calls carried out, or of every call.
  std::vector<std::string> carried() const;
  std::vector<std::string> all() const;
  // Head moves the driver was asked for: "down 300", "across 150".
  std::vector<std::string> moves;

  static PrRecorder* current;
  static int hook(int request, void* record);

 private:
  struct Answer {
    int request, result, times;
  };
  std::vector<Answer> answers_;
  std::vector<int> failAt_;
  int index_;
};

// The bytes of a request record as a caller sends it (its size by request:
// text runs and pictures up to their text's end and NUL).
std::vector<uint8_t> prRecordBytes(int request, const void* record);

// A capture port: prPutByte appends to `bytes`; with failAt n the n-th byte
// (1-based) sets prAbortFlag after it is taken, as a failing port does. The
// destructor puts the program's own byte hooks back.
class PrCapturePort {
 public:
  explicit PrCapturePort(int failAt = 0);
  ~PrCapturePort();
  PrCapturePort(const PrCapturePort&) = delete;
  PrCapturePort& operator=(const PrCapturePort&) = delete;
  std::string bytes;
  int failAt;
  static PrCapturePort* current;
};

// Text-run, justified-run and picture records in a buffer of their own size.
struct PrRecordBuf {
  std::vector<unsigned char> bytes;
  template <class T> T* as() { return reinterpret_cast<T*>(bytes.data()); }
};
PrRecordBuf prMakeTextRun(uint16_t x, uint16_t y, uint16_t slot, const std::string& text, bool counted = false);
PrRecordBuf prMakeJustRun(uint16_t x, uint16_t y, uint16_t slot, uint16_t blank, int16_t extra, const std::string& text);
// A fixed-size record (a rule, a box) in such a buffer.
template <class T> PrRecordBuf prMakeRecord(const T& record) {
  PrRecordBuf b;
  b.bytes.resize(sizeof(T));
  std::memcpy(b.bytes.data(), &record, sizeof(T));
  return b;
}
PrRecordBuf prMakePicture(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const std::string& name);
