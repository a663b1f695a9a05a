// Fixture of the worksheet-file tests: the worksheet tests' fixture with a
// headless screen, the current worksheet as the module starts it (the default
// name "Untitled", the main window), a scratch data folder, the worksheet
// files wired into the module's calls, password keys from a script, and the
// prompts and notices recorded. Helpers run the file commands with compiled
// parameters and take files apart into their records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "ss_support.h"

struct FileRec;

// One record of a worksheet stream: where it starts, its kind, its length.
struct WsRec {
  size_t at;
  uint16_t kind;
  int len;
};

class WsFileTest : public SsTest {
 public:
  static std::vector<int> notices;       // information messages through the file services
  static std::vector<int> prompts;       // messages of the edit prompts, in order
  static std::vector<std::string> answers;  // edit answers in turn (then editAnswer)
  static std::string readOnlyPath;       // this file opens only for reading

 protected:
  Scratch dir;
  void SetUp() override;
  void TearDown() override;

  // Runs a dispatcher command with compiled parameters.
  int run(int code, std::vector<uint8_t> params);
  // A text parameter.
  static std::vector<uint8_t> text(const std::string& t);
  // Command 71 with a name ("" its own file).
  int save(const std::string& name = "");
  // Command 68 with a name, a mode byte and, when given, a range.
  int load(const std::string& name, int mode = 1, const std::string& range = "");
  // Copies a fixture of tests/ss/data into the data folder.
  void fixture(const std::string& name);
  // The path of a name in the data folder.
  std::string at(const std::string& name) const { return dir / name; }
  // Password keys: '\r' Enter, ' ' the key that puts an error away.
  static void keys(const std::string& typed);
  // Sets the current worksheet's number, text or formula.
  void number(int row, int col, double v);
  void label(int row, int col, const char* t);
  void formula(int row, int col, const char* f);
};

// The number of a number cell, or the number result of a formula cell; -999
// when there is no cell, -998 when it holds neither.
double wsNumberAt(SheetRec* s, int row, int col);

// The number of worksheets open.
int wsOpenSheets();

// The length of the document header of a worksheet file (0 when none).
size_t wsHeaderLength(const std::string& file);
// The record stream after the header, as records (the first one 300 bytes).
std::vector<WsRec> wsRecords(const std::string& file);
