// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/engine/MediaEngine.h"
#include "playback/rules/NetworkTrust.h"
#include "playback/rules/StreamFailure.h"
#include "playback/session/EngineLedger.h"
#include "playback/session/ListenerRules.h"
#include "playback/session/PlayerState.h"
#include "playback/session/SessionClock.h"
#include "playback/session/SessionSetup.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace ambrelle {

class PlaylistFetcher;
class SystemEvents;

// One station at a time, without any window: opens an address (through its
// playlist when it is one), follows the engine's events for that attempt only,
// and carries out what the rule table (decide) answers to each event: the
// listener's, the stream's, the machine's and its own clocks'. Nothing here
// waits for the engine, and no failure of the engine leaves a call: it ends
// the attempt in the failed state.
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
    // A file that has played, with a length: how long it is, in seconds, and
    // where it is or goes on from. Negative for a station, which has neither.
    double length() const noexcept { return shownLength_; }
    double position() const noexcept;
    // Only a file with a length moves to where the listener asks; a station never does.
    bool seekable() const noexcept { return length() > 0; }
    // Moves a seekable file that the engine holds to `seconds` from its start;
    // where it went comes back as positionJumped.
    void seek(double seconds);

signals:
    void stateChanged(ambrelle::PlayerState state);
    void stationNameChanged(const QString& name);
    void nowPlayingChanged(const QString& title);
    void audioFactsChanged(const ambrelle::AudioFacts& facts);
    // The status line may read differently (a new state, or the buffer's fill).
    void statusChanged();
    void elapsedChanged(double seconds);
    // The length changed, and with it whether the stream seeks.
    void lengthChanged(double seconds);
    // The file went to `seconds` other than by playing on: a seek, or an
    // opening again part-way.
    void positionJumped(double seconds);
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
        // The entry its loadfile made, and those that a playlist read by the
        // engine put in its place. Events of others are not ours.
        QSet<qint64> entries;
        QSet<qint64> unfinished;
        bool started = false;   // one of our entries has begun
        bool loaded = false;    // and the engine has opened it
        bool hasPlayed = false; // it has produced sound
        // Our file ended and the engine has nothing of ours left to try; the
        // verdict waits for the engine's log, which explains the end.
        bool ended = false;
        bool exhausted = false;
        EndReason endReason = EndReason::Stopped;
        EndError endError = EndError::None;
        // Where its load starts, in seconds; negative from the start or the live edge.
        double startSeconds = -1;
        StreamFacts facts;
        // The file's length as last known, in seconds.
        double duration = -1;
        FailureClassifier classifier;
    };
    struct Failure {
        StreamFailure failure = StreamFailure::None;
        int httpStatus = 0;
    };

    template <typename Call> void guarded(Call&& call) noexcept;
    void connectEngine();
    void connectSystem();
    void connectPosition();
    void refreshLength();

    // How long a reconnection waits.
    enum class Wait { Schedule, Longest };

    // Asks the rule table and carries out its answer.
    Situation situation() const noexcept;
    void handle(Event event);
    void handle(Event event, Failure failure);
    void carryOut(Action action, Failure failure);
    void follow(Event event);
    void hold();
    void unpause();
    void reconnect(double startSeconds);
    void reconnectAfter(Wait wait);
    void beginReconnecting();

    void openAfresh();
    void tryCandidate(int index);
    void takeEntries(const QStringList& entries);
    void startAttempt(double startSeconds);
    void loadHeld();
    void endPlayback();
    void dropTry();
    void fail(Failure failure);
    void failEngine() noexcept;
    void quitAttempt() noexcept;
    void answerSleep();
    bool isOurs(qint64 entry) const noexcept;

    void onFileStarted(qint64 entry);
    void onFileLoaded(qint64 entry);
    void onPlaybackRestarted(qint64 entry);
    void onFileEnded(const FileEnd& end);
    void onIdleChanged(bool idle);
    void onDrained();
    void conclude(EndReason reason, EndError error);
    void onCallRefused(qint64 entry);

    PlayerState shownState() const;
    void refreshState();
    void setState(PlayerState state);
    void setVideoTrack(bool present);
    void setStationName(const QString& name);
    void setNowPlaying(const QString& title);
    void setAudioFacts(const AudioFacts& facts);
    void refreshElapsed();

    std::unique_ptr<SessionClock> ownClock_;
    SessionClock& clock_;
    SystemEvents* system_;
    std::unique_ptr<MediaEngine> engine_;
    QString unavailableReason_;
    PlaylistFetcher* fetcher_;
    SessionTimings timings_;

    std::unique_ptr<ClockTimer> reopenTimer_;
    // Each address's own time to bring sound.
    std::unique_ptr<ClockTimer> deadline_;
    std::unique_ptr<ClockTimer> pauseTimer_;
    EngineLedger ledger_;
    ReopenSchedule reopenSchedule_;
    std::chrono::milliseconds reopeningSince_{0};

    // The rule table's inputs.
    Listener wants_ = Listener::Stop;
    StreamKind kind_ = StreamKind::Unknown;
    Phase phase_ = Phase::Idle;

    PlayerState state_ = PlayerState::Idle;
    // What Idle shows: ready, stopped or failed.
    PlayerState outcome_ = PlayerState::Idle;
    QString idleText_;
    Failure failure_;
    QString url_;
    QString address_;
    QStringList candidates_;
    int candidate_ = 0;
    // Addresses still to be tried for this station, however its playlists nest.
    int triesLeft_ = 0;
    QString stationName_;
    QString nowPlaying_;
    AudioFacts audioFacts_;
    int bufferingPercent_ = 0;
    double elapsed_ = -1;
    // The engine's count of seconds played, as it last said, and where a file
    // that played was when it was let go.
    double playbackTime_ = -1;
    double position_ = -1;
    bool videoTrack_ = false;
    // What the engine says of the file it plays (whosever it is), in seconds,
    // and the entry of ours that last began to sound.
    double timePos_ = -1;
    double duration_ = -1;
    double shownLength_ = -1;
    qint64 soundingEntry_ = 0;

    Attempt attempt_;
    // A try of the station's has sounded since it was opened.
    bool played_ = false;
    // The fetch under way is this many attempts' own.
    quint64 attempts_ = 0;
    quint64 fetchFor_ = 0;
    bool enginePaused_ = false;
    // The machine waits to sleep until the engine holds no stream.
    bool sleepWaits_ = false;
};

} // namespace ambrelle
