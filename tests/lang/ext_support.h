// Fixture of the extended, system, array and system-variable function tests:
// the expression core as coreFresh leaves it on a headless screen with an
// event queue, the messages the functions show recorded, a scripted key
// source, and every global these functions touch back at its start value.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core_support.h"
#include "fn_call_support.h"

class ExtTest : public ::testing::Test {
 public:
  static std::vector<int> shown;   // message numbers, in order
  static std::string shownText;    // the text and number of the last formatted one
  static long shownNumber;
  static std::vector<int> keys;    // what the module's key source hands out next
  static int module;               // the active module

 protected:
  void SetUp() override;
  void TearDown() override;
};

// Hand-built code: the arguments pushed in order (numbers and texts), then the
// bytes ops, then the end byte.
std::vector<uint8_t> extCode(std::initializer_list<FnArg> args, std::initializer_list<int> ops);
// Makes a global variable hold x or a text.
void extSetGlobal(const char* name, double x);
void extSetGlobal(const char* name, const char* text);
