// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace ambrelle::testing {

// Names every file opened or read under the watched paths, by any process, since
// the last forget(): a watched file by its own path, a file in a watched folder
// as "folder/name", and the folder itself as "folder/".
class AccessWatch
{
public:
    AccessWatch();
    ~AccessWatch();
    AccessWatch(const AccessWatch&) = delete;
    AccessWatch& operator=(const AccessWatch&) = delete;

    // A file or a folder; false when it cannot be watched.
    bool watch(const QString& path);
    QSet<QString> accessed();
    void forget();

private:
    struct Watched {
        QString path;
        bool folder;
    };

    int fd_;
    QHash<int, Watched> watched_;
    QSet<QString> accessed_;
};

} // namespace ambrelle::testing
