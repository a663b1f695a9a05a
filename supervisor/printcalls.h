// The printing services as the modules call them. The printing layer (print/)
// sits above the modules, so they reach its job operations through this table,
// which the printing layer fills when the program starts (prStandInInstall).
// Until then every entry answers as a program without a printer: opens fail,
// output is refused, the summary is empty.
#pragma once
#include <cstdint>

// The loaded printer's summary (prGetInfo), fields in order.
struct PrInfo {
  uint16_t pi_paper;  // default paper size code
  uint16_t pi_bin;    // default bin code
  uint16_t pi_vres;   // dots per inch down
  uint16_t pi_hres;   // dots per inch across
  uint16_t pi_hrule;  // thickness in dots of a horizontal rule
  uint16_t pi_vrule;  // thickness in dots of a vertical rule
  const char* pi_name;
};

struct SuperPrintCalls {
  int (*jobOpen)(const char* dest);      // 0 or the open's result; -1 failed
  int (*jobOpenText)(const char* dest);  // as jobOpen, for plain text
  void (*jobClose)();
  int (*textOut)(const char* text);      // 1 go on; 0 the job failed or was cancelled
  int (*charOut)(int ch);                // as textOut
  int (*getInfo)(PrInfo* info);          // 1 with the summary; 0 (zeroed) without a printer
  int (*portControl)(int op);            // brackets a print operation
};
extern SuperPrintCalls superPrint;
void superPrintReset();
