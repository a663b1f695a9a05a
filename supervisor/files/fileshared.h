// Key codes that both the file commands and the file chooser read.
#pragma once

// Internal to each source that includes them: other folders keep names of
// their own for the same codes.
namespace {

enum : int { K_ESC = 763, K_F4 = 318, K_F5 = 319, K_F6 = 320, K_F10 = 324 };

}  // namespace
