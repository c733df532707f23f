// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/engine/MediaEngine.h"
#include "playback/rules/AudioOutput.h"
#include "playback/rules/NetworkTrust.h"
#include "playback/rules/StreamBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct mpv_event;
struct mpv_handle;

namespace ambrelle {

class MpvPicture;

// The one owner of the mpv handle and of its picture (MpvPicture): every call
// into libmpv goes through here, on the GUI thread. mpv's events are drained on
// that thread and come out as typed signals; nothing here waits for mpv. What
// mpv is told at the start is MpvOptions; what its nodes say, MpvDecoders.
class MpvEngine : public MediaEngine
{
    Q_OBJECT

public:
    // Throws EngineError when mpv cannot be created, or refuses an option that
    // keeps the user's files and external programs out or caps its memory.
    MpvEngine(const AudioOutput& output, const NetworkTrust& trust, StreamBuffer buffer = {},
              QObject* parent = nullptr);
    ~MpvEngine() override;

    qint64 load(const QString& address, double startSeconds) override;
    void stop() override;
    void keepEntries(qint64 first, int count) override;
    void setPaused(bool paused) override;
    void setVolume(int volume) override;
    void setMute(bool mute) override;
    void setSpeed(double speed) override;
    void setKeepAspect(bool keepAspect) override;
    void setVideoEnabled(bool enabled) override;
    void seek(qint64 entry, double seconds) override;

    bool startRendering(GetProcAddress getProcAddress) noexcept override;
    bool takeRenderUpdate() noexcept override;
    void renderFrame(int framebuffer, int width, int height) noexcept override;
    void stopRendering() noexcept override;

private:
    void drainEvents();
    void dispatch(const mpv_event& event);
    void handlePropertyChange(const mpv_event& event);
    void handleReply(const mpv_event& event);
    void watchMeasuredBitrate(bool watch) noexcept;
    void watchDuration() noexcept;
    void dropFromPlaylist(const mpv_event& event);
    void publishAudioFacts();
    void reportJump(const mpv_event& event);
    void applyVolume();
    void onOutputChanged(const char* name) noexcept;

    // Declared before the picture, so that it outlives it: mpv insists that
    // the render context goes first.
    std::unique_ptr<mpv_handle, void (*)(mpv_handle*)> handle_;
    std::unique_ptr<MpvPicture> picture_;
    // The entry mpv is playing: file-loaded and playback-restart name none.
    qint64 openEntry_ = 0;
    qint64 lastLoaded_ = 0;
    // What stays of the playlist once mpv has told what it holds, and which
    // read of it tells that.
    qint64 keepFrom_ = 0;
    int keepCount_ = 0;
    std::uint64_t playlistRead_ = 0;
    // The entry that mpv is seeking in; its next restart is where it went.
    qint64 seekingEntry_ = 0;
    bool shutDown_ = false;
    // A drain takes everything queued: one posted at a time is enough.
    std::atomic<bool> drainPosted_{false};
    // The audio facts come from several properties, each changing on its own.
    AudioFacts audio_;
    double statedBitrate_ = 0;
    double measuredBitrate_ = 0;
    StreamFacts stream_;
    bool seekable_ = false;
    bool onlyCacheSeeks_ = false;
    // Measured only while the stream states no rate: mpv sends it every second.
    bool measuringBitrate_ = false;
    bool watchingDuration_ = false;
    AudioFacts published_;
    // What the listener asked for, kept for the next sound output.
    int volume_ = 100;
    bool mute_ = false;
    // Where the volume acts: in mpv, or in the sound server's stream.
    enum class VolumeAt { NoOutputYet, Mpv, ServerStream };
    const bool systemOutput_;
    VolumeAt volumeAt_ = systemOutput_ ? VolumeAt::NoOutputYet : VolumeAt::Mpv;
};

// The engine the program plays with: mpv, with this sound output and trust.
MediaEngineFactory MpvEngineFactory(AudioOutput output, NetworkTrust trust = NetworkTrust::system(),
                                    StreamBuffer buffer = {});

} // namespace ambrelle
