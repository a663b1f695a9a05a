#!/bin/sh
# Makes the golden picture of the drawing tests again: runs the picture test
# with KORVE_GOLDEN_WRITE=1, which writes cgi_picture.bmp beside this script,
# then turns it into a PNG four times the size (ImageMagick) to look at
# before the new golden is committed.
# Usage: make_cgi_picture.sh BUILD_DIR [PNG]   (PNG: /tmp/cgi_picture.png)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make_cgi_picture.sh BUILD_DIR [PNG]}
png=${2:-/tmp/cgi_picture.png}
KORVE_GOLDEN_WRITE=1 KORVE_ROOT="$build" KORVE_DISPLAY=headless \
  "$build/tests/test_graphics" --gtest_filter=Picture.EveryPrimitiveMatchesTheGolden
convert "$here/cgi_picture.bmp" -scale 400% "$png"
echo "golden: $here/cgi_picture.bmp; look at $png"
