// The screen's graphics driver: the device slots drawn with the window
// primitives on the current window's drawing area, y flipped so that device
// y grows upward from the bottom pixel row. In the window backend the pictures
// show; headless they stay in the framebuffer; a text terminal shows none.
#pragma once

#include "platform/gd.h"

// The screen's driver table.
extern const GdDriver gioScreenDriver;

// Makes the screen's table the current driver; returns its argument.
int gdSelectScreen(int any);
// The driver's open (gd_open): prepares the device once (the drawing area,
// or the grid while print preview opens) and resets its attributes.
int gioScreenDeviceInit(int ignored);
// A picture is shown on the screen until gdScreenFill(0): in a window the
// drawing area takes the window's whole size (the next open draws at it) and
// a resize of the window comes as the main-window-resized key, on which the
// picture is drawn again. Off, the area is the grid's again; the caller
// repaints the screen.
void gdScreenFill(int on);
// The driver's close (gd_close): back to grid coordinates without a clip.
int gioScreenDeviceClose();
// The clip rectangle in device pixels (turns clipping on), and clipping on (1)
// or off (any other value).
int gioClipRect(int x0, int y0, int x1, int y1);
int gioClipEnable(int flag);
int gioClipIsOn();  // whether the screen driver's clip holds now
// Print preview's outer limit for clip rectangles (device pixels; turns the
// limit on), and the limit on (non-zero) or off.
void gioScreenLimits(int x0, int y0, int x1, int y1);
void gioScreenLimitsOn(int flag);
