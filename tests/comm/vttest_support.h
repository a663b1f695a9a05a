// vttest's own screens, taken at test time: vttest runs on a pseudo-terminal
// of 80 x 24 as a vt100, one menu is chosen and every "Push <RETURN>" is
// answered with Enter; what it writes is kept screen by screen.
#pragma once

#include <string>
#include <vector>

// True when vttest is on the path.
bool vttestInstalled();

// Runs vttest's menu choice and gives the bytes it wrote: screens[0] its
// start (the identification request it asks, answered as a VT102, and the
// main menu), then one entry for each screen of the menu up to its "Push
// <RETURN>", and last the main menu shown again. False with *why when it
// did not come so far.
bool vttestScreens(int choice, std::vector<std::string>* screens, std::string* why);
