#pragma once

#include "app/MessageBox.h"

#include <QList>
#include <QWidget>

#include <functional>

// Keeps every box the window raises instead of showing it, with whether the
// main window was already visible at that moment.
class RecordingMessageBox : public ambrelle::MessageBox
{
public:
    struct Shown
    {
        ambrelle::Message message;
        bool mainWindowVisible;
    };

    void show(const ambrelle::Message& message) override
    {
        shown.append({message, mainWindow && mainWindow->isVisible()});
    }

    QWidget* mainWindow = nullptr;
    QList<Shown> shown;
};
