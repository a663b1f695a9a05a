// The terminal screen fixture of the communications tests.
#include "term_support.h"

#include "comm/ansi.h"
#include "comm/screen.h"
#include "platform/cells.h"
#include "tests/common/headless_screen.h"

// Each step is wrapped because a failed ASSERT inside a called function returns only from that
// function; the wrapper stops the setup too.
void TermScreen::SetUp() {
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, false));
  ASSERT_NO_FATAL_FAILURE(reset());
}

void TermScreen::reset() {
  ASSERT_EQ(cmScrAlloc(scrScreenRows, scrScreenCols, 1, 1, scrScreenCols), 1);
  CmScreen.termColour = 0x07;
  CmScreen.textColour = 0x1E;
  CmScreen.attrFlags = 0;
  CmScreen.insertMode = 0;
  CmSettings.displayOff = 0;
  CmSettings.autoWrap = 1;
  cmTerm = CmTermFlags{};
  cmEmuAnsiReset();
  savedRow = savedCol = 1;
  cmTabsSet(8);
  cmScrRepaint();
}

void TermScreen::TearDown() {
  cmScrFree();
  cmTerm = CmTermFlags{};
  cmRecordTap = nullptr;
  cmPrintUpcallsReset();
  // The copy was taken when the fixture was constructed, before reset() changed the settings.
  CmSettings = saved;
  headlessScreenClose();
}

void TermScreen::write(const std::string& s) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (char c : s) cmScrPutChar(static_cast<uint8_t>(c));
}

void TermScreen::receive(const std::string& s) {
  for (char c : s) cmEmuAnsi(static_cast<uint8_t>(c));
}

void TermScreen::moveTo(int row, int col) {
  CmSettings.curRow = static_cast<int16_t>(row);
  cmCurToColumn(col);
}

std::string TermScreen::buffered(int row) { return CmScreen.rowText[row]; }

std::string TermScreen::shown(int row) { return termShownRow(row); }

std::string termShownRow(int row) {
  std::string s;
  for (int col = 1; col <= scrScreenCols; col++) {
    GioCell cell = 0;
    // Row 2, column 5 becomes {4, 1, 5, 2}: zero-based, the far edges exclusive, so one cell.
    GioCellRect r = {col - 1, row - 1, col, row};
    gioCellsCopyOut(&cell, &r);
    char c = static_cast<char>(cell & 0xFF);
    s += c ? c : ' ';
  }
  // In a blank row the search gives npos, and adding 1 wraps to 0, so the result is empty.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

int TermScreen::shownColour(int row, int col) {
  GioCell cell = 0;
  GioCellRect r = {col - 1, row - 1, col, row};
  gioCellsCopyOut(&cell, &r);
  // Bits 8-11 become the high digit, bits 16-19 the low one: cell 0x0E0141 gives 0x1E.
  return static_cast<int>(((cell >> 8) & 15) << 4 | ((cell >> 16) & 15));
}
