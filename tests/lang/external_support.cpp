// The fixture of the external function tests (see external_support.h).
#include "external_support.h"

#include <cstring>

#include "core/dde.h"
#include "core/find.h"
#include "core/proc.h"
#include "lang/system/callback.h"
#include "lang/system/fn_external.h"
#include "lang/system/fn_system.h"
#include "lang/system/odbc.h"

// Wraps the base fixture: its SetUp runs first and its TearDown last, so the resets here happen
// while the screen is open. The voice settings are saved before the test and copied back after it.
void ExternalTest::SetUp() {
  ExtTest::SetUp();
  std::memcpy(savedVoice, voiceSettings, sizeof savedVoice);
  fnOwnersReset();
  fnModUpcallsReset();
  odbcInterfaceReset();
  ddeClientReset();
  procHooksReset();
}

void ExternalTest::TearDown() {
  calcCallbackFreeAll();
  fileFindCloseAll();
  fnOwnersReset();
  fnModUpcallsReset();
  odbcInterfaceReset();
  std::memcpy(voiceSettings, savedVoice, sizeof savedVoice);
  ExtTest::TearDown();
}
