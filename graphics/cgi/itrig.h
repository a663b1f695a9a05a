// Integer trigonometry: angles in tenths of a degree (counter-clockwise),
// sines and cosines as integers with 65536 = 1.0, all from one table of the
// sines of whole degrees (item 17 of the resource file) with linear
// interpolation between its entries.
#pragma once

int itrigSin(int angle);
int itrigCos(int angle);
// The angle 0..1800 whose cosine is value.
int itrigAcos(int value);
// The angle 0..3600 of the vector (x, y).
int itrigAtan2(double y, double x);
// Table entry of whole degree d; 65536 from 90 on.
int itrigTableEntry(int d);
// The value r tenths (0..9) of the way from a to b, rounded half away from zero.
int itrigLerp(int a, int b, int r);
// d whole degrees plus the fraction f, in tenths.
int itrigTenths(int d, double f);
// Loads the table from the resource file when it is not loaded yet: 1 when it
// is there. The first use of any function above loads it; without it every
// entry below 90 degrees reads 0.
int itrigTableLoad();
