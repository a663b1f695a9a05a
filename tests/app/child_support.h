// The environment of a child that runs the real program headless: its home,
// settings and key script in one scratch folder, no screen file.
#pragma once
#include <string>

// Sets the child's environment; the key script is base/keys.txt.
void appChildEnv(const std::string& base);
