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

// The rule table's name for a verdict of the engine's. A file over the
// network that ends short of its length lost its connection: mpv's own
// reconnects gave up and called what they had the end.
Event EventOf(EndReason reason, StreamFailure failure, bool short_) noexcept
{
    if (reason == EndReason::Finished && failure == StreamFailure::NoAudioData)
        return short_ ? Event::EndedShort : Event::Ended;
    switch (failure) {
    case StreamFailure::NotFound:
        return Event::FailedNotFound;
    case StreamFailure::UnsupportedAddress:
    case StreamFailure::Refused:
    case StreamFailure::UntrustedCertificate:
        return Event::FailedRefused;
    case StreamFailure::NoAudioDevice:
        return Event::SoundLost;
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

// Some seconds of slack: the count of seconds played is whole, and a file's
// length is the container's estimate.
constexpr double EndSlackSeconds = 3;

bool EndsShort(StreamKind kind, const StreamFacts& facts, double position) noexcept
{
    return kind == StreamKind::NetworkFile && facts.duration > 0 && position >= 0 &&
           position + EndSlackSeconds < facts.duration;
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
        if (attempt_.active && fetchFor_ == attempts_ && phase_ == Phase::Resolving)
            guarded([&] { takeEntries(entries); });
    });
    // The address is the stream itself: it goes to the engine as it is.
    connect(fetcher_, &PlaylistFetcher::isStream, this, [this] {
        if (attempt_.active && fetchFor_ == attempts_ && phase_ == Phase::Resolving)
            guarded([this] {
                phase_ = Phase::Connecting;
                startAttempt(-1);
            });
    });
    connect(fetcher_, &PlaylistFetcher::failed, this,
            [this](StreamFailure failure, int httpStatus) {
                if (attempt_.active && fetchFor_ == attempts_ && phase_ == Phase::Resolving)
                    guarded([&] {
                        handle(EventOf(EndReason::Failed, failure, false), {failure, httpStatus});
                    });
            });
    connectEngine();
    connectPosition();
}

PlayerSession::~PlayerSession() = default;

// Engine calls and rule handling started by a signal, a timer or the public interface run through
// here, so a std::exception becomes the failed state instead of passing into Qt or the caller.
// Anything else thrown meets the noexcept and ends the program.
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
    // Until the server names the station, it is called by the file name of
    // the entry: a title tag names the song, not the station.
    connect(engine, &MediaEngine::fileNameChanged, this, [this](const QString& fileName) {
        const QString name = PlainStreamText(fileName);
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
        // What the engine no longer says of an entry that is ending, one
        // property after another, is not forgotten: its facts only grow.
        if (!facts.known)
            return;
        StreamFacts& known = attempt_.facts;
        known.known = true;
        known.viaNetwork = facts.viaNetwork;
        known.seekable = known.seekable || facts.seekable;
        known.fileSize = std::max(known.fileSize, facts.fileSize);
        attempt_.duration = std::max(attempt_.duration, facts.duration);
        // What the last stream's end says may come after the reconnection's
        // start: what played stays what it was until the reconnection sounds.
        if (!played_ || attempt_.hasPlayed)
            kind_ = KindOf(known);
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
    connect(&system, &SystemEvents::soundReturned, this,
            [this] { guarded([this] { handle(Event::SoundBack); }); });
}

// The machine may sleep once the engine holds no stream of the station's; one
// that the rules keep (a file on this machine) is kept over the sleep.
void PlayerSession::answerSleep()
{
    if (!sleepWaits_)
        return;
    const bool keeps = kind_ == StreamKind::LocalFile && phase_ != Phase::Idle;
    // Returning here leaves sleepWaits_ set, so the question is put again at the next end or idle
    // of the engine.
    if (engine_ && !keeps && ledger_.holdsStream())
        return;
    // Cleared first, so one request to sleep gets one answer however many ends follow. system_ is
    // not null here, since only its own signal sets the flag.
    sleepWaits_ = false;
    system_->letGoForSleep();
}

QString PlayerSession::currentAddress() const
{
    // With no candidates yet, as during a playlist fetch or before the first play, the cleaned
    // address itself is the answer.
    return candidate_ < candidates_.size() ? candidates_.at(candidate_) : address_;
}

Situation PlayerSession::situation() const noexcept
{
    Situation now;
    now.wants = wants_;
    now.kind = kind_;
    now.now = phase_;
    now.heard = played_ ? Heard::Played : Heard::Never;
    now.tries = candidate_ + 1 < candidates_.size() && triesLeft_ > 0 ? Tries::Left : Tries::Spent;
    return now;
}

void PlayerSession::handle(Event event)
{
    handle(event, Failure{});
}

void PlayerSession::handle(Event event, Failure failure)
{
    if (!engine_)
        return;
    const Action action = decide(situation(), event);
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
    case Event::EndedShort:
    case Event::FailedTransient:
    case Event::FailedNotFound:
    case Event::FailedRefused:
    case Event::FailedHere:
    case Event::SoundLost:
    case Event::NetworkBack:
    case Event::Sleep:
    case Event::Wake:
    case Event::SoundBack:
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
    case Action::OpenAfresh:
        openAfresh();
        break;
    case Action::RetryNow:
        dropTry();
        tryCandidate(candidate_);
        break;
    case Action::RetryAfterWake:
        dropTry();
        reopenTimer_->start(timings_.reopen.mostAfter);
        break;
    case Action::TryNextAddress:
        dropTry();
        tryCandidate(candidate_ + 1);
        break;
    case Action::ReconnectNow:
        reconnect(-1);
        break;
    case Action::ResumeAtPosition:
        reconnect(position_);
        break;
    case Action::ReconnectOnSchedule:
        reconnectAfter(Wait::Schedule);
        break;
    case Action::ReconnectAfterWake:
        reconnectAfter(Wait::Longest);
        break;
    case Action::WaitForSound:
        dropTry();
        failure_ = failure;
        phase_ = Phase::Silenced;
        // The server may be back already, before the output's failure was heard.
        if (system_)
            system_->askForSound();
        break;
    case Action::LetGo:
        dropTry();
        phase_ = Phase::LetGo;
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
    // Whether a long pause matters is the rule table's: a station's cache grows
    // stale, a file's does not.
    if (!pauseTimer_->active())
        pauseTimer_->start(timings_.longPause);
}

void PlayerSession::unpause()
{
    pauseTimer_->stop();
    engine_->setPaused(false);
    enginePaused_ = false;
}

// The address that played is opened again, with its addresses counted anew,
// from `startSeconds` when that is not negative.
void PlayerSession::reconnect(double startSeconds)
{
    dropTry();
    beginReconnecting();
    triesLeft_ = MaxPlaylistEntries + 1;
    startAttempt(startSeconds);
}

// The reconnection waits; the due time answers with the rule table's reopening.
void PlayerSession::reconnectAfter(Wait wait)
{
    dropTry();
    beginReconnecting();
    // Over a sleep the wake opens it; this try is there should the wake go unheard.
    reopenTimer_->start(wait == Wait::Longest
                            ? timings_.reopen.mostAfter
                            : reopenSchedule_.next(clock_.now() - reopeningSince_));
}

// The schedule counts from the loss, not from each try.
void PlayerSession::beginReconnecting()
{
    if (phase_ != Phase::Connecting) {
        reopeningSince_ = clock_.now();
        reopenSchedule_.reset();
    }
    phase_ = Phase::Connecting;
}

// Stops the try under way and what the engine holds of it.
void PlayerSession::dropTry()
{
    // Unlike quitAttempt, this leaves the phase, played_ and the shown facts alone, for a caller
    // that goes on with the same station.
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
        kind_ = StreamKind::Unknown;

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
        handle(Event::Play);
    });
}

void PlayerSession::openAfresh()
{
    if (address_.isEmpty())
        return;
    played_ = false;
    position_ = -1;
    triesLeft_ = MaxPlaylistEntries + 1;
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
    // With no sound to hold, the press gives the station up instead of pausing it.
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
    // Zero, negative speeds and NaN fail the comparison, and infinity fails isfinite; 1.5 passes.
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

// A playlist that the engine cannot read is read here, in the place of the
// address that named it; anything else goes to the engine.
void PlayerSession::tryCandidate(int index)
{
    candidate_ = index;
    kind_ = StreamKind::Unknown;
    const PlaylistFormat format = OwnPlaylistFormat(currentAddress());
    if (format == PlaylistFormat::None) {
        phase_ = Phase::Connecting;
        startAttempt(-1);
        return;
    }
    phase_ = Phase::Resolving;
    --triesLeft_;
    attempt_ = Attempt{};
    attempt_.active = true;
    fetchFor_ = ++attempts_;
    refreshState();
    fetcher_->fetch(currentAddress(), format);
}

// The entries of a playlist take its place, before the addresses after it;
// however the station's playlists nest, only so many addresses are tried.
void PlayerSession::takeEntries(const QStringList& entries)
{
    const int room = std::max(triesLeft_, 0);
    candidates_ = candidates_.mid(0, candidate_) + entries.mid(0, room) +
                  candidates_.mid(candidate_ + 1, std::max(room - int(entries.size()), 0));
    if (room == 0) {
        handle(Event::FailedTransient, {StreamFailure::EmptyPlaylist, 0});
        return;
    }
    tryCandidate(candidate_);
}

void PlayerSession::startAttempt(double startSeconds)
{
    attempt_ = Attempt{};
    attempt_.active = true;
    attempt_.startSeconds = startSeconds;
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
    const qint64 entry = engine_->load(currentAddress(), attempt_.startSeconds);
    attempt_.entries = {entry};
    attempt_.unfinished = {entry};
    ledger_.loaded(entry);
}

bool PlayerSession::isOurs(qint64 entry) const noexcept
{
    return attempt_.active && !ledger_.waiting() && attempt_.entries.contains(entry);
}

// Clears the try, its timers and its facts without calling the engine, so failEngine can use it
// after the engine has thrown. The caller decides whether to stop the engine, and must read
// attempt_.active beforehand.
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
    // A later entry of a playlist that the engine reads itself supersedes the
    // last end, and is what the stream is.
    if (!played_)
        kind_ = StreamKind::Unknown;
    attempt_.facts = {};
    attempt_.started = true;
    attempt_.ended = attempt_.exhausted = false;
}

void PlayerSession::onFileLoaded(qint64 entry)
{
    if (isOurs(entry) && attempt_.started) {
        attempt_.loaded = true;
        // An address's time counts from its first bytes, not from the request.
        if (!attempt_.hasPlayed)
            deadline_->start(timings_.noAudio);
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
    guarded([this] { handle(Event::Started); });
    refreshElapsed();
    if (first)
        emit audioStarted();
}

void PlayerSession::onFileEnded(const FileEnd& end)
{
    ledger_.ended(end.entry);
    if (!isOurs(end.entry)) {
        // The end of an earlier stream may be the one that the machine's sleep was waiting for.
        answerSleep();
        return;
    }
    attempt_.unfinished.remove(end.entry);
    if (end.reason == EndReason::Redirected) {
        // However the station's playlists nest, only so many addresses are tried.
        // The entries come in the place of the playlist, before those still
        // waiting after it, and the engine keeps no more than are left to try.
        const int left = std::max(triesLeft_, 0);
        // With 3 tries left and 5 entries inserted from number 20 on, entries 20 to 22 become ours
        // and the engine is told to keep 3. With 2 inserted and 2 older ones waiting, 4 exceed 3,
        // so the list is cut as well.
        const int taken = std::min(left, end.inserted);
        for (int i = 0; i < taken; ++i) {
            attempt_.entries.insert(end.firstInserted + i);
            attempt_.unfinished.insert(end.firstInserted + i);
        }
        if (taken < end.inserted || attempt_.unfinished.size() > left)
            guarded([&] { engine_->keepEntries(end.firstInserted, left); });
        // Either the playlist was empty or no tries are left. It counts as a failed end, but a
        // verdict follows only when no other entry of ours is waiting.
        if (taken == 0) {
            attempt_.ended = true;
            attempt_.exhausted = attempt_.unfinished.isEmpty();
            attempt_.endReason = EndReason::Failed;
            attempt_.endError = EndError::NothingToPlay;
        }
        return;
    }
    // An end by a stop call carries no verdict; what should follow was settled where the stop was
    // made.
    if (end.reason == EndReason::Stopped)
        return;
    if (attempt_.hasPlayed)
        refreshElapsed();
    attempt_.ended = true;
    // If entries 7 and 8 are ours and 7 ends, 8 is still unfinished and there is no verdict. The
    // start of 8 clears the end, and its own end then exhausts the try.
    attempt_.exhausted = attempt_.unfinished.isEmpty();
    attempt_.endReason = end.reason;
    attempt_.endError = end.error;
}

void PlayerSession::onIdleChanged(bool idle)
{
    if (!idle)
        return;
    ledger_.idle();
    // An idle engine has nothing more to try, even if entries it dropped are still listed as
    // unfinished. Without an end of ours, idleness proves nothing about this try.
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
    // Cleared before the verdict, so a further drained signal cannot conclude the same end twice.
    attempt_.ended = attempt_.exhausted = false;
    conclude(attempt_.endReason, attempt_.endError);
}

void PlayerSession::conclude(EndReason reason, EndError error)
{
    const StreamFailure failure = attempt_.classifier.classify(reason, error);
    const int httpStatus = attempt_.classifier.httpStatus();
    StreamFacts facts = attempt_.facts;
    facts.duration = attempt_.duration;
    // Nothing of ours is left in the engine.
    attempt_.unfinished.clear();
    handle(EventOf(reason, failure, EndsShort(kind_, facts, position_)), {failure, httpStatus});
}

void PlayerSession::fail(Failure failure)
{
    // This leaves the phase Idle, where shownState returns outcome_. failure_ is set before the
    // refresh, because receivers of its signals may read stateText.
    endPlayback();
    failure_ = failure;
    wants_ = Listener::Stop;
    outcome_ = PlayerState::Failed;
    refreshState();
}

// Sets the failed state directly instead of asking the rule table, whose actions could call the
// failing engine again. The one call that is still made, stop, has its std::exception swallowed.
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

// A refusal concerns the attempt whose entry was loaded when the call was
// made: one of an earlier stream, or of one already stopped, changes nothing.
void PlayerSession::onCallRefused(qint64 entry)
{
    if (isOurs(entry))
        failEngine();
}

PlayerState PlayerSession::shownState() const
{
    const bool pausing = wants_ == Listener::Pause;
    switch (phase_) {
    case Phase::Idle:
        return outcome_;
    case Phase::Resolving:
        return pausing ? PlayerState::Paused : PlayerState::Connecting;
    case Phase::Connecting:
        if (played_)
            return PlayerState::Reconnecting;
        if (pausing)
            return PlayerState::Paused;
        return attempt_.loaded ? PlayerState::Buffering : PlayerState::Connecting;
    case Phase::Playing:
    case Phase::Adrift:
        return pausing ? PlayerState::Paused : PlayerState::Playing;
    case Phase::Waiting:
        return pausing ? PlayerState::Paused : PlayerState::Buffering;
    case Phase::Silenced:
        return PlayerState::Failed;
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
    // A new try without sound has no time to show, so the old count goes once, with a signal.
    // Paused is excepted: a station let go at 42 s during a pause still shows 42.
    if (!attempt_.hasPlayed && state != PlayerState::Paused && elapsed_ >= 0) {
        elapsed_ = -1;
        emit elapsedChanged(elapsed_);
    }
    if (changed)
        emit stateChanged(state);
    // Sent even when the state is the same, since the text behind it may differ, as with a second
    // failure for another reason.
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
