// A private PostgreSQL for the server kit tests: a throwaway cluster on the
// loopback address at a free port with password log-on, started on first use
// and removed when the test program ends (also when it dies).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include "tests/common/need_tool.h"

struct PgTestServer {
  std::string server;    // "127.0.0.1:<port>"
  std::string user;      // its role, whose default database exists
  std::string password;  // random for each cluster
  std::string missing;   // why no server could be started; empty when up
};

// The cluster of this test program (started on the first call).
const PgTestServer& pgTestServer();
// A loopback port nothing listens on (as far as can be told).
int pgTestFreePort();
// Runs one constant statement as the test role on its database; the first
// column of the first row ("" when none, "?" when it failed).
std::string pgTestQuery(const char* sql);

// Without a server a test is skipped, except under CI, where it fails.
#define PG_TEST_SERVER_OR_SKIP()                                                         \
  do {                                                                                   \
    const PgTestServer& pgNeed = pgTestServer();                                         \
    if (!pgNeed.missing.empty())                                                         \
      KORVE_MISSING("PostgreSQL (package postgresql): " << pgNeed.missing);              \
  } while (0)
