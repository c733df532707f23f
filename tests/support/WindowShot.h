// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <functional>

namespace ambrelle::testing {

// What the X server shows of a window's client area, in device pixels.
inline QImage WindowShot(QWidget& window)
{
    QCoreApplication::processEvents();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A rectangle of a child widget's own coordinates, in its window's.
inline QRect InWindow(const QWidget& child, const QRect& rect, const QWidget& window)
{
    return QRect(child.mapTo(&window, rect.topLeft()), rect.size());
}

// Grabs the window until shows() holds for the grab, for at most timeoutMs, and
// returns the last grab either way: the checks that follow it tell what is wrong.
inline QImage WindowShotShowing(QWidget& window, const std::function<bool(const QImage&)>& shows,
                                int timeoutMs = 5000)
{
    QImage shot;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            shot = WindowShot(window);
            return shows(shot);
        },
        timeoutMs));
    return shot;
}

} // namespace ambrelle::testing
