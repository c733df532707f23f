// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace ambrelle::testing {

// Where things are in the main window's client area, and how its station table
// reads on a screenshot of that area.
struct MainWindowShot {
    static constexpr int ClientWidth = 440;
    static constexpr int ClientHeight = 394;
    static constexpr int TableTop = 298;
    static constexpr int TableWidth = 436;
    static constexpr int RowHeight = 16;

    // The caption is 55 spaces and the product title; xdotool matches extended
    // regular expressions.
    static QString captionPattern() { return QStringLiteral("^ {55}Ambrelle 1\\.0\\.1$"); }
    // The About window and the error reports carry the product title alone.
    static QString productTitlePattern() { return QStringLiteral("^Ambrelle 1\\.0\\.1$"); }
    static QPoint rowPoint(int row) { return {100, TableTop + row * RowHeight + RowHeight / 2}; }
    static QPoint labelPoint() { return {288 + 135 / 2, 264 + 25 / 2}; }
    // The player's play/pause and stop buttons, at the left end of its control bar.
    static QRect playButton() { return {7, 273, 24, 23}; }
    static QRect stopButton() { return {33, 273, 24, 23}; }

    // A row is drawn when its cells cover the line through its middle and text
    // stands out on them; where there is no row the window's own colour shows.
    static bool rowShown(const QImage& client, int row)
    {
        const int y = TableTop + row * RowHeight + RowHeight / 2;
        const int darkest = darkestAlong(client, y);
        const int lightest = lightestAlong(client, y);
        return coveredAlong(client, y) > 0.9 && lightest - darkest > 100;
    }
    static bool rowEmpty(const QImage& client, int row)
    {
        return coveredAlong(client, TableTop + row * RowHeight + RowHeight / 2) == 0;
    }

    // The top line of the table's selected row, drawn in the selection's blue;
    // -1 when no row is.
    static int selectedRowTop(const QImage& client)
    {
        for (int y = TableTop; y < client.height(); ++y) {
            int selected = 0;
            for (int x = Left; x < Right && x < client.width(); ++x) {
                const QRgb pixel = client.pixel(x, y);
                selected += qBlue(pixel) > qRed(pixel) + 80 ? 1 : 0;
            }
            if (selected > (Right - Left) / 2)
                return y;
        }
        return -1;
    }

private:
    static constexpr int Left = 2;
    static constexpr int Right = TableWidth - 6;

    static bool windowColour(QRgb pixel)
    {
        const QColor window(224, 251, 204);
        const QColor c(pixel);
        return qAbs(c.red() - window.red()) + qAbs(c.green() - window.green()) +
                   qAbs(c.blue() - window.blue()) <=
               12;
    }
    static double coveredAlong(const QImage& client, int y)
    {
        if (y >= client.height() || client.width() < Right)
            return -1;
        int covered = 0;
        for (int x = Left; x < Right; ++x)
            covered += windowColour(client.pixel(x, y)) ? 0 : 1;
        return static_cast<double>(covered) / (Right - Left);
    }
    static int darkestAlong(const QImage& client, int y)
    {
        int darkest = 255;
        for (int x = Left; x < Right && y < client.height(); ++x)
            darkest = qMin(darkest, qGray(client.pixel(x, y)));
        return darkest;
    }
    static int lightestAlong(const QImage& client, int y)
    {
        int lightest = 0;
        for (int x = Left; x < Right && y < client.height(); ++x)
            lightest = qMax(lightest, qGray(client.pixel(x, y)));
        return lightest;
    }
};

} // namespace ambrelle::testing
