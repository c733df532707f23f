// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/DesktopWindow.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace ambrelle {

namespace {

// How long the window manager is given to tell a new window's frame; it answers in a
// few milliseconds, and a window manager that does not answer leaves no frame to centre.
constexpr int FrameAnswerTimeoutMs = 500;

template <typename Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> XcbReply<Reply> Owned(Reply* reply)
{
    return XcbReply<Reply>(reply, &std::free);
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const auto reply = Owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The X11 side of one top-level window: its connection, its id and its root window.
class X11Window
{
public:
    static std::optional<X11Window> Of(QWidget& window)
    {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return std::nullopt;
        xcb_connection_t* connection = x11->connection();
        const auto id = static_cast<xcb_window_t>(window.winId());
        const auto tree =
            Owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
        if (!tree)
            return std::nullopt;
        return X11Window(connection, id, tree->root);
    }

    xcb_atom_t atom(const char* name) const { return Atom(connection_, name); }

    std::vector<uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        const auto reply = Owned(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1024), nullptr));
        if (!reply || reply->type != type || reply->format != 32)
            return {};
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<uint32_t>(values,
                                     values + xcb_get_property_value_length(reply.get()) / 4);
    }

    bool windowManagerSupports(xcb_atom_t hint) const
    {
        for (const uint32_t supported : property(root_, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM))
            if (supported == hint)
                return true;
        return false;
    }

    // A request to the window manager, sent to the root window as the EWMH says.
    void tellWindowManager(xcb_atom_t type, std::initializer_list<uint32_t> data) const
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id_;
        message.type = type;
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    void setAtoms(xcb_atom_t name, const std::vector<uint32_t>& atoms) const
    {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, name, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
        xcb_flush(connection_);
    }

    xcb_window_t id() const { return id_; }

private:
    X11Window(xcb_connection_t* connection, xcb_window_t id, xcb_window_t root)
        : connection_(connection), id_(id), root_(root)
    {
    }

    xcb_connection_t* connection_;
    xcb_window_t id_;
    xcb_window_t root_;
};

// The frame that the window manager will put round a window it has not mapped yet, in
// device-independent pixels; none if it cannot tell.
std::optional<QMargins> AnnouncedFrame(QWidget& window)
{
    const std::optional<X11Window> x11 = X11Window::Of(window);
    if (!x11)
        return std::nullopt;
    const xcb_atom_t request = x11->atom("_NET_REQUEST_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || !x11->windowManagerSupports(request))
        return std::nullopt;
    const xcb_atom_t extents = x11->atom("_NET_FRAME_EXTENTS");
    x11->tellWindowManager(request, {});
    // The answer is a property on the window; Qt's event reader takes the events, so the
    // property itself is looked at until it comes.
    const QDeadlineTimer deadline(FrameAnswerTimeoutMs);
    do {
        const std::vector<uint32_t> frame = x11->property(x11->id(), extents, XCB_ATOM_CARDINAL);
        if (frame.size() == 4) {
            // left, right, top, bottom
            const qreal ratio = window.devicePixelRatioF();
            return QMargins(qRound(frame[0] / ratio), qRound(frame[2] / ratio),
                            qRound(frame[1] / ratio), qRound(frame[3] / ratio));
        }
        QThread::msleep(2);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

// The frame as the platform knows it so far.
QMargins KnownFrame(const QWidget& window)
{
    const QRect client = window.geometry();
    const QRect outer = window.frameGeometry();
    return {client.left() - outer.left(), client.top() - outer.top(),
            outer.right() - client.right(), outer.bottom() - client.bottom()};
}

// Hears the window manager activate one of the program's windows, as a focus or a
// WM_TAKE_FOCUS message; Qt takes either from a window that a modal one blocks and
// hands it on to the modal window.
class ActivationWatch final : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit ActivationWatch(QWidget& window) : QObject(&window), window_(window)
    {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return;
        protocols_ = Atom(x11->connection(), "WM_PROTOCOLS");
        takeFocus_ = Atom(x11->connection(), "WM_TAKE_FOCUS");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto& event = *static_cast<xcb_generic_event_t*>(message);
        noteMapping(event);
        if (activates(event) && window_.isVisible() &&
            (window_.isMinimized() || unmappedByWindowManager_)) {
            // Not in the middle of Qt's reading of events.
            QMetaObject::invokeMethod(
                this, [this] { BringBack(window_); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Qt knows the window is minimized only once it has delivered the state it
    // read, which can be after the activation that came in the same batch of
    // events, as openbox's focus goes to the main window as it minimizes this one.
    // The unmapping itself always comes before that activation.
    void noteMapping(const xcb_generic_event_t& event)
    {
        const auto id = static_cast<xcb_window_t>(window_.internalWinId());
        switch (event.response_type & 0x7f) {
        case XCB_UNMAP_NOTIFY:
            if (reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == id)
                unmappedByWindowManager_ = window_.isVisible();
            break;
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t&>(event).window == id)
                unmappedByWindowManager_ = false;
            break;
        default:
            break;
        }
    }

    bool activates(const xcb_generic_event_t& event) const
    {
        switch (event.response_type & 0x7f) {
        case XCB_FOCUS_IN:
            return true;
        case XCB_CLIENT_MESSAGE: {
            const auto& client = reinterpret_cast<const xcb_client_message_event_t&>(event);
            return client.type == protocols_ && client.format == 32 &&
                   client.data.data32[0] == takeFocus_;
        }
        default:
            return false;
        }
    }

    QWidget& window_;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t takeFocus_ = XCB_ATOM_NONE;
    // Unmapped while the program still shows it: minimized, or on another desktop.
    bool unmappedByWindowManager_ = false;
};

} // namespace

void CentreFrameOnScreen(QWidget& window)
{
    // A Wayland compositor places every window itself; a client cannot.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint centre = screen->availableGeometry().center();
    // With its native window created, the platform knows the frame where it can tell it
    // before the window is shown.
    window.winId();
    const QMargins frame = AnnouncedFrame(window).value_or(KnownFrame(window));
    QRect outer(QPoint(), window.size().grownBy(frame));
    outer.moveCenter(centre);
    window.setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), window.size()));
}

void KeepOutOfTaskbar(QWidget& window)
{
    const std::optional<X11Window> x11 = X11Window::Of(window);
    if (!x11)
        return;
    const xcb_atom_t state = x11->atom("_NET_WM_STATE");
    const xcb_atom_t skipped[] = {x11->atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                  x11->atom("_NET_WM_STATE_SKIP_PAGER")};
    if (!window.isVisible()) {
        // Before mapping, the property is the window's own; Qt merges its states into it.
        std::vector<uint32_t> states = x11->property(x11->id(), state, XCB_ATOM_ATOM);
        for (const xcb_atom_t atom : skipped)
            if (std::find(states.begin(), states.end(), atom) == states.end())
                states.push_back(atom);
        x11->setAtoms(state, states);
        return;
    }
    // Once mapped, the window manager owns the property: 1 adds both states; the source
    // 1 is a normal application.
    x11->tellWindowManager(state, {1, skipped[0], skipped[1], 1});
}

void BringBack(QWidget& window)
{
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

void BringBackOnActivation(QWidget& window)
{
    new ActivationWatch(window);
}

void KeepAboveItsOpener(QWidget& window)
{
    // Qt makes a parentless dialog or tool window transient for the program's group
    // under X11, above all its windows and minimized with none of them.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    window.winId();
    QWindow* const own = window.windowHandle();
    if (!own)
        return;
    const auto opens = [own](const QWindow* candidate) {
        return candidate && candidate != own && candidate->isVisible() &&
               (candidate->type() == Qt::Window || candidate->type() == Qt::Dialog);
    };
    QWindow* opener = QGuiApplication::focusWindow();
    if (!opens(opener)) {
        // A compositor with no keyboard, or a screen reader's action, leaves no window
        // with the focus; the one window shown is the opener then.
        opener = nullptr;
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            if (!opens(candidate))
                continue;
            if (opener)
                return;
            opener = candidate;
        }
    }
    if (opener)
        own->setTransientParent(opener);
}

} // namespace ambrelle
