// Key and mouse codes that several of the prompts read.
#pragma once

// Internal to each source that includes them: other folders keep names of
// their own for the same codes.
namespace {

enum : int {
  K_ESC = 763,
  MS_PRESS = 0xF200, MS_AGAIN = 0xF208, MS_HELD = 0xF210, MS_MOVED = 0xF21F, MS_RELEASE = 0xF204,
  MS_RELEASE2 = 0xF20C,
};

}  // namespace
