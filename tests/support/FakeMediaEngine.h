// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/engine/MediaEngine.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace ambrelle::testing {

// A media engine that records what it is asked and says only what the test
// makes it say, as mpv would: events, then drained() once its queue is empty.
// A call named in `refused` throws, as an mpv call that fails at once; one named
// in `refusedLater` returns, and its refusal comes from the event loop, as
// mpv's reply to a call it has queued. With `renders`, a picture view can draw.
// The journal, when given, keeps the calls beyond the engine's life, and ends
// with "destroyed".
class FakeMediaEngine : public MediaEngine
{
public:
    QStringList calls;
    QStringList refused;
    QStringList refusedLater;
    bool renders = false;
    // How often a picture view took the render context, and gave it back.
    int renderingsStarted = 0;
    int renderingsStopped = 0;
    std::shared_ptr<QStringList> journal;

    ~FakeMediaEngine() override
    {
        if (journal)
            journal->append(QStringLiteral("destroyed"));
    }

    // Recorded as "load <address>", or "load <address> at <seconds>".
    qint64 load(const QString& address, double startSeconds) override
    {
        record(startSeconds < 0 ? QStringLiteral("load ") + address
                                : QStringLiteral("load %1 at %2").arg(address).arg(startSeconds));
        lastLoaded_ = ++lastEntry_;
        return lastLoaded_;
    }
    void stop() override { record(QStringLiteral("stop")); }
    void keepEntries(qint64 first, int count) override
    {
        record(QStringLiteral("keep %1 %2").arg(first).arg(count));
    }
    void setPaused(bool paused) override { record(QStringLiteral("pause %1").arg(paused)); }
    void setVolume(int volume) override { record(QStringLiteral("volume %1").arg(volume)); }
    void setMute(bool mute) override { record(QStringLiteral("mute %1").arg(mute)); }
    void setSpeed(double speed) override { record(QStringLiteral("speed %1").arg(speed)); }
    void setKeepAspect(bool keep) override { record(QStringLiteral("keepaspect %1").arg(keep)); }
    void setVideoEnabled(bool on) override { record(QStringLiteral("video %1").arg(on)); }
    // Recorded as "seek <entry> <seconds>".
    void seek(qint64 entry, double seconds) override
    {
        record(QStringLiteral("seek %1 %2").arg(entry).arg(seconds));
    }

    // As the real engine: one view at a time holds the render context.
    bool startRendering(GetProcAddress) noexcept override
    {
        if (!renders || renderingsStarted > renderingsStopped)
            return false;
        ++renderingsStarted;
        return true;
    }
    bool takeRenderUpdate() noexcept override { return false; }
    void renderFrame(int, int, int) noexcept override {}
    void stopRendering() noexcept override { ++renderingsStopped; }

    qint64 lastEntry() const noexcept { return lastEntry_; }
    // The calls of one kind: "load", "stop", "volume" …
    QStringList callsOf(const QString& kind) const
    {
        QStringList found;
        for (const QString& call : calls)
            if (call.section(QLatin1Char(' '), 0, 0) == kind)
                found << call;
        return found;
    }

private:
    void record(const QString& call)
    {
        calls << call;
        if (journal)
            journal->append(call);
        const QString kind = call.section(QLatin1Char(' '), 0, 0);
        if (refused.contains(kind))
            throw EngineError(kind.toStdString() + ": refused");
        if (refusedLater.contains(kind))
            QMetaObject::invokeMethod(
                this,
                [this, kind, entry = lastLoaded_] {
                    emit callRefused(kind + QStringLiteral(": refused"), entry);
                },
                Qt::QueuedConnection);
    }

    qint64 lastEntry_ = 0;
    // The entry loaded when a call is made: its late refusal names it.
    qint64 lastLoaded_ = 0;
};

} // namespace ambrelle::testing
