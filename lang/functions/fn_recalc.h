// Field recalculation: the text of an expression's value, for word-processor
// fields, the text-editing widgets and database outputs. The output buffer
// holds size + 1 bytes: at most size characters and the terminating zero.
#pragma once

// Compiles and runs the expression and writes its value's text. 1 when it was
// compiled and run, 0 when it did not compile (the output is then empty). An
// evaluation error leaves the output empty and its code in calcLastError.
int recalcFieldExpr(const char* expr, char* out, int size, int precision);

// The text of the evaluator's top value: empty while calcLastError is set;
// precision -1 is the general format (12 significant digits), 0 or more the
// number of decimals.
void recalcResultText(char* out, int size, int precision);
