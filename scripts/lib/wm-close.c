/* What a window manager does for a desktop's close button, without one:
 *   wm-close atoms      interns WM_PROTOCOLS and WM_DELETE_WINDOW, as a window manager
 *                       does at its start (a program asks for the close request only
 *                       when they exist; start the X server with -noreset so that they
 *                       outlive this client)
 *   wm-close send WID   sends WID the WM_DELETE_WINDOW client message, as a desktop's
 *                       close button does
 * Built by the scripts that drive the window: cc wm-close.c -lX11 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main (int argc, char** argv)
{
    if (argc < 2 || (strcmp (argv[1], "atoms") != 0 && (strcmp (argv[1], "send") != 0 || argc != 3)))
    {
        fprintf (stderr, "usage: wm-close atoms | wm-close send WINDOW_ID\n");
        return 2;
    }
    Display* display = XOpenDisplay (NULL);
    if (display == NULL)
    {
        fprintf (stderr, "wm-close: cannot open the display\n");
        return 1;
    }
    Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    int status = 0;
    if (strcmp (argv[1], "send") == 0)
    {
        char* end = NULL;
        Window window = (Window) strtoul (argv[2], &end, 0);
        if (end == argv[2] || *end != '\0' || window == 0)
        {
            fprintf (stderr, "wm-close: not a window id: %s\n", argv[2]);
            status = 2;
        }
        else
        {
            XEvent event;
            memset (&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) deleteWindow;
            event.xclient.data.l[1] = CurrentTime;
            if (XSendEvent (display, window, False, NoEventMask, &event) == 0)
            {
                fprintf (stderr, "wm-close: the message could not be sent to %s\n", argv[2]);
                status = 1;
            }
        }
    }
    XSync (display, False);
    XCloseDisplay (display);
    return status;
}
