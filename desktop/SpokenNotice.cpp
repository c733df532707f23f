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

// Between two texts of one notice: a full stop, which a screen reader pauses at.
constexpr QStringView Joint = u". ";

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

void SpokenNotice::say(const QString& text, Topic topic)
{
    if (text.isEmpty())
        return;
    if (pending_.isEmpty())
        QMetaObject::invokeMethod(this, &SpokenNotice::showPending, Qt::QueuedConnection);
    for (auto& [told, words] : pending_) {
        if (told == topic) {
            words = text;
            return;
        }
    }
    pending_.append({topic, text});
}

void SpokenNotice::showPending()
{
    QStringList texts;
    for (const auto& [topic, words] : pending_)
        texts << words;
    pending_.clear();
    // Each showing is a new notification: a screen reader speaks it once.
    hide();
    setAccessibleName(texts.join(Joint));
    show();
}

} // namespace ambrelle
