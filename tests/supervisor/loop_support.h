// Module overlays for tests that run the supervisor loop through real module
// visits: the smallest overlay a module can be entered with.
#pragma once
#include <string>

// Writes a module overlay with an empty menu table 0 (identified "KVtestword").
void writeModuleOverlay(const std::string& path);
// What a run of the loop leaves: pops every menu table, frees the base table,
// the modules' overlays and the shared overlay.
void loopOverlaysFree();
