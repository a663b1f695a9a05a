// Sideways host bands: before a page of turned text is flushed, the page's
// graphic objects are gathered into host bands (type 7), one over every run
// of objects whose rows overlap or touch, so that the sideways text in each
// run is rendered once into the host's buffer.
#pragma once

// 0 done (or nothing to gather: the page's first object is not sideways
// text); -2 when the job is stopped or cancelled; 7 when a host could not be
// allocated (every object of the page is deleted then).
int prGraphicsMerge();
