// One-letter questions on the message row (askReply and its forms): the
// question shows as a button row with one button per reply letter; a running
// procedure may answer from its stored replies without asking. The result is
// the letter's 1-based position, 0 for Escape, -1 when no letters were given.
#pragma once

struct BtnRow;

extern int askReplyResult;       // result of the last askReply
extern char askStdLetters[32];   // standard reply letters (message 32811 at start)

int askReply(const char* prompt, const char* letters);
int askReplyDefault(const char* prompt);
int askReplyMsgs(int promptMsg, int lettersMsg);
int askMsg(int number);
int askParen(const char* prompt);
int askMsgParen(int number);
BtnRow* askButtonRow(const char* prompt, const char* letters);
BtnRow* askPlainRow(const char* prompt);
// Error 34851: the command code is not recognised.
void msgBadCommand();
