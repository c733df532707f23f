#pragma once

#include "playback/MediaEngine.h"
#include "playback/NetworkTrust.h"
#include "playback/PlayerState.h"
#include "playback/StreamFailure.h"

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
// attempt in the failed state.
class PlayerSession : public QObject
{
    Q_OBJECT

public:
    // A stream that brings no decodable sound within this time is given up.
    static constexpr int NoAudioTimeoutMs = 15000;
    // The next stream waits for the engine to let go of the last one, so that
    // two are never open at once; an engine that says nothing is believed after this.
    static constexpr int ReleaseTimeoutMs = 1000;

    // When the engine cannot start, the session stays unavailable and says why.
    PlayerSession(const MediaEngineFactory& makeEngine, const NetworkTrust& trust,
                  QObject* parent = nullptr);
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
    template <typename Call> void guarded(Call&& call) noexcept;
    void connectEngine();
    void tryCandidate(int index);
    void startAttempt();
    void loadHeld();
    bool engineHoldsStream() const noexcept;
    void endPlayback();
    void scheduleReopen();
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

    std::unique_ptr<MediaEngine> engine_;
    QString unavailableReason_;
    PlaylistFetcher* fetcher_;

    QTimer reopenTimer_;
    QTimer noAudioTimer_;
    QTimer releaseTimer_;
    ReopenSchedule reopenSchedule_;
    FailureClassifier classifier_;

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

    // The attempt under way: the entry its loadfile made, and those that a
    // playlist read by the engine put in its place. Events of others are not ours.
    bool active_ = false;
    QSet<qint64> ownEntries_;
    QSet<qint64> ownUnfinished_;
    bool started_ = false;   // one of our entries has begun
    bool hasPlayed_ = false; // the current attempt has produced sound
    bool reopening_ = false; // a live stream that played is being reopened
    bool paused_ = false;
    bool videoTrack_ = false;
    double duration_ = -1;
    double lastPlayed_ = 0;
    // Our file ended and the engine has nothing of ours left to try; the
    // verdict waits for the engine's log, which explains the end.
    bool ended_ = false;
    bool exhausted_ = false;
    EndReason endReason_ = EndReason::Stopped;
    EndError endError_ = EndError::None;

    // What the engine holds, whoever asked for it: entries that began and
    // have not ended, and the last one loaded that has not begun yet.
    QSet<qint64> openEntries_;
    qint64 unstartedEntry_ = 0;
    // The attempt's loadfile waits until the engine has let go of the last stream.
    bool holding_ = false;
};

} // namespace ambrelle
