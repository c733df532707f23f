// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;

namespace ambrelle {

class WM;

// The player on the desktop's media controls and media keys: the MPRIS 2
// interfaces of the program (its name, its window) and of its player, on the
// object /org/mpris/MediaPlayer2 of a D-Bus connection.
//
// It lives beside the main window rather than in the player because half of it
// is the program's: Raise and Quit act on the window, and Identity and
// DesktopEntry name the program.
class MprisService : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    static constexpr char16_t ServiceName[] = u"org.mpris.MediaPlayer2.ambrelle";
    static constexpr char16_t ObjectPath[] = u"/org/mpris/MediaPlayer2";

    // The player and the window must outlive the service.
    MprisService(WM& player, QWidget& window, QDBusConnection bus, QObject* parent = nullptr);
    ~MprisService() override;

    // Takes the service name, or one with this process's own suffix when another
    // copy of the program holds it, and exports the object. False where there is
    // no bus, or the bus refuses both.
    bool publish();
    // Empty until published.
    QString serviceName() const { return serviceName_; }

private:
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;

    // Runs what a D-Bus caller asked for; a failure is the caller's error reply.
    void answer(const std::function<void()>& request);
    // Tells a D-Bus caller that the player does not do what it asked.
    void refuse(const QString& why);
    // Tells the bus which properties of an interface now have other values.
    void announce(const QString& interface, const QVariantMap& changed);

    QDBusConnection bus_;
    QString serviceName_;
};

} // namespace ambrelle
