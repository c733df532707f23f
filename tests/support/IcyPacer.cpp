// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/IcyPacer.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace ambrelle::testing {

// Writes one connection's audio from a 50 ms timer, looping over the clip and slipping in metadata
// blocks at exact byte intervals. The first send happens during construction, so the response
// header must already be written. Counters carry the place in the clip, the audio sent and the
// distance from the last block between ticks.
IcyPacer::IcyPacer(QTcpSocket* socket, IcyPacing pacing)
    : QObject(socket), socket_(socket), pacing_(std::move(pacing))
{
    connect(&tick_, &QTimer::timeout, this, &IcyPacer::send);
    tick_.start(TickMs);
    send();
}

void IcyPacer::send()
{
    if (pacing_.audio.isEmpty() || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    // At 16000 bytes per second a tick is worth 16000 * 50 / 1000 = 800 bytes; a burst makes the
    // first send 16000.
    qint64 budget = pacing_.burstFirstSecond && sent_ == 0
                        ? pacing_.bytesPerSecond
                        : static_cast<qint64>(pacing_.bytesPerSecond) * TickMs / 1000;
    if (pacing_.limit >= 0)
        budget = std::min(budget, pacing_.limit - sent_);
    QByteArray out;
    while (budget > 0) {
        qint64 chunk = std::min<qint64>(budget, pacing_.audio.size() - position_);
        if (pacing_.withMetadata)
            chunk = std::min<qint64>(chunk, pacing_.metaInterval - sinceMetadata_);
        out += pacing_.audio.mid(position_, chunk);
        position_ = (position_ + chunk) % pacing_.audio.size();
        sent_ += chunk;
        budget -= chunk;
        sinceMetadata_ += chunk;
        // Metadata bytes count towards neither the budget nor the limit.
        if (pacing_.withMetadata && sinceMetadata_ == pacing_.metaInterval) {
            out += pacing_.nextMetadata();
            sinceMetadata_ = 0;
        }
    }
    socket_->write(out);
    if (pacing_.limit >= 0 && sent_ >= pacing_.limit) {
        tick_.stop();
        if (pacing_.closeAtLimit)
            socket_->disconnectFromHost();
    }
}

} // namespace ambrelle::testing
