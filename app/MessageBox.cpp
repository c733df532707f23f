// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/MessageBox.h"

#include <QMessageBox>

namespace ambrelle {

namespace {

QMessageBox::Icon ToQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok:
        return QMessageBox::Ok;
    }
    return QMessageBox::Ok;
}

} // namespace

void QtMessageBox::show(const Message& message)
{
    QMessageBox box(ToQt(message.icon), message.title, message.text, ToQt(message.buttons));
    // A failure's description can hold anything, a stream address or a server's
    // words among it: it is shown as it stands, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace ambrelle
