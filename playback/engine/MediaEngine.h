// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/AudioFacts.h"
#include "playback/rules/FileEnd.h"
#include "playback/rules/StreamFacts.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <stdexcept>

namespace ambrelle {

// A call the media engine refused; what() says which, and why.
class EngineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the player needs of a media engine. Calls return without waiting for
// the engine; what it does comes back as signals on the GUI thread, and every
// file's events carry the id that load() returned for it. A call the engine
// refuses at once throws EngineError; one it refuses later says so in callRefused().
class MediaEngine : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Replaces whatever plays with the address, as the only entry, from the
    // start or from `startSeconds` when that is not negative.
    virtual qint64 load(const QString& address, double startSeconds) = 0;
    virtual void stop() = 0;
    // Keeps `count` entries of the engine's playlist from this one on, in the
    // playlist's order, and forgets those after them.
    virtual void keepEntries(qint64 first, int count) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void setVolume(int volume) = 0;
    virtual void setMute(bool mute) = 0;
    virtual void setSpeed(double speed) = 0;
    virtual void setKeepAspect(bool keepAspect) = 0;
    virtual void setVideoEnabled(bool enabled) = 0;
    // Moves the entry to `seconds` from its start; the move comes back as
    // positionJumped. A seek meant for an entry that no longer plays is dropped.
    virtual void seek(qint64 entry, double seconds) = 0;

    // For the picture view, each called with its OpenGL context current.
    using GetProcAddress = void* (*)(void* context, const char* name);
    // False when the engine cannot draw in this context, or while another
    // view holds the render context: one view at a time draws the picture.
    virtual bool startRendering(GetProcAddress getProcAddress) noexcept = 0;
    // Whether a new frame waits since the last renderUpdateRequested.
    virtual bool takeRenderUpdate() noexcept = 0;
    virtual void renderFrame(int framebuffer, int width, int height) noexcept = 0;
    virtual void stopRendering() noexcept = 0;

signals:
    void fileStarted(qint64 entry);
    void fileLoaded(qint64 entry);
    void playbackRestarted(qint64 entry);
    void fileEnded(const ambrelle::FileEnd& end);
    // Nothing is loaded: the engine has let go of every stream.
    void idleChanged(bool idle);
    void metadataChanged(const QVariantMap& metadata);
    // The current entry's file name: the last part of its address, the same
    // whatever it plays.
    void fileNameChanged(const QString& fileName);
    void audioFactsChanged(const ambrelle::AudioFacts& facts);
    void bufferingChanged(int percent);
    void pausedForCacheChanged(bool paused);
    void pauseChanged(bool paused);
    // The current file has a picture to show (cover art does not count).
    void videoTrackChanged(bool present);
    // The picture is being drawn.
    void videoChanged(bool shown);
    // What the current file is: over the network or not, seekable, its length
    // in bytes and in seconds.
    void streamFactsChanged(const ambrelle::StreamFacts& facts);
    // Whole seconds played of the current file, or a negative value when
    // nothing plays; sent as the count of seconds moves.
    void playbackTimeChanged(double seconds);
    // Where the current file is, in whole seconds from its start, or a negative
    // value when nothing plays; sent as the count of seconds moves.
    void positionChanged(double seconds);
    // The current file's length in seconds, or a negative value when it says none.
    void durationChanged(double seconds);
    // The entry went to `seconds` other than by playing on: a seek, whoever
    // asked for it, a start part-way included.
    void positionJumped(qint64 entry, double seconds);
    // A call that had returned was refused after all; what says which, and why.
    // `entry` is the one last loaded when the call was made.
    void callRefused(const QString& what, qint64 entry);
    void logMessage(const QString& prefix, const QString& text);
    // Everything the engine had queued has been handed on. mpv gives its log
    // messages only once no event is waiting, so the log of a failure comes
    // after the failure itself: what depends on both waits for this.
    void drained();
    // The picture view should look for a new frame.
    void renderUpdateRequested();
};

// Starts the engine; throws EngineError when it cannot.
using MediaEngineFactory = std::function<std::unique_ptr<MediaEngine>()>;

} // namespace ambrelle
