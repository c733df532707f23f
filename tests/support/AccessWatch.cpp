// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/AccessWatch.h"

#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

namespace ambrelle::testing {

// Collects inotify open and read events into a set of names. watch() maps each watch descriptor to
// its path, and accessed() drains the kernel's queue and names each event through that map. The
// descriptor is non-blocking, so a drain ends when the queue is empty instead of waiting for the
// next event.
AccessWatch::AccessWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

AccessWatch::~AccessWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool AccessWatch::watch(const QString& path)
{
    if (fd_ < 0)
        return false;
    const int wd = inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    if (wd < 0)
        return false;
    watched_.insert(wd, {path, QFileInfo(path).isDir()});
    return true;
}

QSet<QString> AccessWatch::accessed()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t size; (size = ::read(fd_, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const Watched watched = watched_.value(event->wd);
            if (event->len)
                accessed_.insert(watched.path + QLatin1Char('/') + QFile::decodeName(event->name));
            else
                accessed_.insert(watched.folder ? watched.path + QLatin1Char('/') : watched.path);
            // Events vary in size: len counts the name with its padding, and is 0 without one.
            at += sizeof(inotify_event) + event->len;
        }
    }
    return accessed_;
}

void AccessWatch::forget()
{
    // Drains what is still queued, or accesses from before this call would turn up in the next
    // accessed().
    accessed();
    accessed_.clear();
}

} // namespace ambrelle::testing
