// What the document writer and the loaders share inside the word processor:
// the abort that unwinds a load or save to its one return point (a positive
// code is shown as a message, -1 ends silently), and the settings block's
// packing. Nothing outside wp/core/doc*.cpp and wp/core/files.cpp uses it.
#pragma once
#include <cstdint>

#include "wp/core/model.h"

struct WpIoAbort {
  int code;
};

enum { WP_GRAPH_DATA = 143 };  // graph data bytes of a graph record

void wpSettingsPack(const WpGenSettings& g, uint8_t* out);    // 62 bytes
void wpSettingsUnpack(WpGenSettings& g, const uint8_t* in);
