// Sending a range to the communications module, and reading cells aloud.
#pragma once

enum : int {
  SD_MSG_BAD_PICTURE = 2048,   // the picture's name cannot be a file name
  SD_MSG_NO_PICTURE = 2049,    // the picture file is not there
  SD_MSG_UNTITLED_STEM = 1111, // the file stem of a worksheet without a name
};

// Command 22: mode byte; the picture name when the mode asks for a picture;
// the range when one is needed; a flag byte and, when it is not 0, the
// subject. Leaves the request in superSendRequest (supervisor/handover.h):
// nonzero when it was prepared.
int ssSendCommand();

// The worksheet's speech routine: reads a range parameter and speaks its
// cells row by row until speaking is refused. 1, or 0 for a bad range.
int ssSpeakRange();
// How a cell's text is spoken (ttsSpeak; tests replace it).
extern int (*ssSpeakText)(int kind, const char* text);
extern void (*ssSpeakCue)(int n);
