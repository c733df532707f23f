// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/MprisClient.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QtCore/qtestsupport_core.h>

#include <utility>

namespace ambrelle::testing {

namespace {

// Controls and watches a media player on the session bus by running playerctl and gdbus as child
// processes and reading what they print. Single questions and commands go through run(), which
// keeps the event loop turning while it waits. PropertiesWatch instead keeps one gdbus monitor
// running and gathers its output in a buffer that the reading methods search without emptying. Its
// start() has to succeed before the change a test wants to see, since earlier signals are not
// reported.
constexpr int ClientTimeoutMs = 10000;
const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Ends a process that is still running, at once.
void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    // Waits for the killed process to be gone, so that its QProcess is not destroyed while it
    // still runs.
    process.waitForFinished(5000);
}

// gdbus's arguments for one method call on the session bus.
QStringList GdbusCall(const QString& destination, const QString& path, const QString& method)
{
    // The method comes last, so callers can append its arguments.
    return {QStringLiteral("call"),          QStringLiteral("--session"),
            QStringLiteral("--dest"),        destination,
            QStringLiteral("--object-path"), path,
            QStringLiteral("--method"),      method};
}

} // namespace

MprisClient::MprisClient(QString player, QProcessEnvironment environment)
    : player_(std::move(player)), environment_(std::move(environment))
{
}

QString MprisClient::busName() const
{
    return QStringLiteral("org.mpris.MediaPlayer2.") + player_;
}

MprisClient::Result MprisClient::run(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(program, arguments);
    // Not waitForFinished: that would keep a player in this process from answering.
    const bool ended =
        QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ClientTimeoutMs);
    if (!ended) {
        Stop(process);
        qWarning("%s %s did not end", qPrintable(program), qPrintable(arguments.join(u' ')));
        return {};
    }
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Trimming takes off the final newline, which property() and subscribes() count on when they
    // compare the end of a reply.
    return {ok, QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

QStringList MprisClient::players() const
{
    const Result found = run(QStringLiteral("playerctl"), {QStringLiteral("--list-all")});
    // One name to a line. Skipping empty parts makes empty output an empty list and not a list of
    // one empty name.
    return found.ok ? found.output.split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

QString MprisClient::ask(const QStringList& arguments) const
{
    const Result answer = run(QStringLiteral("playerctl"),
                              QStringList{QStringLiteral("--player=") + player_} + arguments);
    // A failed run reads as an empty string, just as an empty answer does; tell() is the one that
    // reports success.
    return answer.ok ? answer.output : QString();
}

bool MprisClient::tell(const QStringList& arguments) const
{
    return run(QStringLiteral("playerctl"),
               QStringList{QStringLiteral("--player=") + player_} + arguments)
        .ok;
}

QStringList MprisClient::gdbus(const QString& method) const
{
    return GdbusCall(busName(), ObjectPath, method);
}

bool MprisClient::call(const QString& method, const QStringList& arguments) const
{
    return run(QStringLiteral("gdbus"), gdbus(method) + arguments).ok;
}

QString MprisClient::property(const QString& interface, const QString& name) const
{
    const Result answer =
        run(QStringLiteral("gdbus"), gdbus(QStringLiteral("org.freedesktop.DBus.Properties.Get"))
                                         << interface << name);
    // gdbus prints the reply as a tuple: "(<'Playing'>,)"
    if (!answer.ok || !answer.output.startsWith(u'(') ||
        !answer.output.endsWith(QStringLiteral(",)")))
        return {};
    // Takes off "(" in front and ",)" behind: of the 14 characters in the example, 11 remain,
    // <'Playing'>. The angle brackets and quotes stay, so callers compare with gdbus's notation.
    return answer.output.mid(1, answer.output.size() - 3);
}

bool MprisClient::setProperty(const QString& interface, const QString& name,
                              const QString& value) const
{
    // The value goes to gdbus as it stands, so it has to be written as a variant in gdbus's
    // notation, such as <0.5>.
    return run(QStringLiteral("gdbus"), gdbus(QStringLiteral("org.freedesktop.DBus.Properties.Set"))
                                            << interface << name << value)
        .ok;
}

bool MprisClient::subscribes(qint64 process, const QString& path) const
{
    const auto bus = [](const QString& method) {
        return GdbusCall(QStringLiteral("org.freedesktop.DBus"),
                         QStringLiteral("/org/freedesktop/DBus"), method);
    };
    // The bus lists its match rules by connection name, not by process, so each connection with a
    // fitting rule is then traced to its process id.
    const Result rules =
        run(QStringLiteral("gdbus"),
            bus(QStringLiteral("org.freedesktop.DBus.Debug.Stats.GetAllMatchRules")));
    if (!rules.ok)
        return false;
    // gdbus prints a{sas}: ({':1.0': @as [], ':1.4': ["type='signal',path='/x'"]},)
    static const QRegularExpression connection(
        QStringLiteral(R"('(:[0-9.]+)': (?:@as )?\[([^\]]*)\])"));
    // The closing quote keeps a rule for "/x/y" from passing as one for "/x".
    const QString wanted = QStringLiteral("path='%1'").arg(path);
    for (const QRegularExpressionMatch& found : connection.globalMatch(rules.output)) {
        if (!found.captured(2).contains(wanted))
            continue;
        // Other programs may hold a rule for the same path, so a different process id, or a
        // connection that has gone since, only moves the search on.
        const Result owner =
            run(QStringLiteral("gdbus"),
                bus(QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"))
                    << found.captured(1));
        // "(uint32 1234,)"
        if (owner.ok && owner.output == QStringLiteral("(uint32 %1,)").arg(process))
            return true;
    }
    return false;
}

PropertiesWatch::PropertiesWatch(const MprisClient& client) : client_(client) {}

PropertiesWatch::~PropertiesWatch()
{
    Stop(monitor_);
}

bool PropertiesWatch::start(QString* error)
{
    monitor_.setProcessEnvironment(client_.environment());
    // Error output is kept apart so that it cannot mix with the signal lines searched later; it
    // goes into the message if the start fails.
    monitor_.setProcessChannelMode(QProcess::SeparateChannels);
    monitor_.start(QStringLiteral("gdbus"), {QStringLiteral("monitor"), QStringLiteral("--session"),
                                             QStringLiteral("--dest"), client_.busName(),
                                             QStringLiteral("--object-path"), ObjectPath});
    // gdbus says who owns the name once it watches it.
    const bool watching = QTest::qWaitFor(
        [&] {
            // Added to the buffer at each poll, as the line may come in pieces.
            output_ += monitor_.readAllStandardOutput();
            // Also ends the wait when the monitor has died, rather than using up the whole
            // timeout; the check below tells the two apart.
            return output_.contains("is owned by") || monitor_.state() == QProcess::NotRunning;
        },
        ClientTimeoutMs);
    if (!watching || monitor_.state() == QProcess::NotRunning) {
        *error = QStringLiteral("gdbus monitor does not watch %1: %2")
                     .arg(client_.busName(),
                          QString::fromLocal8Bit(output_ + monitor_.readAllStandardError()));
        return false;
    }
    // It says so before it asks the bus for the object's signals, and a signal the
    // bus sends before it has that rule never reaches gdbus.
    if (!QTest::qWaitFor([&] { return client_.subscribes(monitor_.processId(), ObjectPath); },
                         ClientTimeoutMs)) {
        *error = QStringLiteral("the bus holds no rule of gdbus monitor's for %1").arg(ObjectPath);
        return false;
    }
    // Drops the lines about the name's owner, so that the buffer starts with signals.
    output_.clear();
    return true;
}

QStringList PropertiesWatch::changes()
{
    // Nothing is used up: each call returns all matching lines since start() or the last clear(),
    // earlier ones again included.
    output_ += monitor_.readAllStandardOutput();
    QStringList found;
    for (const QString& line : QString::fromUtf8(output_).split(u'\n')) {
        if (line.contains(QStringLiteral("org.freedesktop.DBus.Properties.PropertiesChanged")))
            found << line;
    }
    return found;
}

QStringList PropertiesWatch::heard(const QString& member)
{
    output_ += monitor_.readAllStandardOutput();
    QStringList found;
    for (const QString& line : QString::fromUtf8(output_).split(u'\n')) {
        // The spaces on both sides ask for the whole word, so the member is given with its
        // interface, as in "org.mpris.MediaPlayer2.Player.Seeked", and a shorter name does not
        // match a longer one.
        if (line.contains(u' ' + member + u' '))
            found << line;
    }
    return found;
}

void PropertiesWatch::clear()
{
    // Read first, so that what has already arrived is dropped as well. With "a\nb" the newline is
    // at 1, two bytes go and "b" stays; with no newline the index is -1 and nothing is removed.
    output_ += monitor_.readAllStandardOutput();
    // A line still being written belongs to what comes.
    output_.remove(0, output_.lastIndexOf('\n') + 1);
}

} // namespace ambrelle::testing
