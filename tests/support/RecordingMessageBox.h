// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/MessageBox.h"

#include <QList>
#include <QWidget>

namespace ambrelle::testing {

// Keeps every box the window raises instead of showing it, with whether the
// main window was already visible at that moment.
class RecordingMessageBox final : public MessageBox
{
public:
    struct Shown {
        Message message;
        bool mainWindowVisible;
    };

    void show(const Message& message) override
    {
        shown.append({message, mainWindow && mainWindow->isVisible()});
    }

    QWidget* mainWindow = nullptr;
    QList<Shown> shown;
};

} // namespace ambrelle::testing
