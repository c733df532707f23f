// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The smallest Qt Widgets window that does what the program's window does while
// a station plays: one label whose text changes each second, as the elapsed
// time does. What it costs is what the toolkit costs, before any player.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLabel label;
    label.resize(480, 320);
    label.show();
    int seconds = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout,
                     [&] { label.setText(QStringLiteral("%1 s").arg(++seconds)); });
    clock.start(1000);
    return application.exec();
}
