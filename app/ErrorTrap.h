// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <exception>
#include <new>
#include <utility>

namespace ambrelle {

// Runs an event procedure's body; any failure skips the rest of it and its
// description goes to report. Nothing is retried and nothing is undone.
template <typename Body, typename Report> void Trapped(Body&& body, Report&& report)
{
    try {
        std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        report(QStringLiteral("Out of memory"));
    } catch (const std::exception& failure) {
        report(QString::fromUtf8(failure.what()));
    } catch (...) {
        report(QStringLiteral("Unexpected failure"));
    }
}

} // namespace ambrelle
