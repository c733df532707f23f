// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/MockSystemBus.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/EndWithThisProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace ambrelle::testing {

namespace {

// Runs a message bus of its own with python3-dbusmock services on it, and drives them through the
// gdbus command-line tool. start() brings up the bus daemon first, since its address goes into
// each service's environment and each gdbus call, then the services one by one, waiting for each
// bus name. The later methods turn a test's wish into D-Bus calls that raise a signal, read state
// or change it, and need the matching service to be up.
struct Stand {
    const char* templateName;
    const char* busName;
    const char* path;
};

constexpr Stand Stands[] = {
    {"logind", "org.freedesktop.login1", "/org/freedesktop/login1"},
    {"networkmanager", "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager"},
};

// Gives null for a name outside the table. start() reports that; the other callers pass names the
// table holds and use the result directly.
const Stand* StandFor(const QString& templateName)
{
    for (const Stand& stand : Stands)
        if (templateName == QLatin1String(stand.templateName))
            return &stand;
    return nullptr;
}

// Debian's python3 carries python3-dbusmock; another python first on PATH may not.
QString Python()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo::exists(system) ? system : QStringLiteral("python3");
}

// How long the bus and its stand-ins are given to end before they are killed.
constexpr int EndGraceMs = 3000;

// NetworkManager's NMState and NMConnectivityState.
constexpr int StateDisconnected = 20;
constexpr int StateConnectedGlobal = 70;
constexpr int ConnectivityNone = 1;
constexpr int ConnectivityFull = 4;

} // namespace

MockSystemBus::~MockSystemBus()
{
    // The services end before the daemon they are connected to.
    for (auto& service : services_)
        EndChild(*service, EndGraceMs);
    EndChild(daemon_, EndGraceMs);
}

bool MockSystemBus::start(const QStringList& templates, QString* error)
{
    EndWithThisProcess(daemon_);
    if (!StartBusDaemon(daemon_, &address_, error))
        return false;
    for (const QString& name : templates) {
        const Stand* stand = StandFor(name);
        if (!stand) {
            *error = QStringLiteral("no stand-in for %1").arg(name);
            // What has been started by now keeps running until the destructor ends it.
            return false;
        }
        // Held by pointer because a QProcess cannot be moved. If start() returns early, destroying
        // the object also kills its process.
        auto service = std::make_unique<QProcess>();
        EndWithThisProcess(*service);
        service->setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
        // The service's error output appears with the test's own, which helps when a template
        // fails to load.
        service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service->start(Python(), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                  QStringLiteral("--system"), QStringLiteral("--template"), name});
        // A started process only shows that Python was launched; owning the bus name shows that
        // the service can be reached.
        if (!service->waitForStarted(5000) ||
            !waitForName(QString::fromLatin1(stand->busName), 15000)) {
            *error = QStringLiteral("dbusmock's %1 did not come on the bus (python3-dbusmock?)")
                         .arg(name);
            return false;
        }
        services_.push_back(std::move(service));
    }
    return true;
}

QProcessEnvironment MockSystemBus::environment(QProcessEnvironment base) const
{
    // Replaces a system bus address already in the copy; the calling process's own environment
    // stays as it is.
    base.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
    return base;
}

MockSystemBus::Answer MockSystemBus::call(const QString& service, const QString& path,
                                          const QString& method, const QStringList& arguments) const
{
    QProcess gdbus;
    // The address is given outright, so the call reaches this bus whatever the environment says.
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--address"), address_,
                            QStringLiteral("--dest"), service, QStringLiteral("--object-path"),
                            path, QStringLiteral("--method"), method} +
                    arguments);
    Answer answer;
    // False if gdbus did not start or end in time, crashed, or returned an error code, as it does
    // when the D-Bus call fails.
    answer.ok = gdbus.waitForFinished(10000) && gdbus.exitStatus() == QProcess::NormalExit &&
                gdbus.exitCode() == 0;
    answer.output = QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
    return answer;
}

bool MockSystemBus::waitForName(const QString& name, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Asks the bus itself, which answers "(true,)" or "(false,)". Time is checked only between
        // calls, so a slow call can run past the timeout.
        const Answer answer =
            call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"), {name});
        if (answer.ok && answer.output.contains(QLatin1String("true")))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool MockSystemBus::prepareForSleep(bool sleeping) const
{
    const Stand& logind = *StandFor(QStringLiteral("logind"));
    // EmitSignal takes the interface, the signal's name, its signature and an array of variants,
    // hence "[<true>]" for the one boolean.
    return call(QString::fromLatin1(logind.busName), QString::fromLatin1(logind.path),
                QStringLiteral("org.freedesktop.DBus.Mock.EmitSignal"),
                {QStringLiteral("org.freedesktop.login1.Manager"),
                 QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                 sleeping ? QStringLiteral("[<true>]") : QStringLiteral("[<false>]")})
        .ok;
}

QStringList MockSystemBus::sleepDelays() const
{
    const Stand& logind = *StandFor(QStringLiteral("logind"));
    const Answer answer =
        call(QString::fromLatin1(logind.busName), QString::fromLatin1(logind.path),
             QStringLiteral("org.freedesktop.login1.Manager.ListInhibitors"), {});
    // gdbus prints "([('sleep', 'Ambrelle', 'why', 'delay', uint32 1000, uint32 123456)],)".
    QStringList who;
    // In the example below, field 0 still carries the opening brackets, so it is searched rather
    // than compared; field 3 is the mode, and field 1 without its quotes gives Ambrelle. A failed
    // call leaves a single field, and the size check skips it.
    for (const QString& lock : answer.output.split(QStringLiteral("), ("))) {
        const QStringList fields = lock.split(QStringLiteral(", "));
        if (fields.size() > 3 && fields.at(0).contains(QLatin1String("'sleep'")) &&
            fields.at(3) == QLatin1String("'delay'"))
            who << fields.at(1).mid(1, fields.at(1).size() - 2);
    }
    return who;
}

bool MockSystemBus::setNetwork(bool online) const
{
    const Stand& nm = *StandFor(QStringLiteral("networkmanager"));
    const QString service = QString::fromLatin1(nm.busName);
    const QString path = QString::fromLatin1(nm.path);
    const int state = online ? StateConnectedGlobal : StateDisconnected;
    const int connectivity = online ? ConnectivityFull : ConnectivityNone;
    // Online sends connectivity 4 and then state 70, offline 1 and then 20. Each call is waited
    // for, so connectivity is already set when the state changes, and a failed first call leaves
    // the second unmade.
    return call(service, path, QStringLiteral("org.freedesktop.DBus.Mock.SetConnectivity"),
                {QString::number(connectivity)})
               .ok &&
           call(service, path, QStringLiteral("org.freedesktop.DBus.Mock.SetGlobalConnectionState"),
                {QString::number(state)})
               .ok;
}

} // namespace ambrelle::testing
