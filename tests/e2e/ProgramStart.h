// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace ambrelle::testing {

// Installs the program with that station list, starts it on the desktop with that
// environment and waits for its main window: gives the window's id, or none and
// says why in *error.
QString StartProgram(InstalledProgram& program, const DesktopSession& session,
                     const QByteArray& stations, const QProcessEnvironment& environment,
                     QString* error);

// The same, and waits until the table's first station row is drawn too: clicks
// before that could land on a window not yet ready for them.
QString StartProgramWithStationsDrawn(InstalledProgram& program, const DesktopSession& session,
                                      const QByteArray& stations,
                                      const QProcessEnvironment& environment, QString* error);

} // namespace ambrelle::testing
