// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/ProgramStart.h"

#include "tests/e2e/MainWindowShot.h"

#include <QTest>

namespace ambrelle::testing {

namespace {

// Takes a program from an empty folder to a main window on the desktop, stopping at the first step
// that fails with an empty window id and the reason in *error. The second function builds on the
// first and then polls screenshots until the station table has been painted.
constexpr int DrawnTimeoutMs = 20000;

} // namespace

QString StartProgram(InstalledProgram& program, const DesktopSession& session,
                     const QByteArray& stations, const QProcessEnvironment& environment,
                     QString* error)
{
    if (!program.install(error))
        return {};
    if (!program.writeStations(stations)) {
        *error = QStringLiteral("cannot write the station list");
        return {};
    }
    if (!program.start(environment, error))
        return {};
    const QString window =
        session.waitForWindow(program.process(), MainWindowShot::captionPattern());
    // The id is also empty when the program ends early, so a crash at startup gives this same
    // message.
    if (window.isEmpty())
        *error = QStringLiteral("no main window with the program's caption");
    return window;
}

QString StartProgramWithStationsDrawn(InstalledProgram& program, const DesktopSession& session,
                                      const QByteArray& stations,
                                      const QProcessEnvironment& environment, QString* error)
{
    const QString window = StartProgram(program, session, stations, environment, error);
    if (window.isEmpty())
        return {};
    // Row 1 is sampled at y = 298 + 16 + 8 = 322. A null screenshot counts as not drawn, so it is
    // simply tried again.
    if (!QTest::qWaitFor([&] { return MainWindowShot::rowShown(session.screenshot(window), 1); },
                         DrawnTimeoutMs)) {
        *error = QStringLiteral("the main window's first station row is never drawn");
        return {};
    }
    return window;
}

} // namespace ambrelle::testing
