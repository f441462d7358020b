#!/usr/bin/env python3
"""Waits until the main screen shows the progress bar (the update has begun) and then the
success text, looking at its pixels every 20 ms straight through Xlib (ctypes, no extra
package): one small X request per look, so the watch takes next to nothing from the
update it times. The condition is the
window driver's success_shown: the progress bar gone and white text in the status line.
   window_success_watch.py X Y TIMEOUT_SECONDS [--print-time]   (X, Y: the main screen's top left)
With --print-time it prints the moment it saw the success text (seconds since the epoch,
as bash's EPOCHREALTIME gives them): at most one look, 20 ms, after the window showed it."""
import ctypes
import ctypes.util
import sys
import time


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as they are read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage = None  # a macro in Xlib: the image is freed through XFree below
x11.XFree.argtypes = [ctypes.c_void_p]
ZPixmap, AllPlanes = 2, 0xFFFFFFFF
SCREEN_BLUE = (0x64, 0x95, 0xED)

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("window_success_watch: cannot open the display")
root = x11.XDefaultRootWindow(display)
left, top, timeout = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
print_time = sys.argv[4:] == ["--print-time"]


def pixels(x, y, w, h):
    """The rectangle's pixels as (r, g, b) tuples (24-bit TrueColor, 32 bits a pixel)."""
    image = x11.XGetImage(display, root, left + x, top + y, w, h, AllPlanes, ZPixmap)
    if not image:
        return []
    im = image.contents
    raw = ctypes.string_at(im.data, im.bytes_per_line * h)
    x11.XFree(im.data)
    x11.XFree(image)
    out = []
    for row in range(h):
        line = raw[row * im.bytes_per_line: row * im.bytes_per_line + 4 * w]
        out.extend((line[i + 2], line[i + 1], line[i]) for i in range(0, 4 * w, 4))
    return out


def progress_shown():
    return pixels(30, 200, 1, 1) != [SCREEN_BLUE]


def success_shown():
    if progress_shown():
        return False
    white = sum(1 for r, g, b in pixels(168, 144, 320, 32) if r > 230 and g > 230 and b > 230)
    return white > 200


deadline = time.monotonic() + timeout
for what, shown in (("progress bar", progress_shown), ("success text", success_shown)):
    while True:
        looked = time.time()  # the moment of the look, before its pixels are counted
        if shown():
            break
        if time.monotonic() > deadline:
            sys.exit("window_success_watch: no %s after %g s" % (what, timeout))
        time.sleep(0.02)  # seldom enough to leave both cores to the update
if print_time:
    print("%.6f" % looked)
