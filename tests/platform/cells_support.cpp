// The headless screen of the cell-layer tests.
#include "cells_fixture.h"

#include "../common/headless_screen.h"

#include <cstdlib>

#include "platform/app.h"
#include "platform/cells.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scr.h"

// The look's callbacks answer from these two maps: a key not in them gives the caller's default,
// or "" for text. TearDown() empties both, so settings do not carry over to the next test.
std::map<std::string, int> cellsTestConfig;
std::map<std::string, std::string> cellsTestText;

namespace {
// The callbacks have no context argument, so open() must set this before it opens the screen.
bool cellsModern;
int cellsConfigInt(const char* key, int dflt) {
  auto it = cellsTestConfig.find(key);
  return it == cellsTestConfig.end() ? dflt : it->second;
}
const char* cellsConfigText(const char* key) {
  auto it = cellsTestText.find(key);
  return it == cellsTestText.end() ? "" : it->second.c_str();
}
const char* cellsCommandLine() { return cellsModern ? "" : "-ob"; }
}  // namespace

void CellsScreen::open(bool modern) {
  cellsModern = modern;
  const HeadlessLook look{cellsConfigInt, cellsConfigText, cellsCommandLine};
  // A fatal failure inside the helper returns only from the helper; the wrapper makes open() stop
  // too.
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(&look, false));
  ASSERT_NE(gioCurrent, nullptr);
  ASSERT_EQ(gioCurrent->ncols, 80);
  ASSERT_EQ(gioCurrent->nrows, 25);
  ASSERT_EQ(gioModernLook, modern ? 1 : 0);
  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0xF0));
  // Zeroed after the clear, so tests count only their own painting.
  gioRunsPainted = 0;
}

void CellsScreen::TearDown() {
  scrResetState();
  gioPaintReset();
  gioDisplayReset();
  gioAppFree();
  gioLaterReset();
  cellsTestConfig.clear();
  cellsTestText.clear();
  // The host goes last, after the layers above it are reset.
  hostShutdown();
}

HostColour CellsScreen::pixel(int x, int y) {
  HostPoint p = {x, y};
  hostClientToScreen(gioCurrent->hwnd, &p);
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  hostFramebuffer(&px, &w, &h);
  // Off-screen points answer a value that no masked pixel can equal.
  if (!px || p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) return 0xFFFFFFFFu;
  return px[p.y * w + p.x] & 0xFFFFFF;
}

// The right and bottom edges are excluded, so adjoining areas share no pixels.
int CellsScreen::count(HostColour c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pixel(x, y) == c;
  return n;
}

std::string CellsScreen::screenText() {
  std::string s(64 * 1024, '\0');
  size_t n = scrScreenText(s.data(), s.size());
  s.resize(n);
  return s;
}

std::string CellsScreen::rowText(int row) {
  char buf[81] = {};
  int n = gioCellsRead(0, row, buf, 80);
  std::string s(buf, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

