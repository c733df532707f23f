// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace ambrelle {

enum class MessageIcon { Critical };
enum class MessageButtons { Ok };

struct Message {
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::Critical;
    MessageButtons buttons = MessageButtons::Ok;
};

// A modal message box: show() returns once the user has dismissed it.
class MessageBox
{
public:
    virtual ~MessageBox() = default;
    virtual void show(const Message& message) = 0;
};

// The real one, on QMessageBox; the text is shown as plain text.
class QtMessageBox : public MessageBox
{
public:
    void show(const Message& message) override;
};

} // namespace ambrelle
