// Connects the supervisor's file chooser and command-menu prompts to the
// one-line edit field: their line edits run in it and their replies land in
// its shared reply buffer. Called once at start, before any prompt.
#pragma once

void filePromptUiInstall();
