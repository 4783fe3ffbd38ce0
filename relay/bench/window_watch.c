/* Times a command's effect on screen: starts COMMAND, then waits for a managed window titled
 * TITLE (exactly) and for that window to stop drawing. Prints two figures in milliseconds
 * from the moment before the command started: when the title was there, and when the
 * window's last drawing before a quiet spell ended (the later of the two; a scrollbar's
 * fading is not counted).
 *   window_watch TIMEOUT_MS QUIET_MS TITLE -- COMMAND [ARG...]
 * Exit status 0 when seen, 1 on timeout, 2 on misuse. The command is left running, its
 * output to /dev/null. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Drawing narrower than this is an overlay scrollbar fading in and out, for a second or so
 * after the list scrolled: not the window's content. */
static const int kStrip = 12;

static Display* display;
static Atom clientList, netName, utf8;
static Window watched[4096];
static int watchedCount;

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Every managed window gets its title changes and its drawing reported, once. */
static void watchClients(int damageBase) {
  (void)damageBase;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) != Success || !data)
    return;
  Window* windows = (Window*)data;
  for (unsigned long i = 0; i < count; ++i) {
    int known = 0;
    for (int j = 0; j < watchedCount; ++j) known |= watched[j] == windows[i];
    if (known || watchedCount == 4096) continue;
    watched[watchedCount++] = windows[i];
    XSelectInput(display, windows[i], PropertyChangeMask);
    XDamageCreate(display, windows[i], XDamageReportRawRectangles);
  }
  XFree(data);
}

static int titled(Window window, const char* title) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  int same = 0;
  if (XGetWindowProperty(display, window, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    same = strlen(title) == count && memcmp(title, data, count) == 0;
    XFree(data);
  }
  return same;
}

static int ignoreErrors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0; /* a window that went away between two requests */
}

int main(int argc, char** argv) {
  if (argc < 6 || strcmp(argv[4], "--") != 0) {
    fprintf(stderr, "usage: window_watch TIMEOUT_MS QUIET_MS TITLE -- COMMAND [ARG...]\n");
    return 2;
  }
  const double timeout = atof(argv[1]), quiet = atof(argv[2]);
  const char* title = argv[3];
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "window_watch: no X display\n");
    return 2;
  }
  XSetErrorHandler(ignoreErrors);
  int damageBase, damageError;
  if (!XDamageQueryExtension(display, &damageBase, &damageError)) {
    fprintf(stderr, "window_watch: the X server has no DAMAGE extension\n");
    return 2;
  }
  clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
  netName = XInternAtom(display, "_NET_WM_NAME", False);
  utf8 = XInternAtom(display, "UTF8_STRING", False);
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  watchClients(damageBase);
  for (int i = 0; i < watchedCount; ++i)
    if (titled(watched[i], title)) {
      fprintf(stderr, "window_watch: a window is titled \"%s\" already\n", title);
      return 2;
    }
  XSync(display, False);

  const double start = nowMs();
  pid_t child = fork();
  if (child == 0) {
    /* Its output is not ours: a command left running must not hold our caller's pipe. */
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  Window found = 0;
  double seenAt = 0, lastDrawn = 0;
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      const double at = nowMs();
      if (event.type == PropertyNotify && event.xproperty.window == DefaultRootWindow(display) &&
          event.xproperty.atom == clientList) {
        watchClients(damageBase);
      } else if (event.type == damageBase + XDamageNotify) {
        const XDamageNotifyEvent* drawn = (const XDamageNotifyEvent*)&event;
        if (found && drawn->drawable == found && drawn->area.width >= kStrip && drawn->area.height >= kStrip)
          lastDrawn = at;
      }
      if (!found) {
        for (int i = 0; i < watchedCount && !found; ++i)
          if (titled(watched[i], title)) {
            found = watched[i];
            seenAt = lastDrawn = at;
          }
      }
    }
    const double now = nowMs();
    if (found && now - lastDrawn >= quiet) break;
    if (now - start > timeout) {
      fprintf(stderr, "window_watch: no window titled \"%s\" within %.0f ms\n", title, timeout);
      return 1;
    }
    struct pollfd wait = {ConnectionNumber(display), POLLIN, 0};
    poll(&wait, 1, 5);
  }
  printf("%.1f %.1f\n", seenAt - start, lastDrawn - start);
  return 0;
}
