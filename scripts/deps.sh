#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# only when one is missing (--test: also what the tests run; --bench: also
# what the benchmarks compare against). Uses sudo when not run as root.
set -euo pipefail
pkgs=(build-essential cmake ninja-build ccache pkg-config
      libsdl2-dev libncurses-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra
      libpng-dev libffi-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev)
# The PostScript base faces' metrics, read when the system printer's font
# widths are generated.
pkgs+=(fonts-urw-base35)
# The word lists, hyphenation patterns and thesaurus the build makes the
# shipped lexicons, hyphenation rules and thesaurus from; without them the
# program starts with no spelling, hyphenation or thesaurus.
pkgs+=(wamerican wfrench wngerman hunspell-en-us hunspell-fr hyphen-en-us mythes-en-us)
# The kit databases' engines.
pkgs+=(libsqlite3-dev libpq-dev)
# The test build builds every benchmark and runs each once, so --test takes
# in the benchmarks' peers too.
if [ "${1:-}" = "--test" ]; then
  pkgs+=(xvfb x11-apps x11-utils xdotool xclip tmux clang lld libclang-rt-14-dev python3-roman netpbm imagemagick
         desktop-file-utils plotutils gnuplot-nox libreoffice-impress poppler-utils libpaper-utils
         hunspell hunspell-de-de hunspell-tools lrzsz python3-xmodem socat hp2xx
         python3-pyphen python3-dbfread dbview datamash sqlite3 postgresql vim-runtime
         python3-dbf libreoffice-calc libreoffice-base-drivers vttest ghostscript openssl vim)
fi
if [ "${1:-}" = "--bench" ] || [ "${1:-}" = "--test" ]; then
  pkgs+=(libcairo2-dev liblua5.4-dev libsqlite3-dev libdb5.3-dev sc par gawk libreoffice-calc ghostscript python3-numpy
         socat lrzsz tmux gnumeric gnuplot-nox texlive-binaries enscript)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
