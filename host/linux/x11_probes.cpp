#include "x11_probes.h"

#include "idle_time.h"

#include <QFile>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <climits>
#include <unistd.h>
#include <vector>

namespace {

// Errors from our own connection (a window that vanished between two requests) are expected and
// ignored; errors on any other connection go to the handler that was there before.
XErrorHandler previousErrorHandler = nullptr;
std::vector<Display*> ownDisplays;

int ignoreOwnErrors(Display* display, XErrorEvent* event)
{
    for (Display* own : ownDisplays)
        if (own == display) return 0;
    return previousErrorHandler ? previousErrorHandler(display, event) : 0;
}

constexpr int kDisplayPollMs = 2000;

} // namespace

struct X11UsageProbes::State {
    host::InputCounterStore* input = nullptr;
    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = -1;
    bool rawInput = false;
    bool screenSaver = false;
    XScreenSaverInfo* saverInfo = nullptr;
    bool dpms = false;
    X11UsageProbes::DpmsReader dpmsReader;
    bool xres = false;
    host::DisplayStateTracker displayTracker;
    QSocketNotifier* notifier = nullptr;
    QTimer* displayPoll = nullptr;

    Atom netActiveWindow = 0;
    Atom netWmPid = 0;
    Atom netWmName = 0;
    Atom utf8String = 0;

    // Input is attributed to a cached process id, refreshed when the active window changes, so an
    // input event costs no property reads.
    bool ewmhActive = false;
    bool focusDirty = true;
    Window cachedWindow = 0;
    uint32_t cachedPid = 0;

    // -- property helpers --------------------------------------------------------------------------
    bool readWindowProperty(Window window, Atom property, Window& out, bool& present)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        present = false;
        if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data)
            != Success)
            return false;
        bool ok = false;
        if (type == XA_WINDOW && format == 32 && count == 1 && data) {
            out = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
            present = ok = true;
        }
        if (data) XFree(data);
        return ok;
    }

    uint32_t pidOf(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        uint32_t pid = 0;
        if (XGetWindowProperty(
                display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && type == XA_CARDINAL && format == 32 && count == 1 && data) {
            const unsigned long value = reinterpret_cast<unsigned long*>(data)[0];
            if (value <= UINT32_MAX) pid = static_cast<uint32_t>(value);
        }
        if (data) XFree(data);
        return pid;
    }

    // The process of the X client that created `window`, from the X-Resource extension: the answer
    // for programs that never set _NET_WM_PID (xeyes, most Xt programs). 0 when it cannot be told.
    uint32_t pidFromXRes(Window window)
    {
        if (!xres || window == 0) return 0;
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        uint32_t pid = 0;
        if (XResQueryClientIds(display, 1, &spec, &count, &ids) == Success && ids) {
            for (long i = 0; i < count && pid == 0; ++i) {
                const pid_t value = XResGetClientPid(&ids[i]);
                if (value > 0) pid = static_cast<uint32_t>(value);
            }
            XResClientIdsDestroy(count, ids);
        }
        return pid;
    }

    // The process owning the foreground `window`, and the window its title is read from.
    uint32_t processOf(Window window, Window& client)
    {
        client = clientWithPid(window);
        if (client) return pidOf(client);
        client = window;
        return pidFromXRes(window);
    }

    // The top-level window (child of the root) that holds `window`.
    Window topLevelOf(Window window)
    {
        Window current = window;
        for (int depth = 0; depth < 64 && current != 0 && current != root; ++depth) {
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root) return current;
            current = parent;
        }
        return 0;
    }

    // The window carrying the owner's process id: `window` itself or, under a window manager's frame,
    // the client inside it.
    Window clientWithPid(Window window, int depth = 0)
    {
        if (window == 0) return 0;
        if (pidOf(window) != 0) return window;
        if (depth >= 3) return 0;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned int i = count; i-- > 0 && found == 0;) found = clientWithPid(children[i], depth + 1);
        if (children) XFree(children);
        return found;
    }

    // The foreground window: the EWMH active window when a window manager publishes one (none while
    // nothing is active: a window that declines focus is never the foreground by the pointer alone,
    // as a window that cannot be activated is not on Windows), else the top-level window holding the
    // input focus (or under the pointer when focus follows it).
    Window foreground()
    {
        Window active = 0;
        bool present = false;
        readWindowProperty(root, netActiveWindow, active, present);
        ewmhActive = present;
        if (present) return active;

        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == PointerRoot) {
            Window rootReturn = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            if (!XQueryPointer(display, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
            return child;
        }
        if (focus == None || focus == root) return 0;
        return topLevelOf(focus);
    }

    void refreshInputProcess()
    {
        const Window window = foreground();
        if (window != cachedWindow || window == 0) {
            cachedWindow = window;
            Window client = 0;
            cachedPid = processOf(window, client);
        }
        // With a window manager the cache stays valid until _NET_ACTIVE_WINDOW changes.
        focusDirty = !ewmhActive;
    }

    QString windowTitle(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QString title;
        if (XGetWindowProperty(
                display, window, netWmName, 0, 4096, False, utf8String, &type, &format, &count, &after, &data)
                == Success
            && type == utf8String && format == 8 && data) {
            title = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        }
        if (data) XFree(data);
        if (!title.isEmpty()) return title;
        XTextProperty text{};
        if (XGetWMName(display, window, &text) && text.value) {
            const auto* bytes = reinterpret_cast<const char*>(text.value);
            const auto size = static_cast<qsizetype>(text.nitems);
            title = text.encoding == XA_STRING ? QString::fromLatin1(bytes, size) : QString::fromUtf8(bytes, size);
        }
        if (text.value) XFree(text.value);
        return title;
    }

    std::optional<DpmsReading> readDpms()
    {
        if (dpmsReader) return dpmsReader();
        if (!dpms) return std::nullopt;
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        if (!DPMSInfo(display, &level, &enabled)) return std::nullopt;
        return DpmsReading{enabled != False, level};
    }

    // Standby and suspend blank the screen as off does: nobody is looking at it.
    bool displayIsOn()
    {
        const std::optional<DpmsReading> reading = readDpms();
        if (!reading || !reading->enabled) return true;
        return reading->level == DPMSModeOn;
    }

    void pollDisplay() { displayTracker.setDisplayOn(displayIsOn(), host::wallClockMs()); }
};

void X11UsageProbes::readQueuedEventsSoon()
{
    // A round trip may have pulled events into Xlib's queue; the socket will not signal those again.
    if (d->display && XEventsQueued(d->display, QueuedAlready) > 0)
        QTimer::singleShot(0, this, &X11UsageProbes::processPendingEvents);
}

X11UsageProbes::X11UsageProbes(host::InputCounterStore& input, const QByteArray& displayName, QObject* parent)
    : QObject(parent),
      d(std::make_unique<State>())
{
    d->input = &input;
    d->displayTracker.begin(host::wallClockMs());
    d->display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!d->display) return;

    if (ownDisplays.empty()) previousErrorHandler = XSetErrorHandler(ignoreOwnErrors);
    ownDisplays.push_back(d->display);

    Display* dpy = d->display;
    d->root = DefaultRootWindow(dpy);
    d->netActiveWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    d->netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    d->netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    d->utf8String = XInternAtom(dpy, "UTF8_STRING", False);

    // Active-window changes arrive as property changes on the root window.
    XSelectInput(dpy, d->root, PropertyChangeMask);

    int event = 0, error = 0;
    if (XQueryExtension(dpy, "XInputExtension", &d->xiOpcode, &event, &error)) {
        int major = 2, minor = 2;
        if (XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawKeyPress);
            XISetMask(bits, XI_RawButtonPress);
            XISetMask(bits, XI_RawMotion);
            // Master devices only: every input is seen once, whichever physical device made it.
            XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
            d->rawInput = XISelectEvents(dpy, d->root, &mask, 1) == Success;
        }
    }

    if (XResQueryExtension(dpy, &event, &error)) {
        int major = 0, minor = 0;
        // Client ids (and with them process ids) came with version 1.2.
        d->xres = XResQueryVersion(dpy, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    }

    if (XScreenSaverQueryExtension(dpy, &event, &error)) {
        d->saverInfo = XScreenSaverAllocInfo();
        d->screenSaver = d->saverInfo != nullptr;
    }
    if (DPMSQueryExtension(dpy, &event, &error) && DPMSCapable(dpy)) {
        d->dpms = true;
        // DPMS sends no notifications: poll it so "changed_at_ms" stays close to the real change.
        d->displayPoll = new QTimer(this);
        connect(d->displayPoll, &QTimer::timeout, this, [this]() {
            d->pollDisplay();
            readQueuedEventsSoon();
        });
        d->displayPoll->start(kDisplayPollMs);
        d->pollDisplay();
    }

    d->refreshInputProcess();
    XFlush(dpy);

    d->notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &X11UsageProbes::processPendingEvents);
    processPendingEvents();
}

X11UsageProbes::~X11UsageProbes()
{
    if (!d->display) return;
    delete d->notifier;
    if (d->saverInfo) XFree(d->saverInfo);
    std::erase(ownDisplays, d->display);
    XCloseDisplay(d->display);
    if (ownDisplays.empty()) XSetErrorHandler(previousErrorHandler);
}

bool X11UsageProbes::isConnected() const
{
    return d->display != nullptr;
}

bool X11UsageProbes::countsInput() const
{
    return d->rawInput;
}

uint32_t X11UsageProbes::inputProcessId() const
{
    return d->cachedPid;
}

void X11UsageProbes::processPendingEvents()
{
    Display* dpy = d->display;
    if (!dpy) return;
    host::InputCounters delta;
    // Input goes to the process that was in the foreground when it was made.
    const auto flush = [&]() {
        if (delta == host::InputCounters{}) return;
        if (delta.mouseMoves > 0) {
            // One pointer query per batch of moves: the batch's distance is measured to where it ended.
            Window rootReturn = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            if (XQueryPointer(dpy, d->root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
                delta.mouseDistancePx = d->input->moveDelta({rx, ry}).mouseDistancePx;
        }
        d->input->recordInput(delta, d->cachedPid);
        delta = {};
    };
    if (d->focusDirty) d->refreshInputProcess();
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == PropertyNotify) {
            if (event.xproperty.window == d->root && event.xproperty.atom == d->netActiveWindow) {
                flush();
                d->refreshInputProcess();
            }
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != d->xiOpcode || !XGetEventData(dpy, cookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        switch (cookie->evtype) {
        case XI_RawKeyPress:
            ++delta.keyPresses;
            break;
        case XI_RawButtonPress:
            // Buttons 4 to 7 are the wheels; left, middle, right and the side buttons are clicks.
            if (raw->detail < 4 || raw->detail > 7) ++delta.mouseClicks;
            break;
        case XI_RawMotion:
            // Smooth scrolling moves scroll axes only; a pointer move has an x or y valuator.
            if (raw->valuators.mask_len > 0 && (raw->valuators.mask[0] & 0x3) != 0) ++delta.mouseMoves;
            break;
        default:
            break;
        }
        XFreeEventData(dpy, cookie);
    }
    flush();
    readQueuedEventsSoon();
}

std::optional<host::ForegroundWindowInfo> X11UsageProbes::foregroundWindow()
{
    if (!d->display) return std::nullopt;
    std::optional<host::ForegroundWindowInfo> info;
    const Window window = d->foreground();
    Window client = 0;
    const uint32_t pid = d->processOf(window, client);
    if (pid != 0) {
        info.emplace();
        info->processId = pid;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        info->executablePath = exe.toStdU16String();
        info->windowTitle = d->windowTitle(client).toStdU16String();
    }
    readQueuedEventsSoon();
    return info;
}

int64_t X11UsageProbes::idleMs()
{
    if (!d->screenSaver) return 0;
    const bool ok = XScreenSaverQueryInfo(d->display, d->root, d->saverInfo);
    readQueuedEventsSoon();
    return ok ? static_cast<int64_t>(d->saverInfo->idle) : 0;
}

void X11UsageProbes::setDpmsReaderForTests(DpmsReader reader)
{
    d->dpmsReader = std::move(reader);
}

host::DisplayStateInfo X11UsageProbes::displayState()
{
    if (d->display) {
        d->pollDisplay();
        readQueuedEventsSoon();
    }
    return d->displayTracker.info();
}
