// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace ambrelle::testing {

// A bus of the test's own in the place of the system bus, with python3-dbusmock's
// stand-ins for the system's services on it: logind and NetworkManager. A program
// reaches it through DBUS_SYSTEM_BUS_ADDRESS. Everything stops when the object goes.
class MockSystemBus
{
public:
    MockSystemBus() = default;
    ~MockSystemBus();
    MockSystemBus(const MockSystemBus&) = delete;
    MockSystemBus& operator=(const MockSystemBus&) = delete;

    // Starts the bus and a stand-in for each of the templates ("logind",
    // "networkmanager"), and waits until each owns its name; on failure, says why.
    bool start(const QStringList& templates, QString* error);
    QString address() const { return address_; }
    // The environment with this bus as the system bus.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // logind tells that the machine is about to sleep (true) or has woken (false).
    bool prepareForSleep(bool sleeping) const;
    // The delay locks on sleep that logind's stand-in holds, by who took them.
    QStringList sleepDelays() const;
    // NetworkManager's global state and connectivity: none, or full.
    bool setNetwork(bool online) const;

private:
    struct Answer {
        bool ok = false;
        QString output;
    };
    Answer call(const QString& service, const QString& path, const QString& method,
                const QStringList& arguments) const;
    bool waitForName(const QString& name, int timeoutMs) const;

    QProcess daemon_;
    QString address_;
    std::vector<std::unique_ptr<QProcess>> services_;
};

} // namespace ambrelle::testing
