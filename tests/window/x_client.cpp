// The window tests' own X client: a window of ours for the window manager to take on, and the
// state of a program's windows, read from the server itself.
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto nudge_interval = 250ms;

// A window can go between finding it and asking about it (a program replacing its window, say):
// the request then fails, and that is no fault of the test's. Xlib's default would end the
// process.
int ignore_error(Display *, XErrorEvent *) { return 0; }

struct connection {
    Display *display;
    explicit connection(const std::string &name) : display(XOpenDisplay(name.c_str())) {
        XSetErrorHandler(ignore_error);
    }
    ~connection() {
        if (display) XCloseDisplay(display);
    }
    connection(const connection &) = delete;
    connection &operator=(const connection &) = delete;
};

// The first 32-bit value of a window's property, when it has one.
bool first_value(Display *d, Window w, Atom property, long &value) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
        Success)
        return false;
    bool found = data && format == 32 && count >= 1;
    if (found) value = reinterpret_cast<long *>(data)[0];
    if (data) XFree(data);
    return found;
}

void collect_windows(Display *d, Window w, Atom pid_atom, Atom state_atom, long pid, std::vector<client_window> &out) {
    long value = 0;
    if (first_value(d, w, pid_atom, value) && value == pid) {
        client_window found;
        found.id = w;
        XWindowAttributes attributes;
        found.viewable = XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
        long state = 0;
        found.managed = first_value(d, w, state_atom, state) && state == NormalState;
        out.push_back(found);
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; i++) collect_windows(d, children[i], pid_atom, state_atom, pid, out);
    if (children) XFree(children);
}

// Changes a property of ours on the root window, which the window manager watches.
void nudge(Display *d) {
    static long count = 0;
    count++;
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_TESK_TEST_NUDGE", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(&count), 1);
    XFlush(d);
}

}  // namespace

void nudge_window_manager(const std::string &display) {
    connection c(display);
    if (c.display) nudge(c.display);
}

std::string wait_until_managing(const std::string &display, std::chrono::milliseconds limit,
                                const std::function<bool()> &manager_running) {
    connection c(display);
    Display *d = c.display;
    if (!d) return "cannot open the display " + display;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask | StructureNotifyMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWEventMask, &attributes);
    XStoreName(d, w, "window manager check");
    const Atom state_atom = XInternAtom(d, "WM_STATE", False);
    XMapWindow(d, w);
    XFlush(d);

    // A map request that reaches openbox while it starts (after it takes the screen, before its
    // event loop runs) is read and then left until its next event comes: minutes, on a quiet
    // display. Stale font caches make that start long enough for a program's window to fall in
    // it. A nudge is such an event.
    auto next_nudge = clock_type::now() + nudge_interval;

    bool reparented = false, mapped = false;
    std::string outcome;
    for (auto deadline = clock_type::now() + limit;;) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == ReparentNotify) reparented = true;
            if (event.type == MapNotify) mapped = true;
        }
        long state = 0;
        if (first_value(d, w, state_atom, state)) break;
        if (!manager_running()) {
            outcome = "the window manager ended before it managed a window";
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0) {
            outcome = "no window manager managed a window of ours within " + std::to_string(limit.count() / 1000) +
                      " s (the window was " + (reparented ? "" : "not ") + "put in a frame and " +
                      (mapped ? "" : "not ") + "mapped)";
            break;
        }
        if (clock_type::now() >= next_nudge) {
            nudge(d);
            next_nudge = clock_type::now() + nudge_interval;
        }
        // Woken by the next event; now and then anyway, to see whether the manager still runs.
        pollfd fd = {ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    XDestroyWindow(d, w);
    XSync(d, False);
    return outcome;
}

std::vector<client_window> windows_of(const std::string &display, pid_t pid, std::string *error) {
    std::vector<client_window> found;
    connection c(display);
    if (!c.display) {
        if (error) *error = "cannot open the display " + display;
        return found;
    }
    collect_windows(c.display, DefaultRootWindow(c.display), XInternAtom(c.display, "_NET_WM_PID", False),
                    XInternAtom(c.display, "WM_STATE", False), pid, found);
    return found;
}

std::string text_property(const std::string &display, unsigned long window, const std::string &property,
                          const std::string &type) {
    connection c(display);
    if (!c.display) return "";
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string value;
    if (XGetWindowProperty(c.display, window, XInternAtom(c.display, property.c_str(), False), 0, 4096, False,
                           AnyPropertyType, &actual, &format, &count, &after, &data) == Success &&
        data) {
        char *name = actual != None ? XGetAtomName(c.display, actual) : nullptr;
        if (format == 8 && name && type == name) value.assign(reinterpret_cast<const char *>(data), count);
        if (name) XFree(name);
        XFree(data);
    }
    return value;
}
