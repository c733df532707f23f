// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ambrelle::testing {

// The desktop's side of a player's media controls, through the command-line
// clients a user has: playerctl reads and drives the player as a desktop applet
// does, gdbus makes the raw calls. Each one runs to its end while this process
// goes on with its events, so the player may be this very process.
class MprisClient
{
public:
    // player: the part of the bus name after "org.mpris.MediaPlayer2."
    explicit MprisClient(
        QString player = QStringLiteral("ambrelle"),
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    QString busName() const;
    QProcessEnvironment environment() const { return environment_; }
    // The players playerctl finds on the bus.
    QStringList players() const;
    // playerctl's answer for this player, e.g. {"status"} or {"metadata", "xesam:title"};
    // empty when it fails.
    QString ask(const QStringList& arguments) const;
    // A playerctl command for this player, e.g. {"play-pause"}; false when it fails.
    bool tell(const QStringList& arguments) const;
    // A method of an interface, called by gdbus; false on an error reply.
    bool call(const QString& method, const QStringList& arguments = {}) const;
    // A property as gdbus prints it, e.g. "<'Playing'>"; empty when it fails.
    QString property(const QString& interface, const QString& name) const;
    bool setProperty(const QString& interface, const QString& name, const QString& value) const;
    // Whether the bus holds a match rule of a process's connection for the signals
    // of an object path, from the statistics that dbus-daemon keeps.
    bool subscribes(qint64 process, const QString& path) const;

private:
    struct Result {
        bool ok = false;
        QString output;
    };
    Result run(const QString& program, const QStringList& arguments) const;
    QStringList gdbus(const QString& method) const;

    QString player_;
    QProcessEnvironment environment_;
};

// Every PropertiesChanged signal the player's object sends, as gdbus monitor
// prints it, one line each.
class PropertiesWatch
{
public:
    explicit PropertiesWatch(const MprisClient& client);
    ~PropertiesWatch();
    PropertiesWatch(const PropertiesWatch&) = delete;
    PropertiesWatch& operator=(const PropertiesWatch&) = delete;

    // Waits until gdbus watches the player's name and the bus sends it the signals.
    bool start(QString* error);
    QStringList changes();
    // Every signal of that name the object sent, e.g.
    // "org.mpris.MediaPlayer2.Player.Seeked", as gdbus prints it.
    QStringList heard(const QString& member);
    void clear();

private:
    const MprisClient& client_;
    QProcess monitor_;
    QByteArray output_;
};

} // namespace ambrelle::testing
