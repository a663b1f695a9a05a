// Fixture of the menu bar, toolbar and statement tests: the headless display
// as start-up opens it (the language library's command bar above the frame),
// the menu screens' real wiring, images made in memory for the toolbar, and
// the menu messages shown.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "supervisor/menu/mnu.h"

struct GioImage;

class MenuScreen : public ::testing::Test {
 public:
  static std::vector<int> messages;  // menu errors shown, in order
  static std::vector<std::string> imageNames;  // images the toolbar asked for
  // A square image of the size in one colour, with one new reference.
  static GioImage* makeImage(int size, uint32_t rgb);

 protected:
  void SetUp() override;
  void TearDown() override;
  HostWnd frame() const;
  // Runs a key script and returns the codes of the events it produced, up to
  // the Escape the helper adds at its end.
  std::vector<int> runScript(const std::string& steps, const std::string& dir = ".");
};
