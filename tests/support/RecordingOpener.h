// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "about/LocationOpener.h"

#include <QByteArray>
#include <QList>

#include <stdexcept>

namespace ambrelle::testing {

// Stands in for the desktop: remembers every request and answers with a set code.
// A test that never expects a request can read calls to show that none came.
class RecordingOpener final : public LocationOpener
{
public:
    struct Call {
        QByteArray verb;
        QByteArray location;
        qint32 showCommand;
    };

    explicit RecordingOpener(qint32 answer = OpenSucceeded) : answer_(answer) {}

    qint32 open(const QByteArray& verb, const QByteArray& location, qint32 showCommand) override
    {
        calls.append({verb, location, showCommand});
        if (throws)
            throw std::runtime_error("Out of memory");
        return answer_;
    }

    QList<Call> calls;
    bool throws = false;

private:
    qint32 answer_;
};

} // namespace ambrelle::testing
