// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/WebAddressLabel.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QMouseEvent>

namespace ambrelle {

namespace {

// Turns a left click on a text label into a Click signal and offers the same signal to assistive
// technology as the press action of a link. A factory, installed when a label is constructed,
// builds the accessible object for a label on request. The mouse and the action both end in the
// label's Click, but the action gets there through the event loop.
class AccessibleWebAddress : public QAccessibleWidget
{
public:
    explicit AccessibleWebAddress(WebAddressLabel* label)
        : QAccessibleWidget(label, QAccessible::Link)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Queued: the About window is modal, and the screen reader waits for its
    // call to return.
    void doAction(const QString& actionName) override
    {
        // As for the mouse, a modal window over the main window keeps it from input.
        const QWidget* modal = QApplication::activeModalWidget();
        // The label's own window may be the modal one; its action still goes through.
        if (modal && modal != label()->window())
            return;
        if (actionName == pressAction())
            QMetaObject::invokeMethod(
                label(), [label = label()] { emit label->Click(); }, Qt::QueuedConnection);
    }

private:
    WebAddressLabel* label() const { return static_cast<WebAddressLabel*>(widget()); }
};

QAccessibleInterface* WebAddressAccessibleFactory(const QString&, QObject* object)
{
    // Null for other classes leaves their objects to Qt's other factories.
    if (auto* label = qobject_cast<WebAddressLabel*>(object))
        return new AccessibleWebAddress(label);
    return nullptr;
}

} // namespace

WebAddressLabel::WebAddressLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // A static initialiser runs once, so later labels do not install the factory again.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&WebAddressAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void WebAddressLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void WebAddressLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Qt sends the release to the widget that took the press, so letting go outside the rectangle
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

} // namespace ambrelle
