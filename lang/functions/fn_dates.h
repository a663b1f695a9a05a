// Date and time functions of the expression language, and the date-argument
// reader that the text and format functions share with them.
#pragma once

// Takes the function's n date arguments (a date text, a serial number, or
// year, month and day when n is 3) into the date fields of calcDt and merges
// them into one result cell. 1 when the date is usable; otherwise 0 and the
// result cell holds the error (3, 22, 26) or the argument's own error.
int calcArgDate(int n);

// The validity checks as the evaluator's functions use them: 1 when valid;
// otherwise the top value cell becomes error 22 (date) or 23 (time) and the
// result is 0. Callers outside an evaluation read the result only.
int calcValidateDate();
int calcValidateTime();
