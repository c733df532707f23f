// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <deque>
#include <utility>

namespace ambrelle {

// One notice as a screen reader meets it: to AT-SPI a notification that
// appears with the text as its name. Its name never changes, so a reader that
// comes to it late, while it is busy, still reads what it told. Nothing is
// drawn; it has no size.
class NoticeShowing : public QWidget
{
    Q_OBJECT

public:
    NoticeShowing(const QString& text, QWidget* parent);
};

// Says a change to a screen reader without taking the focus, each notice a
// showing of its own beside the others under the parent, which Orca speaks as
// it appears. Orca drops a showing of an object when the same object shows
// again before it got to the first, so one object shown again and again loses
// what it told in between.
class SpokenNotice : public QObject
{
    Q_OBJECT

public:
    // What a text tells of: a later text of the same topic takes its place.
    enum class Topic { State, Title };

    // The latest showings kept for a reader some notices behind.
    static constexpr std::size_t KeptShowings = 8;

    explicit SpokenNotice(QWidget* parent);

    // Texts said within one turn of the event loop come as one notice: a
    // screen reader takes two notices at once for one told twice, and says
    // only the last. It holds the last text of each topic, in the order the
    // topics were said.
    void say(const QString& text, Topic topic = Topic::State);

private:
    void showPending();

    QWidget* parent_;
    QList<std::pair<Topic, QString>> pending_;
    // Owned by the parent, as widgets are; the oldest are let go.
    std::deque<NoticeShowing*> shown_;
};

} // namespace ambrelle
