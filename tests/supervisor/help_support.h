// Fixture of the help tests: the headless screen of the UI tests plus help
// areas built by the resource builder from small inline sources (an
// information file and the overlays of modules 1 and 2), scripted viewer
// keys, and the errors and beeps the viewer gives.
#pragma once
#include <string>
#include <vector>

#include "ui_support.h"

class HelpScreen : public UiScreen {
 public:
  static std::vector<int> keys;     // viewer keys still to hand out (Escape when used up)
  static std::vector<int> helpErrors;
  static int beeps;
  static std::vector<std::string> shown;  // screen dumps taken at each viewer key
  static int viewerKey();
  static std::string dir;           // where the fixture overlays were built

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  // Makes module m (0 main menu) current, with its overlay as the module's.
  void module(int m);
};
