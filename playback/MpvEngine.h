#pragma once

#include "playback/AudioOutput.h"
#include "playback/NetworkTrust.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

struct mpv_event;
struct mpv_handle;
struct mpv_render_context;

namespace ambrelle {

// Why mpv stopped playing a file, in the terms the player acts on.
enum class EndReason { Finished, Stopped, Redirected, Failed };
enum class EndError { None, AudioOutput, UnknownFormat, NothingToPlay, LoadingFailed, Other };

// The one owner of the mpv handle: every call into libmpv goes through here, on
// the GUI thread. mpv's events are drained on that thread and come out as
// typed signals.
class MpvEngine : public QObject
{
    Q_OBJECT

public:
    // Throws std::runtime_error when mpv cannot be created.
    MpvEngine(const AudioOutput& output, const NetworkTrust& trust, QObject* parent = nullptr);
    ~MpvEngine() override;

    // A stop does not return before mpv has closed the stream, or after a
    // second at most if the network holds it up.
    static constexpr int StopTimeoutMs = 1000;

    void load(const QString& address);
    void stop();
    void setPaused(bool paused);
    void setVolume(int volume);
    void setMute(bool mute);
    void setSpeed(double speed);
    void setKeepAspect(bool keepAspect);
    void setVideoEnabled(bool enabled);

    // Seconds played of the current file, or a negative value when nothing plays.
    double playbackTime() const;

    // For the video view: a render context on the OpenGL context that is current.
    using GetProcAddress = void* (*)(void* context, const char* name);
    mpv_render_context* createRenderContext(GetProcAddress getProcAddress, void* context);

signals:
    void fileStarted();
    void fileLoaded();
    void playbackRestarted();
    void fileEnded(ambrelle::EndReason reason, ambrelle::EndError error);
    // The player has nothing left to play: its playlist ended or failed.
    void idle();
    void metadataChanged(const QVariantMap& metadata);
    void bufferingChanged(int percent);
    void pausedForCacheChanged(bool paused);
    void pauseChanged(bool paused);
    void videoChanged(bool shown);
    // Seconds, or a negative value while mpv cannot tell.
    void durationChanged(double seconds);
    void logMessage(const QString& prefix, const QString& text);
    // Everything mpv had queued has been handed on. mpv gives its log messages
    // only once no event is waiting, so the log of a failure comes after the
    // failure itself: what depends on both waits for this.
    void drained();

private:
    void drainEvents();
    void dispatch(const mpv_event& event);
    void handlePropertyChange(const mpv_event& event);
    void command(std::initializer_list<const char*> args);
    void setFlag(const char* name, bool value);

    std::unique_ptr<mpv_handle, void (*)(mpv_handle*)> handle_;
    bool shutDown_ = false;
};

} // namespace ambrelle
