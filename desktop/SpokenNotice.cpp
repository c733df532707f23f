// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/SpokenNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ambrelle {

namespace {

QAccessibleInterface* NoticeShowingFactory(const QString&, QObject* object)
{
    if (auto* showing = qobject_cast<NoticeShowing*>(object))
        return new QAccessibleWidget(showing, QAccessible::Notification);
    return nullptr;
}

// Between two texts of one notice: a full stop, which a screen reader pauses at.
constexpr QStringView Joint = u". ";

} // namespace

NoticeShowing::NoticeShowing(const QString& text, QWidget* parent) : QWidget(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&NoticeShowingFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    hide();
    setAccessibleName(text);
}

SpokenNotice::SpokenNotice(QWidget* parent) : QObject(parent), parent_(parent) {}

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
    if (!shown_.empty())
        shown_.back()->hide();
    if (shown_.size() == KeptShowings) {
        delete shown_.front();
        shown_.pop_front();
    }
    shown_.push_back(new NoticeShowing(texts.join(Joint), parent_));
    shown_.back()->show();
}

} // namespace ambrelle
