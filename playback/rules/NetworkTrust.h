// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

namespace ambrelle {

// Which servers the player believes, the same for what mpv fetches and what the
// playlist fetcher fetches. The program trusts the system's certificate store;
// tests name a CA file of their own.
struct NetworkTrust {
    // PEM file of the certificate authorities to trust; empty: the system's store.
    QString caFile;

    static NetworkTrust system() { return {}; }
    static NetworkTrust authoritiesIn(const QString& pemFile) { return {pemFile}; }
};

// Whether a certificate's subject alternative names, its DNS names and IP
// addresses, allow the host asked for. Once a certificate has any, its common
// name counts for nothing, as for mpv's TLS and browsers; Qt's own check still
// matches the common name. A certificate without them is left to that check.
bool AlternativeNamesAllow(const QStringList& dnsNames, const QStringList& ipAddresses,
                           const QString& host);

} // namespace ambrelle
