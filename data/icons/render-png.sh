#!/usr/bin/env bash
# Renders the fixed-size PNGs of the application icon from its SVG (rsvg-convert, Debian's
# librsvg2-bin). The PNGs are committed, so building needs no SVG renderer; run this again
# after changing the SVG. Desktops that cannot scale SVGs and the window's own icon use them.
set -euo pipefail
cd "$(dirname "$0")/hicolor"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" scalable/apps/corvenmoor.svg -o "${size}x${size}/apps/corvenmoor.png"
done
