// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QWidget>

namespace ambrelle {

// Says a change to a screen reader without taking the focus: to AT-SPI a
// notification that appears with the text as its name, which Orca speaks
// as it appears. Nothing is drawn; the widget has no size.
class SpokenNotice : public QWidget
{
    Q_OBJECT

public:
    explicit SpokenNotice(QWidget* parent);

    // Texts said within one turn of the event loop come as one notice, the
    // last: a screen reader takes two at once for one told twice.
    void say(const QString& text);

private:
    void showPending();

    QString pending_;
};

} // namespace ambrelle
