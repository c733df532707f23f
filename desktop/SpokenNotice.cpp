// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/SpokenNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ambrelle {

namespace {

// Announces text by hiding a widget, renaming it and showing it again, with the factory giving it
// the notification role. say() only stores the text and queues showPending(), which does the rest
// from the event loop.
QAccessibleInterface* SpokenNoticeFactory(const QString&, QObject* object)
{
    if (auto* notice = qobject_cast<SpokenNotice*>(object))
        return new QAccessibleWidget(notice, QAccessible::Notification);
    return nullptr;
}

} // namespace

SpokenNotice::SpokenNotice(QWidget* parent) : QWidget(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&SpokenNoticeFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    hide();
}

void SpokenNotice::say(const QString& text)
{
    if (text.isEmpty())
        return;
    // An empty pending_ means no call is queued, so this test must precede the assignment. Saying
    // "A" then "B" queues one call, which shows "B".
    if (pending_.isEmpty())
        QMetaObject::invokeMethod(this, &SpokenNotice::showPending, Qt::QueuedConnection);
    pending_ = text;
}

void SpokenNotice::showPending()
{
    // Each showing is a new notification: a screen reader speaks it once.
    hide();
    setAccessibleName(pending_);
    pending_.clear();
    show();
}

} // namespace ambrelle
