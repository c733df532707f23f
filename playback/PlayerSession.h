// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/MediaEngine.h"
#include "playback/NetworkTrust.h"
#include "playback/PlayerState.h"
#include "playback/SessionSetup.h"
#include "playback/StreamFailure.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace ambrelle {

class PlaylistFetcher;

// One station at a time, without any window: opens an address (through its
// playlist when it is one), follows the engine's events for that attempt only,
// reopens a live stream that drops, and names a failure. Nothing here waits
// for the engine, and no failure of the engine leaves a call: it ends the
// attempt in the failed state. When the machine says that its network came back
// or that it woke, a live stream is opened afresh at once.
class PlayerSession : public QObject
{
    Q_OBJECT

public:
    // When the engine cannot start, the session stays unavailable and says why.
    PlayerSession(const MediaEngineFactory& makeEngine, const NetworkTrust& trust,
                  const SessionSetup& setup = {}, QObject* parent = nullptr);
    ~PlayerSession() override;

    bool available() const noexcept { return engine_ != nullptr; }
    QString unavailableReason() const { return unavailableReason_; }
    // For the picture view; only while available().
    MediaEngine& engine() { return *engine_; }

    // Opens the address; without automatic start it only waits for play().
    void open(const QString& address, bool autoStart);
    // Whatever plays stops; the names go.
    void close();
    void stop();
    void play();
    void pause();
    void togglePlayPause();

    void setVolume(int volume);
    void setMute(bool mute);
    void setSpeed(double speed);
    void setKeepAspect(bool keepAspect);
    void setVideoEnabled(bool enabled);

    PlayerState state() const noexcept { return state_; }
    QString stateText() const;
    QString stationName() const { return stationName_; }
    QString nowPlaying() const { return nowPlaying_; }
    // What the sound of the stream is, while it plays.
    AudioFacts audioFacts() const { return audioFacts_; }
    // The address being played, as opened after cleaning and playlist look-up.
    QString currentAddress() const;
    // Seconds played of this opening, or a negative value when there are none to show.
    double elapsed() const noexcept { return elapsed_; }

signals:
    void stateChanged(ambrelle::PlayerState state);
    void stationNameChanged(const QString& name);
    void nowPlayingChanged(const QString& title);
    void audioFactsChanged(const ambrelle::AudioFacts& facts);
    // The status line may read differently (a new state, or the buffer's fill).
    void statusChanged();
    void elapsedChanged(double seconds);
    // The first sound of an opened address has been decoded.
    void audioStarted();
    void videoTrackChanged(bool present);
    void videoShownChanged(bool shown);

private:
    // One try at the current address, from its loadfile (or the wait before it)
    // to its verdict; replaced whole when the next one starts, so nothing of an
    // earlier try is ever taken for this one's.
    struct Attempt {
        bool active = false;
        // The loadfile waits until the engine has let go of the last stream.
        bool holding = false;
        // The entry its loadfile made, and those that a playlist read by the
        // engine put in its place. Events of others are not ours.
        QSet<qint64> entries;
        QSet<qint64> unfinished;
        bool started = false;   // one of our entries has begun
        bool hasPlayed = false; // it has produced sound
        // Our file ended and the engine has nothing of ours left to try; the
        // verdict waits for the engine's log, which explains the end.
        bool ended = false;
        bool exhausted = false;
        EndReason endReason = EndReason::Stopped;
        EndError endError = EndError::None;
        double duration = -1;
        double lastPlayed = 0;
        FailureClassifier classifier;
    };

    template <typename Call> void guarded(Call&& call) noexcept;
    void connectEngine();
    void connectSystem(SystemEvents& system);
    void tryCandidate(int index);
    void startAttempt();
    void loadHeld();
    bool engineHoldsStream() const noexcept;
    void endPlayback();
    void beginReopening();
    void scheduleReopen();
    void reopenNow();
    void dropAttemptToReopen();
    bool playsLive() const;
    bool pauseOutlivedCache() const;
    void failCandidate(StreamFailure failure, int httpStatus);
    void fail(StreamFailure failure, int httpStatus = 0);
    void failEngine() noexcept;
    void quitAttempt() noexcept;
    void setState(PlayerState state);
    void setVideoTrack(bool present);
    void setStationName(const QString& name);
    void setNowPlaying(const QString& title);
    void setAudioFacts(const AudioFacts& facts);
    void refreshElapsed();
    bool isLive() const;
    bool isOurs(qint64 entry) const noexcept;

    void onFileStarted(qint64 entry);
    void onFileLoaded(qint64 entry);
    void onPlaybackRestarted(qint64 entry);
    void onFileEnded(const FileEnd& end);
    void onIdleChanged(bool idle);
    void onDrained();
    void conclude(EndReason reason, EndError error);
    void onNoAudio();
    void onNetworkLost();
    void onNetworkReturned();
    void onGoingToSleep();
    void onWoken();

    std::unique_ptr<MediaEngine> engine_;
    QString unavailableReason_;
    PlaylistFetcher* fetcher_;
    SessionTimings timings_;

    QTimer reopenTimer_;
    QTimer noAudioTimer_;
    QTimer releaseTimer_;
    ReopenSchedule reopenSchedule_;

    PlayerState state_ = PlayerState::Idle;
    QString idleText_;
    StreamFailure failure_ = StreamFailure::None;
    int failureStatus_ = 0;
    QString url_;
    QString address_;
    QStringList candidates_;
    int candidate_ = 0;
    QString stationName_;
    QString nowPlaying_;
    AudioFacts audioFacts_;
    int bufferingPercent_ = 0;
    double elapsed_ = -1;
    // The engine's count of seconds played, as it last said.
    double playbackTime_ = -1;

    Attempt attempt_;
    // A live stream that played is being reopened, since this long ago.
    bool reopening_ = false;
    QElapsedTimer reopeningFor_;
    // The live stream went quiet for the machine's sleep, and waits for the wake.
    bool asleep_ = false;
    // The network went away under a stream that was playing.
    bool networkWentAway_ = false;

    // The engine's pause, since when, and whether the machine slept or lost its
    // network meanwhile, so that what the cache holds is stale whatever the time.
    bool paused_ = false;
    QElapsedTimer pausedFor_;
    bool pauseOutlived_ = false;
    bool videoTrack_ = false;

    // What the engine holds, whoever asked for it: entries that began and
    // have not ended, and the last one loaded that has not begun yet.
    QSet<qint64> openEntries_;
    qint64 unstartedEntry_ = 0;
};

} // namespace ambrelle
