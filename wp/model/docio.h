// What the document writer and the loaders share inside the word processor:
// the abort that unwinds a load or save to its one return point (a positive
// code is shown as a message, -1 ends silently), and the settings block's
// packing. Only the document files (wp/files/) and the graph frames (wp/layout/graph.cpp) use it.
#pragma once
#include <cstdint>
#include <vector>

#include "wp/model/model.h"

struct WpIoAbort {
  int code;
};

enum { WP_GRAPH_DATA = 143 };  // graph data bytes of a graph record

// The line output the loaders write through: codes collect in a block and
// become the line's last chunk when the block is full or the line ends
// (flush). Codes are put whole, so a 241 or 243 code never crosses a chunk.
// Out of memory throws WpIoAbort with 34826.
struct WpLineOut {
  WpLineNode* line = nullptr;
  std::vector<uint8_t> out;
  void put(const uint8_t* p, int n);
  void put1(int b);
  void putCode(int type, int value);
  void putMark(int sub, const uint8_t* data, int n);  // n at most 255
  // A graph reference (number, line index) first in the line, in a chunk of
  // its own, as the reformatter and the graph code keep it.
  void putGraphRef(const uint8_t* data);
  void flush();
};

void wpSettingsPack(const WpGenSettings& g, uint8_t* out);    // 62 bytes
void wpSettingsUnpack(WpGenSettings& g, const uint8_t* in);
