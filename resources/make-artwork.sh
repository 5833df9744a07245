#!/usr/bin/env bash
# Makes the program's pictures and icons again from their SVG sources.
# Needs rsvg-convert (librsvg2-bin), ImageMagick's convert and the Liberation and DejaVu fonts.
# Usage: resources/make-artwork.sh
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Baseline (not progressive) JPEGs with three colour components and no metadata.
jpeg() {
    rsvg-convert "$1" -o "$work/$2.png"
    convert "$work/$2.png" -background black -alpha remove -alpha off -colorspace sRGB \
        -type TrueColor -strip -interlace none -sampling-factor 4:2:0 -quality 92 \
        -units PixelsPerInch -density 96 "$2"
}
jpeg splash.svg splash.jpg
jpeg logo.svg logo.jpg

mkdir -p icons
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" tevrin-icon.svg -o "$work/icon-$size.png"
    convert "$work/icon-$size.png" -strip "PNG32:icons/tevrin-$size.png"
done

# The program icon: 32x32 and 16x16, 16 colours each (4 bits per pixel). The alpha channel is
# cut to on/off first so the corners become the icon's transparency mask; no dithering, so the
# tile's gradient shows as clean bands rather than noise.
convert "$work/icon-32.png" "$work/icon-16.png" -channel A -threshold 50% +channel \
    -dither None -colors 16 -type PaletteAlpha tevrin.ico
