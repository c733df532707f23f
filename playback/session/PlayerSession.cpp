// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/session/PlayerSession.h"

#include "playback/rules/PlaylistFile.h"
#include "playback/rules/StreamAddress.h"
#include "playback/rules/StreamText.h"
#include "playback/session/PlaylistFetcher.h"
#include "playback/session/SystemEvents.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace ambrelle {

namespace {

// The rule table's name for a verdict of the engine's.
Event EventOf(EndReason reason, StreamFailure failure) noexcept
{
    if (reason == EndReason::Finished && failure == StreamFailure::NoAudioData)
        return Event::Ended;
    switch (failure) {
    case StreamFailure::NotFound:
        return Event::FailedNotFound;
    case StreamFailure::UnsupportedAddress:
    case StreamFailure::Refused:
    case StreamFailure::UntrustedCertificate:
        return Event::FailedRefused;
    case StreamFailure::NoAudioDevice:
    case StreamFailure::EngineFailed:
    case StreamFailure::EngineUnavailable:
        return Event::FailedHere;
    case StreamFailure::None:
    case StreamFailure::CannotConnect:
    case StreamFailure::ServerError:
    case StreamFailure::NoAudioData:
    case StreamFailure::EmptyPlaylist:
    case StreamFailure::CannotPlay:
    case StreamFailure::TimedOut:
        break;
    }
    return Event::FailedTransient;
}

StreamKind KindOfAddress(const QString& address)
{
    return IsNetworkAddress(address) ? StreamKind::Live : StreamKind::LocalFile;
}

} // namespace

PlayerSession::PlayerSession(const MediaEngineFactory& makeEngine, const NetworkTrust& trust,
                             const SessionSetup& setup, QObject* parent)
    : QObject(parent), ownClock_(setup.clock ? nullptr : SystemClock()),
      clock_(setup.clock ? *setup.clock : *ownClock_), system_(setup.system),
      fetcher_(new PlaylistFetcher(trust, this)), timings_(setup.timings),
      reopenTimer_(clock_.timer([this] { guarded([this] { handle(Event::ReopenDue); }); })),
      deadline_(clock_.timer([this] {
          guarded([this] { handle(Event::FailedTransient, {StreamFailure::NoAudioData, 0}); });
      })),
      pauseTimer_(clock_.timer([this] { guarded([this] { handle(Event::PauseOutlivedCache); }); })),
      ledger_(clock_, setup.timings.release, [this] { guarded([this] { loadHeld(); }); }),
      reopenSchedule_(setup.timings.reopen)
{
    try {
        engine_ = makeEngine();
    } catch (const std::exception& error) {
        unavailableReason_ = QString::fromUtf8(error.what());
    }
    if (system_)
        connectSystem();
    if (!engine_) {
        failure_ = {StreamFailure::EngineUnavailable, 0};
        state_ = outcome_ = PlayerState::Failed;
        return;
    }

    connect(fetcher_, &PlaylistFetcher::resolved, this, [this](const QStringList& entries) {
        if (!attempt_.active || fetchFor_ != attempts_ || !candidates_.isEmpty())
            return;
        guarded([&] {
            candidates_ = entries.mid(0, MaxPlaylistEntries);
            triesLeft_ = MaxPlaylistEntries;
            tryCandidate(0);
        });
    });
    connect(fetcher_, &PlaylistFetcher::failed, this,
            [this](StreamFailure failure, int httpStatus) {
                if (attempt_.active && fetchFor_ == attempts_ && candidates_.isEmpty())
                    guarded([&] { fail({failure, httpStatus}); });
            });
    connectEngine();
    connectPosition();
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
        if (attempt_.active && !ledger_.waiting())
            attempt_.classifier.noteLog(text);
    });
    connect(engine, &MediaEngine::metadataChanged, this, [this](const QVariantMap& metadata) {
        if (!attempt_.active || ledger_.waiting() || !attempt_.started)
            return;
        const QString name = StationNameFrom(metadata);
        if (!name.isEmpty())
            setStationName(name);
        setNowPlaying(NowPlayingFrom(metadata));
    });
    // Until the server names the station, it is what the engine calls the stream.
    connect(engine, &MediaEngine::mediaTitleChanged, this, [this](const QString& title) {
        const QString name = PlainStreamText(title);
        if (attempt_.active && !ledger_.waiting() && attempt_.started && stationName_.isEmpty() &&
            !name.isEmpty())
            setStationName(name);
    });
    connect(engine, &MediaEngine::audioFactsChanged, this, [this](const AudioFacts& facts) {
        if (attempt_.active && !ledger_.waiting() && attempt_.started &&
            !ReadTheSame(audioFacts_, facts))
            setAudioFacts(facts);
    });
    connect(engine, &MediaEngine::streamFactsChanged, this, [this](const StreamFacts& facts) {
        if (!attempt_.active || ledger_.waiting() || !attempt_.started)
            return;
        attempt_.facts = facts;
        if (attempt_.hasPlayed && facts.known)
            kind_ = KindOf(facts);
    });
    connect(engine, &MediaEngine::bufferingChanged, this, [this](int percent) {
        bufferingPercent_ = percent;
        if (state_ == PlayerState::Buffering)
            emit statusChanged();
    });
    connect(engine, &MediaEngine::pausedForCacheChanged, this, [this](bool waiting) {
        if (!attempt_.active || !attempt_.hasPlayed)
            return;
        if (waiting) {
            guarded([this] { handle(Event::Stalled); });
        } else if (phase_ == Phase::Waiting) {
            deadline_->stop();
            phase_ = Phase::Playing;
            refreshState();
        }
    });
    connect(engine, &MediaEngine::pauseChanged, this,
            [this](bool paused) { enginePaused_ = paused; });
    connect(engine, &MediaEngine::playbackTimeChanged, this, [this](double seconds) {
        playbackTime_ = seconds;
        if (attempt_.active && !ledger_.waiting() && attempt_.hasPlayed && !attempt_.ended) {
            refreshElapsed();
            // Where a file goes on from, should it be opened again.
            if (seconds >= 0)
                position_ = seconds;
        }
    });
    connect(engine, &MediaEngine::callRefused, this,
            [this](const QString&, qint64 entry) { onCallRefused(entry); });
    connect(engine, &MediaEngine::videoTrackChanged, this, [this](bool present) {
        setVideoTrack(present && attempt_.active && !ledger_.waiting());
    });
    connect(engine, &MediaEngine::videoChanged, this, &PlayerSession::videoShownChanged);
}

// Connected after the engine's other signals, so that what those change of
// the stream's kind is known here.
void PlayerSession::connectPosition()
{
    MediaEngine* engine = engine_.get();
    connect(engine, &MediaEngine::positionChanged, this,
            [this](double seconds) { timePos_ = seconds; });
    connect(engine, &MediaEngine::durationChanged, this, [this](double seconds) {
        duration_ = seconds;
        refreshLength();
    });
    connect(engine, &MediaEngine::streamFactsChanged, this, &PlayerSession::refreshLength);
    connect(engine, &MediaEngine::playbackRestarted, this, [this](qint64 entry) {
        if (isOurs(entry))
            soundingEntry_ = entry;
        refreshLength();
    });
    connect(engine, &MediaEngine::positionJumped, this, [this](qint64 entry, double seconds) {
        if (!isOurs(entry) || !attempt_.hasPlayed || !seekable())
            return;
        timePos_ = seconds;
        emit positionJumped(position());
    });
    // Every change of what the station is or does passes through here.
    connect(this, &PlayerSession::statusChanged, this, &PlayerSession::refreshLength);
}

// The engine refines a file's length as it reads it; the desktop hears of a
// change of a second or more, and of a length that comes or goes.
void PlayerSession::refreshLength()
{
    const double now = played_ && kind_ != StreamKind::Live && duration_ > 0 ? duration_ : -1;
    if ((now > 0) == (shownLength_ > 0) && std::abs(now - shownLength_) < 1)
        return;
    shownLength_ = now;
    emit lengthChanged(now);
}

// While the engine holds the file it says where it is; between two openings,
// it is where the file goes on from.
double PlayerSession::position() const noexcept
{
    const double whole = length();
    if (whole <= 0)
        return -1;
    const double at = attempt_.hasPlayed && timePos_ >= 0 ? timePos_ : position_;
    return std::clamp(at, 0.0, whole);
}

void PlayerSession::seek(double seconds)
{
    if (!engine_ || !seekable() || !attempt_.hasPlayed || attempt_.ended ||
        !isOurs(soundingEntry_) || !std::isfinite(seconds))
        return;
    guarded([&] { engine_->seek(soundingEntry_, std::clamp(seconds, 0.0, length())); });
}

void PlayerSession::connectSystem()
{
    SystemEvents& system = *system_;
    connect(&system, &SystemEvents::networkLost, this,
            [this] { guarded([this] { handle(Event::NetworkLost); }); });
    connect(&system, &SystemEvents::networkReturned, this,
            [this] { guarded([this] { handle(Event::NetworkBack); }); });
    connect(&system, &SystemEvents::goingToSleep, this, [this] {
        sleepWaits_ = true;
        if (engine_)
            guarded([this] { handle(Event::Sleep); });
        answerSleep();
    });
    connect(&system, &SystemEvents::woken, this, [this] {
        sleepWaits_ = false;
        guarded([this] { handle(Event::Wake); });
    });
}

// The machine may sleep once the engine holds no stream of the station's; one
// that the rules keep (a file on this machine) is kept over the sleep.
void PlayerSession::answerSleep()
{
    if (!sleepWaits_)
        return;
    const bool keeps = kind_ == StreamKind::LocalFile && phase_ != Phase::Idle;
    if (engine_ && !keeps && ledger_.holdsStream())
        return;
    sleepWaits_ = false;
    system_->letGoForSleep();
}

QString PlayerSession::currentAddress() const
{
    return candidate_ < candidates_.size() ? candidates_.at(candidate_) : address_;
}

void PlayerSession::handle(Event event)
{
    handle(event, Failure{});
}

void PlayerSession::handle(Event event, Failure failure)
{
    if (!engine_)
        return;
    const Action action = decide(wants_, kind_, phase_, event);
    follow(event);
    carryOut(action, failure);
    // Another station follows at once: nothing is shown between the two.
    if (event != Event::Switch)
        refreshState();
}

// What the event itself changes of the listener's will and of what is happening.
void PlayerSession::follow(Event event)
{
    switch (event) {
    case Event::Play:
        wants_ = Listener::Play;
        break;
    case Event::Pause:
        if (wants_ != Listener::Stop)
            wants_ = Listener::Pause;
        break;
    case Event::Stop:
    case Event::Switch:
        wants_ = Listener::Stop;
        break;
    case Event::Started:
        phase_ = Phase::Playing;
        break;
    case Event::Stalled:
        // A connection that is cut without a word can leave the engine waiting
        // for ever: the wait has an address's time too.
        if (phase_ == Phase::Playing || phase_ == Phase::Adrift) {
            phase_ = Phase::Waiting;
            deadline_->start(timings_.noAudio);
        }
        break;
    case Event::NetworkLost:
        if (phase_ == Phase::Playing && kind_ != StreamKind::LocalFile)
            phase_ = Phase::Adrift;
        break;
    case Event::Ended:
    case Event::FailedTransient:
    case Event::FailedNotFound:
    case Event::FailedRefused:
    case Event::FailedHere:
    case Event::NetworkBack:
    case Event::Sleep:
    case Event::Wake:
    case Event::PauseOutlivedCache:
    case Event::ReopenDue:
        break;
    }
}

void PlayerSession::carryOut(Action action, Failure failure)
{
    switch (action) {
    case Action::Nothing:
        break;
    case Action::Hold:
        hold();
        break;
    case Action::Unpause:
        unpause();
        break;
    case Action::ReopenNow:
        if (phase_ == Phase::Idle)
            openAnew();
        else
            reopen(true);
        break;
    case Action::ResumeAtPosition:
        reopen(true);
        break;
    case Action::ReopenOnSchedule:
        reopen(false);
        break;
    case Action::NextAddress:
        nextAddress(failure);
        break;
    case Action::LetGo:
        letGo();
        break;
    case Action::End:
        endPlayback();
        outcome_ = PlayerState::Stopped;
        break;
    case Action::EndWithMessage:
        fail(failure.failure == StreamFailure::None ? Failure{StreamFailure::CannotPlay, 0}
                                                    : failure);
        break;
    }
}

void PlayerSession::hold()
{
    engine_->setPaused(true);
    enginePaused_ = true;
    // What the cache holds of a station grows stale; a file is read on where it was.
    if (kind_ == StreamKind::Live && !pauseTimer_->active())
        pauseTimer_->start(timings_.longPause);
}

void PlayerSession::unpause()
{
    pauseTimer_->stop();
    engine_->setPaused(false);
    enginePaused_ = false;
}

// The try under way goes, with whatever the engine holds of it; the next
// comes at once or after the schedule's wait. A file opens where it was.
void PlayerSession::reopen(bool atOnce)
{
    const bool forSleep = sleepWaits_;
    dropTry();
    // A station that never sounded is tried afresh; one that did is reconnected,
    // with its addresses counted anew.
    if (played_ || !atOnce) {
        if (phase_ != Phase::Reconnecting) {
            reopeningSince_ = clock_.now();
            reopenSchedule_.reset();
        }
        phase_ = Phase::Reconnecting;
        if (played_)
            triesLeft_ = MaxPlaylistEntries + 1;
    } else {
        phase_ = Phase::Connecting;
    }
    if (atOnce) {
        startAttempt();
        return;
    }
    // Over a sleep the wake opens it; this try is there should the wake go unheard.
    const auto wait =
        forSleep ? timings_.reopen.mostAfter : reopenSchedule_.next(clock_.now() - reopeningSince_);
    reopenTimer_->start(wait);
}

void PlayerSession::letGo()
{
    dropTry();
    phase_ = Phase::LetGo;
}

// Stops the try under way and what the engine holds of it.
void PlayerSession::dropTry()
{
    reopenTimer_->stop();
    deadline_->stop();
    pauseTimer_->stop();
    ledger_.cancel();
    fetcher_->cancel();
    // What was stopped before is on its way out already.
    if (attempt_.active && !attempt_.unfinished.isEmpty())
        engine_->stop();
    attempt_ = Attempt{};
}

void PlayerSession::open(const QString& url, bool autoStart)
{
    url_ = url;
    if (!engine_)
        return;
    guarded([&] {
        handle(Event::Switch);
        setStationName({});
        setNowPlaying({});
        address_ = CleanAddress(url);
        candidates_.clear();
        candidate_ = 0;
        played_ = false;
        position_ = -1;
        kind_ = KindOfAddress(address_);
        triesLeft_ = MaxPlaylistEntries + 1;

        if (address_.isEmpty()) {
            idleText_ = QStringLiteral("No station address");
            outcome_ = PlayerState::Idle;
            refreshState();
            return;
        }
        if (!IsSupportedAddress(address_)) {
            fail({StreamFailure::UnsupportedAddress, 0});
            return;
        }
        if (!autoStart) {
            idleText_ = QStringLiteral("Ready");
            outcome_ = PlayerState::Idle;
            refreshState();
            return;
        }
        openAnew();
    });
}

void PlayerSession::openAnew()
{
    if (address_.isEmpty())
        return;
    wants_ = Listener::Play;
    phase_ = Phase::Connecting;
    played_ = false;
    position_ = -1;
    kind_ = KindOfAddress(address_);
    triesLeft_ = MaxPlaylistEntries + 1;
    candidates_.clear();
    candidate_ = 0;
    if (const PlaylistFormat format = OwnPlaylistFormat(address_); format != PlaylistFormat::None) {
        attempt_ = Attempt{};
        attempt_.active = true;
        fetchFor_ = ++attempts_;
        refreshState();
        fetcher_->fetch(address_, format);
        return;
    }
    candidates_ = {address_};
    tryCandidate(0);
}

void PlayerSession::close()
{
    if (!engine_)
        return;
    guarded([this] {
        handle(Event::Stop);
        setStationName({});
        setNowPlaying({});
    });
}

void PlayerSession::stop()
{
    if (engine_)
        guarded([this] { handle(Event::Stop); });
}

void PlayerSession::play()
{
    if (engine_)
        guarded([this] { handle(Event::Play); });
}

void PlayerSession::pause()
{
    if (engine_)
        guarded([this] { handle(Event::Pause); });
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
    phase_ = Phase::Connecting;
    startAttempt();
}

void PlayerSession::startAttempt()
{
    attempt_ = Attempt{};
    attempt_.active = true;
    ++attempts_;
    refreshState();
    deadline_->start(timings_.noAudio);
    ledger_.loadWhenFree();
}

void PlayerSession::loadHeld()
{
    if (!attempt_.active)
        return;
    // The listener's pause holds through the reopening.
    const bool paused = wants_ == Listener::Pause;
    if (enginePaused_ != paused) {
        engine_->setPaused(paused);
        enginePaused_ = paused;
    }
    const double start = kind_ != StreamKind::Live ? position_ : -1;
    const qint64 entry = engine_->load(currentAddress(), start);
    lastLoad_ = entry;
    attempt_.entries = {entry};
    attempt_.unfinished = {entry};
    ledger_.loaded(entry);
}

bool PlayerSession::isOurs(qint64 entry) const noexcept
{
    return attempt_.active && !ledger_.waiting() && attempt_.entries.contains(entry);
}

void PlayerSession::quitAttempt() noexcept
{
    attempt_ = Attempt{};
    phase_ = Phase::Idle;
    played_ = false;
    reopenTimer_->stop();
    deadline_->stop();
    pauseTimer_->stop();
    ledger_.cancel();
    fetcher_->cancel();
    setVideoTrack(false);
    setAudioFacts({});
}

void PlayerSession::endPlayback()
{
    const bool wasActive = attempt_.active;
    quitAttempt();
    // The engine answers with the stream's end; the next attempt waits for it.
    if (wasActive)
        engine_->stop();
}

void PlayerSession::onFileStarted(qint64 entry)
{
    ledger_.started(entry);
    if (!isOurs(entry))
        return;
    // Each address of the station has its own time, and they are only so many.
    deadline_->start(timings_.noAudio);
    if (triesLeft_ <= 0) {
        // One that the engine began before it forgot the rest of its playlist.
        guarded([this] { engine_->stop(); });
        attempt_.unfinished.clear();
        attempt_.ended = attempt_.exhausted = true;
        return;
    }
    --triesLeft_;
    // A later entry of a playlist that the engine reads itself supersedes the last end.
    attempt_.started = true;
    attempt_.ended = attempt_.exhausted = false;
}

void PlayerSession::onFileLoaded(qint64 entry)
{
    if (isOurs(entry) && attempt_.started) {
        attempt_.loaded = true;
        refreshState();
    }
}

void PlayerSession::onPlaybackRestarted(qint64 entry)
{
    if (!isOurs(entry) || !attempt_.started)
        return;
    deadline_->stop();
    const bool first = !attempt_.hasPlayed;
    attempt_.hasPlayed = true;
    played_ = true;
    reopenSchedule_.reset();
    if (attempt_.facts.known)
        kind_ = KindOf(attempt_.facts);
    guarded([this] { handle(Event::Started); });
    refreshElapsed();
    if (first)
        emit audioStarted();
}

void PlayerSession::onFileEnded(const FileEnd& end)
{
    ledger_.ended(end.entry);
    if (!isOurs(end.entry)) {
        answerSleep();
        return;
    }
    attempt_.unfinished.remove(end.entry);
    if (end.reason == EndReason::Redirected) {
        // However the station's playlists nest, only so many addresses are tried.
        // The entries come in the place of the playlist, before those still
        // waiting after it, and the engine keeps no more than are left to try.
        const int left = std::max(triesLeft_, 0);
        const int taken = std::min(left, end.inserted);
        for (int i = 0; i < taken; ++i) {
            attempt_.entries.insert(end.firstInserted + i);
            attempt_.unfinished.insert(end.firstInserted + i);
        }
        if (taken < end.inserted || attempt_.unfinished.size() > left)
            guarded([&] { engine_->keepEntries(end.firstInserted, left); });
        if (taken == 0) {
            attempt_.ended = true;
            attempt_.exhausted = attempt_.unfinished.isEmpty();
            attempt_.endReason = EndReason::Failed;
            attempt_.endError = EndError::NothingToPlay;
        }
        return;
    }
    if (end.reason == EndReason::Stopped)
        return;
    if (attempt_.hasPlayed)
        refreshElapsed();
    attempt_.ended = true;
    attempt_.exhausted = attempt_.unfinished.isEmpty();
    attempt_.endReason = end.reason;
    attempt_.endError = end.error;
}

void PlayerSession::onIdleChanged(bool idle)
{
    if (!idle)
        return;
    ledger_.idle();
    if (attempt_.active && !ledger_.waiting() && attempt_.ended)
        attempt_.exhausted = true;
    answerSleep();
}

// Acts once everything the engine had queued is in: a loadfile then never
// starts beside a stream whose end is still on its way, and a verdict has the
// log that explains it.
void PlayerSession::onDrained()
{
    ledger_.drained();
    if (!attempt_.active || ledger_.waiting() || !attempt_.ended || !attempt_.exhausted)
        return;
    attempt_.ended = attempt_.exhausted = false;
    conclude(attempt_.endReason, attempt_.endError);
}

void PlayerSession::conclude(EndReason reason, EndError error)
{
    const StreamFailure failure = attempt_.classifier.classify(reason, error);
    const int httpStatus = attempt_.classifier.httpStatus();
    // Nothing of ours is left in the engine.
    attempt_.unfinished.clear();
    handle(EventOf(reason, failure), {failure, httpStatus});
}

void PlayerSession::nextAddress(Failure failure)
{
    if (failure.failure != StreamFailure::NoAudioDevice && candidate_ + 1 < candidates_.size() &&
        triesLeft_ > 0) {
        dropTry();
        tryCandidate(candidate_ + 1);
        return;
    }
    fail(failure);
}

void PlayerSession::fail(Failure failure)
{
    endPlayback();
    failure_ = failure;
    wants_ = Listener::Stop;
    outcome_ = PlayerState::Failed;
    refreshState();
}

void PlayerSession::failEngine() noexcept
{
    const bool wasActive = attempt_.active;
    quitAttempt();
    wants_ = Listener::Stop;
    // What the engine still plays stops if it can; the failure is shown either way.
    if (wasActive) {
        try {
            engine_->stop();
        } catch (const std::exception&) {
        }
    }
    failure_ = {StreamFailure::EngineFailed, 0};
    outcome_ = PlayerState::Failed;
    setState(PlayerState::Failed);
}

// A refusal of a call made for an earlier stream concerns it alone.
void PlayerSession::onCallRefused(qint64 entry)
{
    if (entry == lastLoad_)
        failEngine();
}

PlayerState PlayerSession::shownState() const
{
    const bool pausing = wants_ == Listener::Pause;
    switch (phase_) {
    case Phase::Idle:
        return outcome_;
    case Phase::Connecting:
        if (pausing)
            return PlayerState::Paused;
        return attempt_.loaded ? PlayerState::Buffering : PlayerState::Connecting;
    case Phase::Playing:
    case Phase::Adrift:
        return pausing ? PlayerState::Paused : PlayerState::Playing;
    case Phase::Waiting:
        return pausing ? PlayerState::Paused : PlayerState::Buffering;
    case Phase::Reconnecting:
        return PlayerState::Reconnecting;
    case Phase::LetGo:
        return PlayerState::Paused;
    }
    return outcome_;
}

void PlayerSession::refreshState()
{
    setState(shownState());
}

void PlayerSession::setState(PlayerState state)
{
    const bool changed = state != state_;
    state_ = state;
    if (!attempt_.hasPlayed && state != PlayerState::Paused && elapsed_ >= 0) {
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
    elapsed_ = playbackTime_;
    emit elapsedChanged(playbackTime_);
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
        return FailureText(failure_.failure, failure_.httpStatus);
    }
    return {};
}

} // namespace ambrelle
