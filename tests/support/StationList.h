// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace ambrelle::testing {

// Writes the station list that the program reads from its folder; false unless
// the whole text was written.
inline bool WriteStationList(const QString& folder, const QByteArray& text)
{
    QFile file(QDir(folder).filePath(QStringLiteral("stations.ini")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace ambrelle::testing
