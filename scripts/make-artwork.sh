#!/usr/bin/env bash
# Draws the pictures of the updater's window into resources/: the screen's logo, the
# BROWSE and UPDATE button faces, the warning dialog's background and OK button faces,
# and the application icon. The build embeds the committed PNG files and never runs
# this script; run it again after changing a picture here and commit what it writes.
#
# Needs ImageMagick and the DejaVu fonts (Debian: imagemagick, fonts-dejavu-core). Every
# shape is drawn at four times its final size or more and scaled down, which gives smooth
# edges; the files carry no time stamps, so a run with unchanged drawing and unchanged
# tools writes the same bytes again.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources

if command -v magick >/dev/null 2>&1; then im=(magick); else im=(convert); fi
command -v "${im[0]}" >/dev/null 2>&1 || { echo "make-artwork: ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; }
fonts=/usr/share/fonts/truetype/dejavu
bold=$fonts/DejaVuSans-Bold.ttf
book=$fonts/DejaVuSans.ttf
for f in "$bold" "$book"; do
  [ -f "$f" ] || { echo "make-artwork: font $f is missing (apt-get install fonts-dejavu-core)" >&2; exit 1; }
done

SS=4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# ---- geometry: polygons as "x,y x,y ..." in pixels ----------------------------------

# hexagon CX CY R CORNER: a pointy-topped regular hexagon of circumradius R whose corners
# are rounded with radius CORNER.
hexagon() {
  awk -v cx="$1" -v cy="$2" -v R="$3" -v r="$4" 'BEGIN {
    pi = atan2(0, -1); d = R - r / sin(pi / 3)
    for (i = 0; i < 6; i++) {
      a = (-90 + 60 * i) * pi / 180
      for (s = -30; s <= 30; s += 3) {
        p = a + s * pi / 180
        printf "%.2f,%.2f ", cx + d * cos(a) + r * cos(p), cy + d * sin(a) + r * sin(p)
      }
    }
  }'
}

# arrow CX CY RMID THICK FROM TO: a circular band around CX,CY from angle FROM to
# angle TO (degrees, clockwise on screen) ending in an arrowhead that points onwards.
arrow() {
  awk -v cx="$1" -v cy="$2" -v rm="$3" -v t="$4" -v a0="$5" -v a1="$6" '
    function pt(rad, deg) { printf "%.2f,%.2f ", cx + rad * cos(deg * k), cy + rad * sin(deg * k) }
    BEGIN {
      k = atan2(0, -1) / 180; ro = rm + t / 2; ri = rm - t / 2; w = t * 1.12
      tip = a1 + (t * 1.55 / rm) / k
      # a round cap at FROM: half a circle from the inner edge round to the outer edge
      ux = cos(a0 * k); uy = sin(a0 * k)
      for (s = 0; s <= 180; s += 10) {
        c = cos(s * k); n = sin(s * k)
        printf "%.2f,%.2f ", cx + rm * ux + t / 2 * (-c * ux + n * uy), cy + rm * uy + t / 2 * (-c * uy - n * ux)
      }
      for (a = a0; a < a1; a += 2) pt(ro, a)
      pt(ro, a1); pt(rm + w, a1); pt(rm, tip); pt(rm - w, a1); pt(ri, a1)
      for (a = a1; a > a0; a -= 2) pt(ri, a)
      pt(ri, a0)
    }'
}

# ---- painting helpers -----------------------------------------------------------------

# mask OUT W H SHAPE...: white shapes on black; a SHAPE is an ImageMagick draw primitive
# such as "polygon 1,2 3,4 5,6" or "roundrectangle 0,0 9,9 3,3".
mask() {
  local o=$1 w=$2 h=$3; shift 3
  local args=() p
  for p in "$@"; do args+=(-draw "$p"); done
  "${im[@]}" -size "${w}x${h}" xc:black -fill white -stroke none "${args[@]}" "$o"
}

# fillmask OUT MASK FILL [ALPHA]: paints FILL (a picture of MASK's size, or an ImageMagick
# canvas such as "xc:#c") through MASK, with MASK's opacity scaled by ALPHA.
fillmask() {
  local o=$1 m=$2 fill=$3 a=${4:-1}
  local size; size=$("${im[@]}" "$m" -format '%wx%h' info:)
  "${im[@]}" -size "$size" "$fill" \( "$m" -evaluate multiply "$a" \) \
    -alpha off -compose CopyOpacity -composite "$o"
}

# hgradient OUT W H LEFT RIGHT: a W x H canvas with a left-to-right gradient.
hgradient() {
  "${im[@]}" -size "${3}x${2}" "gradient:$4-$5" -rotate -90 "$1"
}

# vgradient OUT W H TOP BOTTOM C0 C1: a W x H canvas that is C0 down to row TOP, C1 from
# row BOTTOM on, and a top-to-bottom gradient between them.
vgradient() {
  "${im[@]}" -size "${2}x${3}" "xc:$7" -fill "$6" -draw "rectangle 0,0 $2,$4" \
    \( -size "${2}x$(($5 - $4))" "gradient:$6-$7" \) -geometry "+0+$4" -composite "$1"
}

# shadow OUT MASK SIGMA DX DY COLOUR ALPHA: a soft shadow of MASK.
shadow() {
  local o=$1 m=$2 sigma=$3 dx=$4 dy=$5 colour=$6 a=$7
  "${im[@]}" "$m" -background black -page "+${dx}+${dy}" -flatten -blur "0x$sigma" "$work/shadow-mask.miff"
  fillmask "$o" "$work/shadow-mask.miff" "xc:$colour" "$a"
}

# topedge OUT MASK D: the band of MASK that is at most D pixels below its upper edge.
topedge() {
  "${im[@]}" "$2" \( "$2" "$2" -roll "+0+${3%.*}" -compose Difference -composite \) \
    -compose Multiply -composite "$1"
}

# inshade OUT MASK D SIGMA: the inside of MASK darkened from its upper edge, as from a
# light below: MASK less MASK moved down by D and blurred by SIGMA.
inshade() {
  "${im[@]}" "$2" \( "$2" -roll "+0+$3" -blur "0x$4" -negate \) -compose Multiply -composite "$1"
}

# layers OUT W H LAYER...: LAYERs stacked over a transparent canvas.
layers() {
  local o=$1 w=$2 h=$3; shift 3
  "${im[@]}" -size "${w}x${h}" xc:none "$@" -background none -compose Over -flatten "$o"
}

# png OUT IN W H: scales the supersampled IN to W x H (exactly, also when that changes its
# proportions) and writes an 8-bit RGBA PNG without time stamps.
pngout=(-depth 8 -strip -define png:color-type=6 -define 'png:exclude-chunks=date,time')
png() {
  "${im[@]}" "$2" -filter Lanczos -resize "${3}x${4}!" "${pngout[@]}" "$1"
}

# ---- the emblem: a hexagon with a circular arrow --------------------------------------

# emblem OUT W H CX CY R RIM_TOP RIM_BOTTOM FACE_TOP FACE_BOTTOM SHADOW: the emblem on a
# transparent W x H canvas, hexagon of circumradius R centred at CX,CY: a bevelled rim
# round a face, each with its own top-to-bottom gradient, and a white circular arrow.
emblem() {
  local o=$1 w=$2 h=$3 cx=$4 cy=$5 R=$6 rim0=$7 rim1=$8 face0=$9 face1=${10} shade=${11}
  local e="$work/emblem" top=$(($5 - $6)) bottom=$(($5 + $6))
  f() { awk -v R="$R" -v m="$1" 'BEGIN { printf "%.2f", R * m }'; }

  mask "$e-outer.miff" "$w" "$h" "polygon $(hexagon "$cx" "$cy" "$R" "$(f 0.16)")"
  mask "$e-face.miff" "$w" "$h" "polygon $(hexagon "$cx" "$cy" "$(f 0.89)" "$(f 0.12)")"
  mask "$e-arrow.miff" "$w" "$h" "polygon $(arrow "$cx" "$cy" "$(f 0.47)" "$(f 0.17)" -35 245)"

  shadow "$e-l1.miff" "$e-outer.miff" "$(f 0.05)" 0 "$(f 0.05)" "$shade" 0.55
  # the rim, a bevel lit from above, and the face; their gradients span the hexagon only
  vgradient "$e-rim.miff" "$w" "$h" "$top" "$bottom" "$rim0" "$rim1"
  fillmask "$e-l2.miff" "$e-outer.miff" "$e-rim.miff"
  vgradient "$e-fill.miff" "$w" "$h" "$top" "$bottom" "$face0" "$face1"
  fillmask "$e-l3.miff" "$e-face.miff" "$e-fill.miff"
  topedge "$e-edge.miff" "$e-face.miff" "$(f 0.025)"
  fillmask "$e-l3b.miff" "$e-edge.miff" xc:white 0.7
  shadow "$e-l4.miff" "$e-arrow.miff" "$(f 0.035)" 0 "$(f 0.03)" "$shade" 0.45
  fillmask "$e-l5.miff" "$e-arrow.miff" "gradient:#ffffff-#eef5ff"
  layers "$o" "$w" "$h" "$e-l1.miff" "$e-l2.miff" "$e-l3.miff" "$e-l3b.miff" "$e-l4.miff" "$e-l5.miff"
}

# ---- buttons ----------------------------------------------------------------------------

# button OUT CAPTION STATE TOP BOTTOM BORDER TEXT TEXT_SHADOW: a 111 x 52 rounded button.
# STATE "up" casts a shadow and has a glossy top; "down" sits one pixel lower, without
# shadow, darkened along its upper inner edge as if pressed in.
button() {
  local o=$1 caption=$2 state=$3 c0=$4 c1=$5 border=$6 text=$7 tshade=$8
  local W=111 H=52 b="$work/button"
  local w=$((W * SS)) h=$((H * SS)) dy=0 shadows=()
  [ "$state" = down ] && dy=$SS
  local x0=$((3 * SS)) x1=$((108 * SS - 1)) y0=$((2 * SS + dy)) y1=$((46 * SS - 1 + dy)) r=$((10 * SS))
  mask "$b-body.miff" "$w" "$h" "roundrectangle $x0,$y0 $x1,$y1 $r,$r"
  mask "$b-inner.miff" "$w" "$h" \
    "roundrectangle $((x0 + SS)),$((y0 + SS)) $((x1 - SS)),$((y1 - SS)) $((r - SS)),$((r - SS))"
  if [ "$state" = up ]; then
    shadow "$b-shadow.miff" "$b-body.miff" $((SS * 3 / 2)) 0 $((2 * SS)) '#0b2a66' 0.5
    shadows=("$b-shadow.miff")
  fi
  fillmask "$b-border.miff" "$b-body.miff" "xc:$border"
  vgradient "$b-fill.miff" "$w" "$h" "$y0" "$y1" "$c0" "$c1"
  fillmask "$b-face.miff" "$b-inner.miff" "$b-fill.miff"
  if [ "$state" = up ]; then
    # gloss over the upper half, strongest at the top, and a light top edge
    vgradient "$b-glossfill.miff" "$w" "$h" "$y0" $(((y0 + y1) / 2)) gray40 black
    "${im[@]}" "$b-inner.miff" "$b-glossfill.miff" -compose Multiply -composite "$b-glossmask.miff"
    fillmask "$b-gloss.miff" "$b-glossmask.miff" xc:white
    topedge "$b-edge.miff" "$b-inner.miff" $((SS * 3 / 2))
    fillmask "$b-light.miff" "$b-edge.miff" xc:white 0.55
  else
    inshade "$b-inmask.miff" "$b-inner.miff" $((3 * SS)) $((2 * SS))
    fillmask "$b-gloss.miff" "$b-inmask.miff" 'xc:#0b2a66' 0.55
    "${im[@]}" -size "${w}x${h}" xc:none "$b-light.miff"
  fi
  layers "$b-all.miff" "$w" "$h" "${shadows[@]}" "$b-border.miff" "$b-face.miff" "$b-gloss.miff" "$b-light.miff"
  png "$b-small.png" "$b-all.miff" "$W" "$H"
  # the caption is set at the final size, where the font renderer keeps it crisp
  local ty=$((-2 + dy / SS))
  "${im[@]}" "$b-small.png" -gravity center -font "$bold" -pointsize 17 -kerning 1 \
    -fill "$tshade" -annotate "+0+$((ty + 1))" "$caption" \
    -fill "$text" -annotate "+0+$ty" "$caption" "${pngout[@]}" "$o"
}

# ---- the warning dialog's background ----------------------------------------------------

# The program draws this 571 x 283 picture stretched to the 410 x 218 dialog, so it is
# designed at 410 x 218 (times SS) and stretched the other way: on screen the hexagon is
# regular and the lettering keeps its shape. A one-line white message sits over rows
# 104..128 and the OK button over rows 152..192; that area holds only the gradient.
dialog_background() {
  local o=$1 W=410 H=218 d="$work/dialog"
  local w=$((W * SS)) h=$((H * SS))
  hgradient "$d-gradient.miff" "$w" "$h" '#3fb8de' '#4a80dc'
  # deeper towards the bottom, where the white message stands
  vgradient "$d-shade.miff" "$w" "$h" $((40 * SS)) "$h" white '#d2d2dc'
  "${im[@]}" "$d-gradient.miff" "$d-shade.miff" -compose Multiply -composite "$d-base.miff"
  # a large faint hexagon in the top right corner
  mask "$d-mark.miff" "$w" "$h" "polygon $(hexagon $((372 * SS)) $((12 * SS)) $((86 * SS)) $((12 * SS)))"
  vgradient "$d-fade.miff" "$w" "$h" 0 $((96 * SS)) gray8 black
  "${im[@]}" "$d-mark.miff" "$d-fade.miff" -compose Multiply -composite "$d-mark.miff"
  fillmask "$d-watermark.miff" "$d-mark.miff" xc:white
  emblem "$d-emblem.miff" "$w" "$h" $((40 * SS)) $((38 * SS)) $((23 * SS)) \
    '#bfe0ff' '#163f96' '#5aa2f5' '#2358c8' '#0b2a66'
  # the wordmark and the product name, with a soft shadow
  "${im[@]}" -size "${w}x${h}" xc:none -font "$bold" -pointsize $((27 * SS)) -kerning $((4 * SS)) \
    -fill white -annotate "+$((74 * SS))+$((41 * SS))" CORVANE \
    -font "$book" -pointsize $((13 * SS)) -kerning $((SS * 3 / 2)) \
    -annotate "+$((76 * SS))+$((60 * SS))" "firmware updater" "$d-words.miff"
  "${im[@]}" "$d-words.miff" -alpha extract "$d-words-mask.miff"
  shadow "$d-words-shadow.miff" "$d-words-mask.miff" $((SS * 3 / 2)) 0 "$SS" '#0b2a66' 0.35
  layers "$d-all.miff" "$w" "$h" "$d-base.miff" "$d-watermark.miff" "$d-emblem.miff" "$d-words-shadow.miff" "$d-words.miff"
  png "$o" "$d-all.miff" 571 283
}

# ---- the pictures ---------------------------------------------------------------------

# The logo: the program draws this 395 x 444 picture stretched into 100 x 97 on the
# cornflower-blue screen, so it is designed at 100 x 97 (times 16: hexagon centred at
# 50,46.75 with circumradius 44.25) and stretched here to the picture's proportions.
pale=('#f4faff' '#5a8ad6' '#d2e8ff' '#8db8ef')
emblem "$work/logo.miff" 1600 1552 800 748 708 "${pale[@]}" '#0d2a66'
png "$out/logo.png" "$work/logo.miff" 395 444

# The application icon, square and unstretched; its rim is a little deeper than the
# logo's so that the hexagon keeps its edge on a light desktop too.
emblem "$work/icon.miff" $((256 * SS)) $((256 * SS)) $((128 * SS)) $((122 * SS)) $((117 * SS)) \
  '#b9d6f6' '#4675c6' "${pale[2]}" "${pale[3]}" '#0d2a66'
png "$out/icon.png" "$work/icon.miff" 256 256

blue_up=('#8fcfff' '#3f90e6' '#2a68c0' white '#123f8a99')
blue_down=('#3f8ce0' '#5ba9f2' '#2358ad' '#eef6ff' '#12397a80')
button "$out/update_normal.png" UPDATE up "${blue_up[@]}"
button "$out/update_pressed.png" UPDATE down "${blue_down[@]}"
button "$out/browse_normal.png" BROWSE up "${blue_up[@]}"
button "$out/browse_pressed.png" BROWSE down "${blue_down[@]}"
button "$out/ok_normal.png" OK up "${blue_up[@]}"
button "$out/ok_pressed.png" OK down '#a4a8ae' '#8c9097' '#6d7178' '#e2e4e7' '#464a5080'

dialog_background "$out/dialog_background.png"
