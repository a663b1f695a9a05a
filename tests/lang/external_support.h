// Fixture of the tests of the functions served outside the evaluator: the
// extended-function fixture, with the owners' table, the connectivity
// interface, the voice settings and the callback list put back around each test.
#pragma once
#include <cstdint>

#include "ext_support.h"
#include "supervisor/speech/voice.h"

class ExternalTest : public ExtTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  int32_t savedVoice[VOICE_SETTINGS];
};
