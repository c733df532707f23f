// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/OwnTitleBar.h"

#include "desktop/ReadableInk.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <wayland-client.h>

#include <cstring>
#include <memory>

namespace ambrelle {

namespace {

constexpr int Padding = 6;
constexpr int IconSize = 16;

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The compositor's globals, read over a short connection of our own: Qt's own is
// not to be shared, and one round trip tells them all.
bool AdvertisesDecorationManager()
{
    const std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> display(
        wl_display_connect(nullptr), &wl_display_disconnect);
    if (!display)
        return false;
    const std::unique_ptr<wl_registry, decltype(&wl_registry_destroy)> registry(
        wl_display_get_registry(display.get()), &wl_registry_destroy);
    static const wl_registry_listener listener{
        [](void* found, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool*>(found) = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    bool found = false;
    wl_registry_add_listener(registry.get(), &listener, &found);
    wl_display_roundtrip(display.get());
    return found;
}

QColor SchemeInk()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

} // namespace

bool CompositorDrawsTitleBars()
{
    static const bool draws = AdvertisesDecorationManager();
    return draws;
}

void ProvideTitleBar(QWidget& window)
{
    // Qt asks a compositor that offers it to draw the title bar; one that does not
    // gets Qt's own, with minimize and maximize buttons.
    if (!OnWayland() || CompositorDrawsTitleBars())
        return;
    const QList<QWidget*> children = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    auto* bar = new OwnTitleBar(window);
    const int height = bar->sizeHint().height();
    for (QWidget* child : children) {
        if (!child->isWindow())
            child->move(child->pos() + QPoint(0, height));
    }
    const QSize client = window.size();
    window.setFixedSize(client.width(), client.height() + height);
    bar->setGeometry(0, 0, client.width(), height);
    // The title hints would keep Qt from making the window frameless; its type stays.
    window.setWindowFlags((window.windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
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
    window.installEventFilter(this);
}

QSize OwnTitleBar::sizeHint() const
{
    const int height = qMax(IconSize, fontMetrics().height()) + 2 * Padding;
    return {window_.width(), height};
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
    return false;
}

void OwnTitleBar::mousePressEvent(QMouseEvent* event)
{
    event->accept();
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
    painter.fillRect(QRect(0, height() - 1, width(), 1), ground.darker(125));

    const QPixmap icon =
        window_.windowIcon().pixmap(QSize(IconSize, IconSize), devicePixelRatioF());
    painter.drawPixmap(QRect(Padding, (height() - IconSize) / 2, IconSize, IconSize), icon);

    painter.setPen(ReadableInk(SchemeInk(), ground, InkUse::Text));
    painter.drawText(captionRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownCaption());
}

} // namespace ambrelle
