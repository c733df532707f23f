#include "playback/PlayerSession.h"

#include "playback/PlaylistFetcher.h"
#include "playback/StreamAddress.h"
#include "playback/StreamText.h"

#include <cmath>
#include <exception>

namespace ambrelle {

PlayerSession::PlayerSession(const MediaEngineFactory& makeEngine, const NetworkTrust& trust,
                             QObject* parent)
    : QObject(parent), fetcher_(new PlaylistFetcher(trust, this))
{
    try {
        engine_ = makeEngine();
    } catch (const std::exception& error) {
        unavailableReason_ = QString::fromUtf8(error.what());
    }
    if (!engine_) {
        failure_ = StreamFailure::EngineUnavailable;
        state_ = PlayerState::Failed;
        return;
    }

    reopenTimer_.setSingleShot(true);
    noAudioTimer_.setSingleShot(true);
    noAudioTimer_.setInterval(NoAudioTimeoutMs);
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(ReleaseTimeoutMs);
    connect(&reopenTimer_, &QTimer::timeout, this, [this] { guarded([this] { startAttempt(); }); });
    connect(&noAudioTimer_, &QTimer::timeout, this, [this] { guarded([this] { onNoAudio(); }); });
    connect(&releaseTimer_, &QTimer::timeout, this, [this] {
        openEntries_.clear();
        unstartedEntry_ = 0;
        guarded([this] { loadHeld(); });
    });
    connect(fetcher_, &PlaylistFetcher::resolved, this, [this](const QStringList& entries) {
        if (!active_ || !candidates_.isEmpty())
            return;
        guarded([&] {
            candidates_ = entries;
            tryCandidate(0);
        });
    });
    connect(fetcher_, &PlaylistFetcher::failed, this,
            [this](StreamFailure failure, int httpStatus) {
                if (active_ && candidates_.isEmpty())
                    guarded([&] { fail(failure, httpStatus); });
            });
    connectEngine();
}

PlayerSession::~PlayerSession() = default;

template <typename Call> void PlayerSession::guarded(Call&& call) noexcept
{
    try {
        call();
    } catch (const std::exception&) {
        failEngine();
    }
}

void PlayerSession::connectEngine()
{
    MediaEngine* engine = engine_.get();
    connect(engine, &MediaEngine::fileStarted, this, &PlayerSession::onFileStarted);
    connect(engine, &MediaEngine::fileLoaded, this, &PlayerSession::onFileLoaded);
    connect(engine, &MediaEngine::playbackRestarted, this, &PlayerSession::onPlaybackRestarted);
    connect(engine, &MediaEngine::fileEnded, this, &PlayerSession::onFileEnded);
    connect(engine, &MediaEngine::idleChanged, this, &PlayerSession::onIdleChanged);
    connect(engine, &MediaEngine::drained, this, [this] { guarded([this] { onDrained(); }); });
    connect(engine, &MediaEngine::logMessage, this, [this](const QString&, const QString& text) {
        if (active_ && !holding_)
            classifier_.noteLog(text);
    });
    connect(engine, &MediaEngine::metadataChanged, this, [this](const QVariantMap& metadata) {
        if (!active_ || holding_ || !started_)
            return;
        const QString name = StationNameFrom(metadata);
        if (!name.isEmpty())
            setStationName(name);
        setNowPlaying(NowPlayingFrom(metadata));
    });
    connect(engine, &MediaEngine::audioFactsChanged, this, [this](const AudioFacts& facts) {
        if (active_ && !holding_ && started_ && !ReadTheSame(audioFacts_, facts))
            setAudioFacts(facts);
    });
    connect(engine, &MediaEngine::bufferingChanged, this, [this](int percent) {
        bufferingPercent_ = percent;
        if (state_ == PlayerState::Buffering)
            emit statusChanged();
    });
    connect(engine, &MediaEngine::pausedForCacheChanged, this, [this](bool waiting) {
        if (!active_ || !hasPlayed_)
            return;
        if (waiting)
            setState(PlayerState::Buffering);
        else if (state_ == PlayerState::Buffering)
            setState(paused_ ? PlayerState::Paused : PlayerState::Playing);
    });
    connect(engine, &MediaEngine::pauseChanged, this, [this](bool paused) {
        paused_ = paused;
        if (active_ && hasPlayed_ &&
            (state_ == PlayerState::Playing || state_ == PlayerState::Paused))
            setState(paused ? PlayerState::Paused : PlayerState::Playing);
    });
    connect(engine, &MediaEngine::durationChanged, this,
            [this](double seconds) { duration_ = seconds; });
    connect(engine, &MediaEngine::playbackTimeChanged, this, [this](double seconds) {
        playbackTime_ = seconds;
        if (active_ && !holding_ && hasPlayed_ && !ended_)
            refreshElapsed();
    });
    connect(engine, &MediaEngine::callRefused, this, [this] { failEngine(); });
    connect(engine, &MediaEngine::videoTrackChanged, this,
            [this](bool present) { setVideoTrack(present && active_ && !holding_); });
    connect(engine, &MediaEngine::videoChanged, this, &PlayerSession::videoShownChanged);
}

QString PlayerSession::currentAddress() const
{
    return candidate_ < candidates_.size() ? candidates_.at(candidate_) : address_;
}

void PlayerSession::open(const QString& url, bool autoStart)
{
    url_ = url;
    if (!engine_)
        return;
    guarded([&] {
        endPlayback();
        setStationName({});
        setNowPlaying({});
        address_ = CleanAddress(url);
        candidates_.clear();
        candidate_ = 0;

        if (address_.isEmpty()) {
            idleText_ = QStringLiteral("No station address");
            setState(PlayerState::Idle);
            return;
        }
        if (!IsSupportedAddress(address_)) {
            fail(StreamFailure::UnsupportedAddress);
            return;
        }
        if (!autoStart) {
            idleText_ = QStringLiteral("Ready");
            setState(PlayerState::Idle);
            return;
        }
        if (const PlaylistFormat format = OwnPlaylistFormat(address_);
            format != PlaylistFormat::None) {
            active_ = true;
            setState(PlayerState::Connecting);
            fetcher_->fetch(address_, format);
            return;
        }
        candidates_ = {address_};
        tryCandidate(0);
    });
}

void PlayerSession::close()
{
    if (!engine_)
        return;
    guarded([this] {
        endPlayback();
        setStationName({});
        setNowPlaying({});
        setState(PlayerState::Stopped);
    });
}

void PlayerSession::stop()
{
    if (!engine_)
        return;
    guarded([this] {
        endPlayback();
        setState(PlayerState::Stopped);
    });
}

void PlayerSession::play()
{
    if (!engine_)
        return;
    switch (state_) {
    case PlayerState::Paused:
        guarded([this] { engine_->setPaused(false); });
        break;
    case PlayerState::Idle:
    case PlayerState::Stopped:
    case PlayerState::Failed:
        if (!address_.isEmpty())
            open(url_, true);
        break;
    case PlayerState::Connecting:
    case PlayerState::Buffering:
    case PlayerState::Playing:
    case PlayerState::Reconnecting:
        break;
    }
}

void PlayerSession::pause()
{
    if (engine_ && (state_ == PlayerState::Playing || state_ == PlayerState::Buffering))
        guarded([this] { engine_->setPaused(true); });
}

void PlayerSession::togglePlayPause()
{
    switch (state_) {
    case PlayerState::Playing:
    case PlayerState::Buffering:
        pause();
        break;
    case PlayerState::Connecting:
    case PlayerState::Reconnecting:
        stop();
        break;
    case PlayerState::Paused:
    case PlayerState::Idle:
    case PlayerState::Stopped:
    case PlayerState::Failed:
        play();
        break;
    }
}

void PlayerSession::setVolume(int volume)
{
    if (engine_)
        guarded([&] { engine_->setVolume(volume); });
}

void PlayerSession::setMute(bool mute)
{
    if (engine_)
        guarded([&] { engine_->setMute(mute); });
}

void PlayerSession::setSpeed(double speed)
{
    if (engine_ && speed > 0 && std::isfinite(speed))
        guarded([&] { engine_->setSpeed(speed); });
}

void PlayerSession::setKeepAspect(bool keepAspect)
{
    if (engine_)
        guarded([&] { engine_->setKeepAspect(keepAspect); });
}

void PlayerSession::setVideoEnabled(bool enabled)
{
    if (engine_)
        guarded([&] { engine_->setVideoEnabled(enabled); });
}

void PlayerSession::tryCandidate(int index)
{
    candidate_ = index;
    reopening_ = false;
    reopenSchedule_.reset();
    startAttempt();
}

void PlayerSession::startAttempt()
{
    active_ = true;
    started_ = hasPlayed_ = false;
    ended_ = exhausted_ = false;
    duration_ = -1;
    lastPlayed_ = 0;
    ownEntries_.clear();
    ownUnfinished_.clear();
    classifier_.reset();
    if (!reopening_)
        setState(PlayerState::Connecting);
    noAudioTimer_.start();
    if (engineHoldsStream()) {
        holding_ = true;
        releaseTimer_.start();
        return;
    }
    loadHeld();
}

void PlayerSession::loadHeld()
{
    if (!active_)
        return;
    holding_ = false;
    releaseTimer_.stop();
    if (paused_)
        engine_->setPaused(false);
    const qint64 entry = engine_->load(currentAddress());
    ownEntries_ = {entry};
    ownUnfinished_ = {entry};
    unstartedEntry_ = entry;
}

bool PlayerSession::engineHoldsStream() const noexcept
{
    return !openEntries_.isEmpty() || unstartedEntry_ != 0;
}

bool PlayerSession::isOurs(qint64 entry) const noexcept
{
    return active_ && !holding_ && ownEntries_.contains(entry);
}

void PlayerSession::quitAttempt() noexcept
{
    active_ = false;
    holding_ = false;
    reopening_ = false;
    started_ = hasPlayed_ = false;
    ended_ = exhausted_ = false;
    ownEntries_.clear();
    ownUnfinished_.clear();
    reopenTimer_.stop();
    noAudioTimer_.stop();
    releaseTimer_.stop();
    fetcher_->cancel();
    setVideoTrack(false);
    setAudioFacts({});
}

void PlayerSession::endPlayback()
{
    const bool wasActive = active_;
    quitAttempt();
    // The engine answers with the stream's end; the next attempt waits for it.
    if (wasActive)
        engine_->stop();
}

// A radio stream has no end, but mpv often guesses a length for one from its
// bit rate. A network file counts as finished only when it was played through
// to about the length it gave.
bool PlayerSession::isLive() const
{
    const bool playedThrough = duration_ > 0 && std::abs(duration_ - lastPlayed_) <= 2.0;
    return IsNetworkAddress(currentAddress()) && !playedThrough;
}

void PlayerSession::onFileStarted(qint64 entry)
{
    openEntries_.insert(entry);
    if (entry == unstartedEntry_)
        unstartedEntry_ = 0;
    if (!isOurs(entry))
        return;
    // A later entry of a playlist that the engine reads itself supersedes the last end.
    started_ = true;
    ended_ = exhausted_ = false;
}

void PlayerSession::onFileLoaded(qint64 entry)
{
    if (isOurs(entry) && started_ && state_ == PlayerState::Connecting)
        setState(PlayerState::Buffering);
}

void PlayerSession::onPlaybackRestarted(qint64 entry)
{
    if (!isOurs(entry) || !started_)
        return;
    noAudioTimer_.stop();
    const bool first = !hasPlayed_;
    hasPlayed_ = true;
    reopening_ = false;
    reopenSchedule_.reset();
    setState(paused_ ? PlayerState::Paused : PlayerState::Playing);
    refreshElapsed();
    if (first)
        emit audioStarted();
}

void PlayerSession::onFileEnded(const FileEnd& end)
{
    openEntries_.remove(end.entry);
    if (end.entry == unstartedEntry_)
        unstartedEntry_ = 0;
    if (!isOurs(end.entry))
        return;
    ownUnfinished_.remove(end.entry);
    if (end.reason == EndReason::Redirected) {
        for (int i = 0; i < end.inserted; ++i) {
            ownEntries_.insert(end.firstInserted + i);
            ownUnfinished_.insert(end.firstInserted + i);
        }
        return;
    }
    if (end.reason == EndReason::Stopped)
        return;
    if (hasPlayed_)
        refreshElapsed();
    ended_ = true;
    exhausted_ = ownUnfinished_.isEmpty();
    endReason_ = end.reason;
    endError_ = end.error;
}

void PlayerSession::onIdleChanged(bool idle)
{
    if (!idle)
        return;
    openEntries_.clear();
    unstartedEntry_ = 0;
    if (active_ && !holding_ && ended_)
        exhausted_ = true;
}

// Acts once everything the engine had queued is in: a loadfile then never
// starts beside a stream whose end is still on its way, and a verdict has the
// log that explains it.
void PlayerSession::onDrained()
{
    if (holding_ && !engineHoldsStream())
        loadHeld();
    if (!active_ || holding_ || !ended_ || !exhausted_)
        return;
    ended_ = exhausted_ = false;
    conclude(endReason_, endError_);
}

void PlayerSession::conclude(EndReason reason, EndError error)
{
    const StreamFailure failure = classifier_.classify(reason, error);
    const bool played = hasPlayed_ || reopening_;
    if (played && !EndsPlayedStation(failure) && (reopening_ || isLive()))
        scheduleReopen();
    else if (IsDefinite(failure))
        failCandidate(failure, classifier_.httpStatus());
    else if (hasPlayed_) {
        endPlayback();
        setState(PlayerState::Stopped);
    } else {
        failCandidate(failure, classifier_.httpStatus());
    }
}

void PlayerSession::onNoAudio()
{
    if (!active_)
        return;
    if (reopening_) {
        scheduleReopen();
        return;
    }
    failCandidate(StreamFailure::NoAudioData, 0);
}

void PlayerSession::scheduleReopen()
{
    noAudioTimer_.stop();
    // What the engine may still hold of the last try goes before the next.
    if (holding_ || !ownUnfinished_.isEmpty())
        engine_->stop();
    holding_ = false;
    reopening_ = true;
    hasPlayed_ = false;
    setState(PlayerState::Reconnecting);
    reopenTimer_.start(reopenSchedule_.next());
}

void PlayerSession::failCandidate(StreamFailure failure, int httpStatus)
{
    if (failure != StreamFailure::NoAudioDevice && candidate_ + 1 < candidates_.size()) {
        engine_->stop();
        tryCandidate(candidate_ + 1);
        return;
    }
    fail(failure, httpStatus);
}

void PlayerSession::fail(StreamFailure failure, int httpStatus)
{
    endPlayback();
    failure_ = failure;
    failureStatus_ = httpStatus;
    setState(PlayerState::Failed);
}

void PlayerSession::failEngine() noexcept
{
    const bool wasActive = active_;
    quitAttempt();
    // What the engine still plays stops if it can; the failure is shown either way.
    if (wasActive) {
        try {
            engine_->stop();
        } catch (const std::exception&) {
        }
    }
    failure_ = StreamFailure::EngineFailed;
    failureStatus_ = 0;
    setState(PlayerState::Failed);
}

void PlayerSession::setState(PlayerState state)
{
    const bool changed = state != state_;
    state_ = state;
    if (!hasPlayed_ && state != PlayerState::Paused && elapsed_ >= 0) {
        elapsed_ = -1;
        emit elapsedChanged(elapsed_);
    }
    if (changed)
        emit stateChanged(state);
    emit statusChanged();
}

void PlayerSession::setVideoTrack(bool present)
{
    if (present == videoTrack_)
        return;
    videoTrack_ = present;
    emit videoTrackChanged(present);
}

void PlayerSession::setStationName(const QString& name)
{
    if (name == stationName_)
        return;
    stationName_ = name;
    emit stationNameChanged(name);
}

void PlayerSession::setNowPlaying(const QString& title)
{
    if (title == nowPlaying_)
        return;
    nowPlaying_ = title;
    emit nowPlayingChanged(title);
}

void PlayerSession::setAudioFacts(const AudioFacts& facts)
{
    if (facts == audioFacts_)
        return;
    audioFacts_ = facts;
    emit audioFactsChanged(facts);
}

void PlayerSession::refreshElapsed()
{
    const double seconds = playbackTime_;
    if (seconds >= 0)
        lastPlayed_ = seconds;
    elapsed_ = seconds;
    emit elapsedChanged(seconds);
}

QString PlayerSession::stateText() const
{
    switch (state_) {
    case PlayerState::Idle:
        return idleText_.isEmpty() ? QStringLiteral("Ready") : idleText_;
    case PlayerState::Connecting:
        return QStringLiteral("Connecting…");
    case PlayerState::Buffering:
        return QStringLiteral("Buffering %1%").arg(bufferingPercent_);
    case PlayerState::Playing:
        return QStringLiteral("Playing");
    case PlayerState::Paused:
        return QStringLiteral("Paused");
    case PlayerState::Reconnecting:
        return QStringLiteral("Reconnecting…");
    case PlayerState::Stopped:
        return QStringLiteral("Stopped");
    case PlayerState::Failed:
        return FailureText(failure_, failureStatus_);
    }
    return {};
}

} // namespace ambrelle
