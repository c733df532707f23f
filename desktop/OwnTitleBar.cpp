// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/OwnTitleBar.h"

#include "desktop/ReadableInk.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xdg-decoration-unstable-v1-client-protocol.h>

#include <cstring>
#include <memory>

namespace ambrelle {

namespace {

// Gives a window a title bar of the program's own where a Wayland compositor advertises no
// decoration manager. ProvideTitleBar makes the decision, moves the window's children down and
// makes the window frameless. From then on OwnTitleBar paints icon and caption, repaints when an
// event filter reports a new title or icon, and hands drags to the compositor, while its CloseBox
// closes the window. The bar's height is also the close box's width, and both the caption's space
// and the box's place are worked out from it.
constexpr int Padding = 6;
constexpr int IconSize = 16;

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QColor SchemeInk()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

template <auto Destroy> struct ProxyDestroyer {
    template <typename Proxy> void operator()(Proxy* proxy) const noexcept { Destroy(proxy); }
};
template <typename Proxy, auto Destroy>
using Owned = std::unique_ptr<Proxy, ProxyDestroyer<Destroy>>;

// What the compositor says of one window's title bar, asked on Qt's own connection
// with an event queue of this watch's own: Qt dispatches none of it, and nothing here
// waits. The compositor's globals come while the window is being made; its answer for
// the window comes before the window's first configure, so it is here to be read when
// Qt shows the window. Without the decoration manager, or before its answer, the
// compositor draws no title bar: the protocol's rule.
class DecorationWatch final : public QObject
{
public:
    DecorationWatch(QWidget& window, OwnTitleBar& bar, wl_display* display)
        : QObject(&bar), window_(window), bar_(bar), display_(display),
          queue_(wl_display_create_queue(display))
    {
        // A wrapper puts the registry on this queue from the start, before Qt's
        // reading thread can hand any of its events to Qt's queue.
        const Owned<wl_display, wl_proxy_wrapper_destroy> wrapper(
            static_cast<wl_display*>(wl_proxy_create_wrapper(display)));
        if (!queue_ || !wrapper)
            return;
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper.get()), queue_.get());
        registry_.reset(wl_display_get_registry(wrapper.get()));
        static const wl_registry_listener listener{&DecorationWatch::global,
                                                   [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry_.get(), &listener, this);
        // A window made after another has the manager at once from that one's watch: its
        // own registry's answer may come only after the window is shown.
        for (QWidget* other : QApplication::topLevelWidgets()) {
            for (QObject* child : other->findChildren<QObject*>()) {
                const auto* known = dynamic_cast<const DecorationWatch*>(child);
                if (known && known != this && known->managerName_ != 0 && !manager_)
                    bind(known->managerName_);
            }
        }
        wl_display_flush(display_);
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::Show) {
            // Qt gives the window its xdg_toplevel once the show event is through.
            QMetaObject::invokeMethod(
                this, [this] { windowShown(); }, Qt::QueuedConnection);
        } else if (watched == window_.windowHandle() &&
                   (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest)) {
            // Qt has read a configure of the window, and so this queue has the answer
            // that came before it.
            readAnswer();
        }
        return false;
    }

private:
    void windowShown()
    {
        QWindow* handle = window_.windowHandle();
        if (!registry_ || !handle || !handle->isVisible())
            return;
        if (handle != watchedHandle_) {
            watchedHandle_ = handle;
            handle->installEventFilter(this);
            // Emitted before Qt lets the xdg_toplevel go, which must outlive its
            // decoration object.
            connect(handle, &QWindow::visibleChanged, this, [this](bool visible) {
                if (!visible)
                    forget();
            });
        }
        wl_display_dispatch_queue_pending(display_, queue_.get());
        auto* toplevel = static_cast<xdg_toplevel*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForWindow("xdg_toplevel",
                                                                                handle));
        // Once exposed, the window may have drawn, and a decoration object for a
        // toplevel with a buffer is a protocol error: it keeps its own bar then.
        if (!manager_ || !toplevel || decoration_ || handle->isExposed())
            return;
        decoration_.reset(
            zxdg_decoration_manager_v1_get_toplevel_decoration(manager_.get(), toplevel));
        static const zxdg_toplevel_decoration_v1_listener listener{&DecorationWatch::configure};
        zxdg_toplevel_decoration_v1_add_listener(decoration_.get(), &listener, this);
        // The window was designed with the desktop's own title bar.
        zxdg_toplevel_decoration_v1_set_mode(decoration_.get(),
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
        wl_display_flush(display_);
    }

    void readAnswer()
    {
        if (!registry_)
            return;
        wl_display_dispatch_queue_pending(display_, queue_.get());
        if (decoration_ && answered_)
            bar_.setNeeded(mode_ != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }

    void forget()
    {
        decoration_.reset();
        answered_ = false;
        wl_display_flush(display_);
    }

    void bind(uint32_t name)
    {
        managerName_ = name;
        manager_.reset(static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry_.get(), name, &zxdg_decoration_manager_v1_interface, 1)));
    }

    static void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<DecorationWatch*>(data);
        if (!self->manager_ &&
            std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0)
            self->bind(name);
    }

    static void configure(void* data, zxdg_toplevel_decoration_v1*, uint32_t mode)
    {
        auto* self = static_cast<DecorationWatch*>(data);
        self->mode_ = mode;
        self->answered_ = true;
    }

    QWidget& window_;
    OwnTitleBar& bar_;
    wl_display* display_;
    QWindow* watchedHandle_ = nullptr;
    uint32_t managerName_ = 0;
    // The queue goes last, once nothing on it is left.
    Owned<wl_event_queue, wl_event_queue_destroy> queue_;
    Owned<wl_registry, wl_registry_destroy> registry_;
    Owned<zxdg_decoration_manager_v1, zxdg_decoration_manager_v1_destroy> manager_;
    Owned<zxdg_toplevel_decoration_v1, zxdg_toplevel_decoration_v1_destroy> decoration_;
    uint32_t mode_ = ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
    bool answered_ = false;
};

} // namespace

void ProvideTitleBar(QWidget& window)
{
    if (!OnWayland())
        return;
    auto* bar = new OwnTitleBar(window);
    bar->setNeeded(true);
    // Qt would otherwise ask for the compositor's title bar itself, and draw its own
    // with minimize and maximize buttons where it gets none; the window's type stays.
    window.setWindowFlags((window.windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
    if (QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface()) {
        if (auto* display = static_cast<wl_display*>(
                native->nativeResourceForIntegration(QByteArrayLiteral("wl_display"))))
            new DecorationWatch(window, *bar, display);
    }
}

CloseBox::CloseBox(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("closeBox"));
    setAccessibleName(tr("Close"));
    setAccessibleDescription(tr("Closes the window"));
    // A click closes the window before any focus would matter.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void CloseBox::keyPressEvent(QKeyEvent* event)
{
    // A button takes Space itself; Return presses it too, as it does a dialog's button.
    if (!event->isAutoRepeat() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CloseBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = parentWidget()->palette().color(QPalette::Window);
    const QColor ink = ReadableInk(SchemeInk(), background, InkUse::Graphics);
    if (isDown() || underMouse()) {
        QColor shade = ink;
        shade.setAlphaF(isDown() ? 0.25 : 0.12);
        painter.fillRect(rect(), shade);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1.5));
    const int side = qMin(width(), height()) * 2 / 7;
    const QRectF cross(QPointF(0, 0), QSizeF(side, side));
    const QRectF placed = cross.translated(QRectF(rect()).center() - cross.center());
    painter.drawLine(placed.topLeft(), placed.bottomRight());
    painter.drawLine(placed.topRight(), placed.bottomLeft());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(ink, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

OwnTitleBar::OwnTitleBar(QWidget& window)
    : QWidget(&window), window_(window), closeBox_(new CloseBox(this))
{
    setObjectName(QStringLiteral("titleBar"));
    setFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    setFocusPolicy(Qt::NoFocus);
    connect(closeBox_, &QAbstractButton::clicked, &window, &QWidget::close);
    // Title and icon changes are sent to the window, not to the bar, so the bar has to listen
    // there.
    window.installEventFilter(this);
}

QSize OwnTitleBar::sizeHint() const
{
    // A font 15 high is less than the icon's 16, so the bar is 16 + 12 = 28 high.
    const int height = qMax(IconSize, fontMetrics().height()) + 2 * Padding;
    return {window_.width(), height};
}

void OwnTitleBar::setNeeded(bool needed)
{
    if (needed == needed_)
        return;
    needed_ = needed;
    if (needed)
        placedHeight_ = sizeHint().height();
    const int by = needed ? placedHeight_ : -placedHeight_;
    for (QWidget* child : window_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != this && !child->isWindow())
            child->move(child->pos() + QPoint(0, by));
    }
    const int width = window_.width();
    window_.setFixedSize(width, window_.height() + by);
    setGeometry(0, 0, width, placedHeight_);
    setVisible(needed);
}

QRect OwnTitleBar::captionRect() const
{
    const int left = Padding + IconSize + Padding;
    // The close box is square at the right end, as resizeEvent places it.
    return QRect(left, 0, width() - height() - Padding - left, height());
}

QString OwnTitleBar::shownCaption() const
{
    return fontMetrics().elidedText(window_.windowTitle(), Qt::ElideRight, captionRect().width());
}

QColor OwnTitleBar::background() const
{
    return palette().color(QPalette::Window);
}

bool OwnTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_ &&
        (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowIconChange)) {
        update();
    }
    // Only listens: the window still gets the event.
    return false;
}

void OwnTitleBar::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // The handle is null until the window has a native one, and only that can start a move; the
    // compositor then carries the drag.
    if (event->button() == Qt::LeftButton && window_.windowHandle())
        window_.windowHandle()->startSystemMove();
}

void OwnTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The window has one size: a double-click maximizes nothing.
    event->accept();
}

void OwnTitleBar::resizeEvent(QResizeEvent*)
{
    closeBox_->setGeometry(width() - height(), 0, height(), height());
}

void OwnTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor ground = background();
    painter.fillRect(rect(), ground);
    // One darker row along the bottom edge parts the bar from the window's content, which may have
    // the same colour.
    painter.fillRect(QRect(0, height() - 1, width(), 1), ground.darker(125));

    const QPixmap icon =
        window_.windowIcon().pixmap(QSize(IconSize, IconSize), devicePixelRatioF());
    painter.drawPixmap(QRect(Padding, (height() - IconSize) / 2, IconSize, IconSize), icon);

    painter.setPen(ReadableInk(SchemeInk(), ground, InkUse::Text));
    painter.drawText(captionRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownCaption());
}

} // namespace ambrelle
