// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/InstalledProgram.h"

#include "tests/support/EndWithThisProcess.h"
#include "tests/support/StationList.h"

#include <QFile>

namespace ambrelle::testing {

namespace {

QString ExecutablePath(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("ambrelle"));
}

} // namespace

InstalledProgram::InstalledProgram() = default;

InstalledProgram::~InstalledProgram()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // The body runs before the members are destroyed, so the program has ended before the folder
    // it runs from is removed.
    process_.kill();
    process_.waitForFinished(5000);
}

bool InstalledProgram::install(QString* error)
{
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // QFile::copy() keeps the permissions, so the copy can be run. It does not overwrite, so a
    // second install() into the same folder fails.
    if (!QFile::copy(QStringLiteral(AMBRELLE_PROGRAM), ExecutablePath(dir_))) {
        *error = QStringLiteral("cannot copy " AMBRELLE_PROGRAM);
        return false;
    }
    return true;
}

bool InstalledProgram::writeStations(const QByteArray& text)
{
    // Goes into the folder of the copied executable, where the program looks for its list.
    return WriteStationList(dir_.path(), text);
}

bool InstalledProgram::start(const QProcessEnvironment& environment, QString* error,
                             Messages messages)
{
    process_.setProcessEnvironment(environment);
    // Unless the messages are shown, only standard output is forwarded and the error output stays
    // in the QProcess for errorOutput() to read.
    process_.setProcessChannelMode(messages == Messages::Shown ? QProcess::ForwardedChannels
                                                               : QProcess::ForwardedOutputChannel);
    // Started from elsewhere, as a launcher does: the station list is found beside
    // the executable, not in the working folder.
    process_.setWorkingDirectory(environment.value(QStringLiteral("HOME")));
    EndWithThisProcess(process_, {}, inChild_);
    process_.start(ExecutablePath(dir_), {});
    if (!process_.waitForStarted(15000)) {
        *error = QStringLiteral("the program did not start: ") + process_.errorString();
        return false;
    }
    return true;
}

QByteArray InstalledProgram::errorOutput()
{
    // Reading empties the QProcess's buffer, so the pieces are gathered in errors_ and each call
    // gives everything so far. With Messages::Shown nothing arrives here.
    errors_ += process_.readAllStandardError();
    return errors_;
}

} // namespace ambrelle::testing
