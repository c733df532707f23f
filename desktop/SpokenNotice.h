// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <utility>

namespace ambrelle {

// Says a change to a screen reader without taking the focus: to AT-SPI a
// notification that appears with the text as its name, which Orca speaks
// as it appears. Nothing is drawn; the widget has no size.
class SpokenNotice : public QWidget
{
    Q_OBJECT

public:
    // What a text tells of: a later text of the same topic takes its place.
    enum class Topic { State, Title };

    explicit SpokenNotice(QWidget* parent);

    // Texts said within one turn of the event loop come as one notice: a
    // screen reader takes two notices at once for one told twice, and says
    // only the last. It holds the last text of each topic, in the order the
    // topics were said.
    void say(const QString& text, Topic topic = Topic::State);

private:
    void showPending();

    QList<std::pair<Topic, QString>> pending_;
};

} // namespace ambrelle
