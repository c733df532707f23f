// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <sys/types.h>

namespace ambrelle::testing {

// Established TCP connections that a process holds to a port on this machine,
// read from /proc: what the process really has open, at this moment. A server's
// own count can lag, since it notices a closed listener only on its next write.
int ConnectionsTo(int port, pid_t process);
int OwnConnectionsTo(int port);

// The most connections this process held to a port at any one look. When that
// is more than one, it keeps whose they were as that same look saw them: each
// one's descriptor and local port, and what each thread was in the middle of.
class MostOwnConnections
{
public:
    explicit MostOwnConnections(int port) : port_(port) {}

    void look();
    void reset() { *this = MostOwnConnections(port_); }

    int most() const { return most_; }
    const QString& seen() const { return seen_; }

private:
    int port_;
    int most_ = 0;
    QString seen_;
};

} // namespace ambrelle::testing
