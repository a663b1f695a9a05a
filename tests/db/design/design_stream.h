// The designer's command streams for tests: bytes and text parameters laid
// out as the command words compile them, read from cmdCursor, and the error
// messages a step showed. The designer fixtures take it beside ViewTest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../storage/storage_support.h"
#include "db/storage/dbup.h"
#include "lang/commands/cmd.h"

struct DesignStream {
  struct Part {
    bool text;
    std::string s;
    int byte;
  };
  static Part T(const std::string& s) { return {true, s, 0}; }
  static Part B(int b) { return {false, "", b}; }

  std::vector<uint8_t> code;
  // The stream in order, ended, and made the command cursor.
  void stream(const std::vector<Part>& parts) {
    code.clear();
    for (const Part& p : parts) {
      if (p.text) {
        code.push_back(CP_TEXT);
        code.insert(code.end(), p.s.begin(), p.s.end());
        code.push_back(0);
      } else {
        code.push_back(static_cast<uint8_t>(p.byte));
      }
    }
    code.push_back(0);
    cmdCursor = code.data();
  }
  // The numbers of the error messages shown so far.
  static std::vector<int> errors() {
    std::vector<int> out;
    for (const ShownMessage& m : messages())
      if (m.kind == DB_MSG_ERROR) out.push_back(m.number);
    return out;
  }
};
