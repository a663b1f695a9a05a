// The compute command (66): adds up the numbers a column block shows, or
// evaluates an expression written in the text, and makes the result the
// keystroke macro of the result key (769), so the user types it where it is
// wanted (Ctrl+R gives that key in the text); the answer shows on the
// message row. The document, the cursor and the block buffers stay as they were.
// What a reader must not get wrong: the expression is document text, so it
// runs in the evaluator's restricted mode (no procedure runs, process starts
// or file writes) and with the document functions read-only; and every
// failure leaves the result key as it was.
#pragma once

enum { WP_KEY_RESULT = 769, WP_MSG_COMPUTE_EMPTY = 2038, WP_MSG_COMPUTE_RESULT = 2950, WP_COMPUTE_EXPR_MAX = 100, WP_COMPUTE_RESULT_MAX = 99 };

void wpCmdCompute();
// Adds up the numbers of the current column block and defines the result key.
void wpComputeSum();
// Evaluates the expression that starts at the cursor and defines the result key.
void wpComputeExpr();
// 1 for a digit, '-', '+', the decimal separator or the thousands separator.
int wpIsNumberChar(int ch);
// Reads one number at *text, moves *text past what it took, and returns it.
double wpParseNumber(const char** text);
// The sum of every number the text holds, as the column block adds them.
double wpComputeAddText(const char* text);
// Installs command 66.
void wpComputeInstall();
