// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace ambrelle::testing {

// The program as installed: the executable copied into a folder of its own, where
// it looks for its station list. The process is ended when the object goes.
class InstalledProgram
{
public:
    InstalledProgram();
    ~InstalledProgram();
    InstalledProgram(const InstalledProgram&) = delete;
    InstalledProgram& operator=(const InstalledProgram&) = delete;

    // Copies the built executable; on failure, says why in *error.
    bool install(QString* error);
    bool writeStations(const QByteArray& text);
    QString folder() const { return dir_.path(); }

    // Where the program's messages go: to the test's own output, or kept for
    // errorOutput() to read.
    enum class Messages { Shown, Kept };
    bool start(const QProcessEnvironment& environment, QString* error,
               Messages messages = Messages::Shown);
    // A step the child takes before the program starts, such as a descriptor
    // moved to the number the program is told; runs between fork and exec.
    void doInChild(std::function<void()> step) { inChild_ = std::move(step); }
    // What the program wrote to its error output so far, when it is kept.
    QByteArray errorOutput();
    QProcess& process() { return process_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray errors_;
    std::function<void()> inChild_;
};

} // namespace ambrelle::testing
