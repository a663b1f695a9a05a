// The local kit engine for a test's lifetime: the kit call table points at
// the SQLite engine with no server settings, and everything is put back
// after, so tests that expect "no kit" keep their answer.
#pragma once

#include "db/storage/dbup.h"
#include "isam/isam.h"

struct LocalKitEngine {
  DbKitCalls kit = dbKit;
  DbKitUp up = fcUp;
  LocalKitEngine() {
    dbKit = isamKitCalls;
    fcUp.settings = [] { return DbKitSettings{0, "", 0, ""}; };
    fcBridgeReset();
  }
  ~LocalKitEngine() {
    fcBridgeReset();
    dbKit = kit;
    fcUp = up;
  }
  LocalKitEngine(const LocalKitEngine&) = delete;
  LocalKitEngine& operator=(const LocalKitEngine&) = delete;
};
