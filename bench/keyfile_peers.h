// The peers of the key-file benchmark, each in its own translation unit so
// that their headers meet none of ours. Each run inserts keys[10 x order[i]]
// with the value order[i] + 1 (all in one transaction, timed through its
// commit or sync), then looks up every probe; true when every probe was found.
#pragma once
#include <vector>

bool peerSqliteAvailable();
bool peerSqliteRun(const char* path, const char* keys, const std::vector<int>& order, const std::vector<int>& probes,
                   double* insertSec, double* lookupSec);
bool peerBdbAvailable();
bool peerBdbRun(const char* path, const char* keys, const std::vector<int>& order, const std::vector<int>& probes,
                double* insertSec, double* lookupSec);
