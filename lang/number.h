// Number helpers of the whole program: comparison with a tolerance, reading
// numbers with the configured decimal separator, rounding to decimals, general
// format. mathParseNumber may change the text for a moment and puts it back.
#pragma once

struct CalcValue;

extern char mathDecimalSep;       // '.' (default) or ','
extern const char* mathParseEnd;  // after the last number read

// Compares the number of the cell with the number of the cell above it.
int mathCompare(const CalcValue* cell);
// The same on two doubles.
int mathCompareNum(double a, double b);
double mathParseNumber(char* text);
double mathRoundDecimals(double x, double n);
char* mathFormatG(double x, char* buffer, int precision);
void mathLocalDecimal(char* text);
// 1 for +inf or a not-a-number pattern, -1 for -inf, else 0.
int mathIsInf(double x);
