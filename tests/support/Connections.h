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

// The same connections, each with its descriptor and local port, and what each
// thread of this process is in the middle of: enough to tell whose they are.
QString DescribeOwnConnectionsTo(int port);

} // namespace ambrelle::testing
