// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ambrelle {

// Result codes follow the shell's convention: above 32 means the location was handed on
// to a program that opens it, 32 or less is the reason it was not.
inline constexpr qint32 OpenSucceeded = 42;
// The location is empty, or names a file or folder that does not exist.
inline constexpr qint32 OpenFileNotFound = 2;
// Nothing on this desktop opens the location with the verb asked for.
inline constexpr qint32 OpenNoAssociation = 31;

// Asks the desktop to open a location: a web address, a document or a program. The
// About window goes through this seam, so what it asks for can be seen in tests.
class LocationOpener
{
public:
    virtual ~LocationOpener() = default;

    // verb and location are in the system's 8-bit encoding. showCommand says how the
    // opened location's window should be shown, where the desktop supports that.
    virtual qint32 open(const QByteArray& verb, const QByteArray& location, qint32 showCommand) = 0;
};

// Opens locations with the desktop's standard opener, xdg-open, started detached with an
// argument list: nothing in a location is ever read by a shell. The opener is not waited
// for, since some desktops keep it running as long as the program it started.
//
// Result codes:
//   OpenSucceeded      the opener was started for the location;
//   OpenFileNotFound   the location is empty, or has no address scheme (such as https: or
//                      file:) and is not an existing path, or is a file: address whose
//                      path does not exist; the opener would refuse these in the same way;
//   OpenNoAssociation  the verb is not "open", or the opener could not be started.
// The show command is not used: the desktop decides how the opened program's window shows.
class DesktopLocationOpener final : public LocationOpener
{
public:
    explicit DesktopLocationOpener(QString program = QStringLiteral("xdg-open"));

    qint32 open(const QByteArray& verb, const QByteArray& location, qint32 showCommand) override;

private:
    QString program_;
};

} // namespace ambrelle
