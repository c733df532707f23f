#pragma once

#include <QString>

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

} // namespace ambrelle
