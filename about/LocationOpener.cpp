// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/LocationOpener.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace ambrelle {

namespace {

// A scheme of one letter would be a drive letter elsewhere; here it is just a path.
bool hasAddressScheme(const QUrl& url)
{
    return url.isValid() && url.scheme().size() > 1;
}

} // namespace

DesktopLocationOpener::DesktopLocationOpener(QString program) : program_(std::move(program)) {}

qint32 DesktopLocationOpener::open(const QByteArray& verb, const QByteArray& location,
                                   qint32 /*showCommand*/)
{
    if (verb != "open")
        return OpenNoAssociation;

    const QString text = QString::fromLocal8Bit(location);
    if (text.isEmpty())
        return OpenFileNotFound;

    QString argument = text;
    const QUrl url(text);
    if (hasAddressScheme(url)) {
        if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
            return OpenFileNotFound;
    } else {
        const QFileInfo path(text);
        if (!path.exists())
            return OpenFileNotFound;
        // An absolute path cannot be mistaken for one of the opener's options ("-x").
        argument = path.absoluteFilePath();
    }

    if (!QProcess::startDetached(program_, QStringList{argument}))
        return OpenNoAssociation;
    return OpenSucceeded;
}

} // namespace ambrelle
