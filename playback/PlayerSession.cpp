// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/PlayerSession.h"

#include "playback/PlaylistFetcher.h"
#include "playback/PlaylistFile.h"
#include "playback/StreamAddress.h"
#include "playback/StreamText.h"
#include "playback/SystemEvents.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace ambrelle {

// makeEngine may throw or return null. Either way the session stays usable as an object in state
// Failed: no timer or signal is connected, and the public calls test engine_ before they use it.
PlayerSession::PlayerSession(const MediaEngineFactory& makeEngine, const NetworkTrust& trust,
                             const SessionSetup& setup, QObject* parent)
    : QObject(parent), fetcher_(new PlaylistFetcher(trust, this)), timings_(setup.timings),
      reopenSchedule_(setup.timings.reopen)
{
    try {
        engine_ = makeEngine();
    } catch (const std::exception& error) {
        unavailableReason_ = QString::fromUtf8(error.what());
    }
    if (!engine_) {
        // Set directly and without signals, since nobody can be connected during construction.
        failure_ = StreamFailure::EngineUnavailable;
        state_ = PlayerState::Failed;
        return;
    }

    reopenTimer_.setSingleShot(true);
    noAudioTimer_.setSingleShot(true);
    noAudioTimer_.setInterval(timings_.noAudio);
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(timings_.release);
    // Calls startAttempt and not tryCandidate, which would clear reopening_ and start the schedule
    // over.
    connect(&reopenTimer_, &QTimer::timeout, this, [this] { guarded([this] { startAttempt(); }); });
    connect(&noAudioTimer_, &QTimer::timeout, this, [this] { guarded([this] { onNoAudio(); }); });
    // The engine has not reported the old stream's end in time. Forgetting its entries makes
    // engineHoldsStream false, and the load that was held back goes ahead.
    connect(&releaseTimer_, &QTimer::timeout, this, [this] {
        openEntries_.clear();
        unstartedEntry_ = 0;
        guarded([this] { loadHeld(); });
    });
    connect(fetcher_, &PlaylistFetcher::resolved, this, [this](const QStringList& entries) {
        // open marks an attempt active with candidates_ empty before it fetches, and an answer
        // counts just in that state. One that arrives after the attempt has ended is dropped.
        if (!attempt_.active || !candidates_.isEmpty())
            return;
        guarded([&] {
            candidates_ = entries.mid(0, MaxPlaylistEntries);
            tryCandidate(0);
        });
    });
    connect(fetcher_, &PlaylistFetcher::failed, this,
            [this](StreamFailure failure, int httpStatus) {
                if (attempt_.active && candidates_.isEmpty())
                    guarded([&] { fail(failure, httpStatus); });
            });
    connectEngine();
    // system may be null; the session then runs without sleep and network events.
    if (setup.system)
        connectSystem(*setup.system);
}

PlayerSession::~PlayerSession() = default;

// Turns an exception from the engine into the state Failed. Slots run their engine calls through
// here because Qt does not support exceptions that leave a slot.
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
        // While an attempt is holding, the engine is still closing the previous stream, whose log
        // lines would skew the verdict on the new one.
        if (attempt_.active && !attempt_.holding)
            attempt_.classifier.noteLog(text);
    });
    connect(engine, &MediaEngine::metadataChanged, this, [this](const QVariantMap& metadata) {
        // started is tested too, because metadata that comes before this attempt's file has
        // started belongs to what played earlier.
        if (!attempt_.active || attempt_.holding || !attempt_.started)
            return;
        const QString name = StationNameFrom(metadata);
        // Metadata without a station name leaves the known name standing, while the title follows
        // whatever the new metadata gives.
        if (!name.isEmpty())
            setStationName(name);
        setNowPlaying(NowPlayingFrom(metadata));
    });
    // Until the server names the station, it is what the engine calls the stream.
    connect(engine, &MediaEngine::mediaTitleChanged, this, [this](const QString& title) {
        const QString name = PlainStreamText(title);
        if (attempt_.active && !attempt_.holding && attempt_.started && stationName_.isEmpty() &&
            !name.isEmpty())
            setStationName(name);
    });
    connect(engine, &MediaEngine::audioFactsChanged, this, [this](const AudioFacts& facts) {
        if (attempt_.active && !attempt_.holding && attempt_.started &&
            !ReadTheSame(audioFacts_, facts))
            setAudioFacts(facts);
    });
    connect(engine, &MediaEngine::bufferingChanged, this, [this](int percent) {
        // Stored in any state, so the figure is current when Buffering begins, but announced only
        // while stateText shows it.
        bufferingPercent_ = percent;
        if (state_ == PlayerState::Buffering)
            emit statusChanged();
    });
    connect(engine, &MediaEngine::pausedForCacheChanged, this, [this](bool waiting) {
        // Before the first sound, onFileLoaded decides when Connecting turns into Buffering.
        // Afterwards the end of a stall changes the state only out of Buffering, so it cannot
        // disturb Reconnecting or Paused.
        if (!attempt_.active || !attempt_.hasPlayed)
            return;
        if (waiting)
            setState(PlayerState::Buffering);
        else if (state_ == PlayerState::Buffering)
            setState(paused_ ? PlayerState::Paused : PlayerState::Playing);
    });
    connect(engine, &MediaEngine::pauseChanged, this, [this](bool paused) {
        // The clock starts on the change to paused, so a repeated report does not restart the time
        // that pauseOutlivedCache measures.
        if (paused && !paused_)
            pausedFor_.start();
        paused_ = paused;
        if (!paused)
            pauseOutlived_ = false;
        // A pause during Buffering or Reconnecting is just noted in paused_. The state catches up
        // when the stall ends or playback restarts, as both consult paused_.
        if (attempt_.active && attempt_.hasPlayed &&
            (state_ == PlayerState::Playing || state_ == PlayerState::Paused))
            setState(paused ? PlayerState::Paused : PlayerState::Playing);
    });
    // Kept in the attempt, so it is forgotten with it; isLive compares it with the last position.
    connect(engine, &MediaEngine::durationChanged, this,
            [this](double seconds) { attempt_.duration = seconds; });
    connect(engine, &MediaEngine::playbackTimeChanged, this, [this](double seconds) {
        // Stored even when it is not shown, because refreshElapsed reads it later from
        // onPlaybackRestarted and onFileEnded.
        playbackTime_ = seconds;
        if (attempt_.active && !attempt_.holding && attempt_.hasPlayed && !attempt_.ended)
            refreshElapsed();
    });
    // Needs no guarded, since failEngine catches what the engine's stop throws.
    connect(engine, &MediaEngine::callRefused, this, [this] { failEngine(); });
    connect(engine, &MediaEngine::videoTrackChanged, this, [this](bool present) {
        // A track reported by a stream that is still closing counts as no video.
        setVideoTrack(present && attempt_.active && !attempt_.holding);
    });
    connect(engine, &MediaEngine::videoChanged, this, &PlayerSession::videoShownChanged);
}

void PlayerSession::connectSystem(SystemEvents& system)
{
    connect(&system, &SystemEvents::networkLost, this,
            [this] { guarded([this] { onNetworkLost(); }); });
    connect(&system, &SystemEvents::networkReturned, this,
            [this] { guarded([this] { onNetworkReturned(); }); });
    connect(&system, &SystemEvents::goingToSleep, this,
            [this] { guarded([this] { onGoingToSleep(); }); });
    connect(&system, &SystemEvents::woken, this, [this] { guarded([this] { onWoken(); }); });
}

QString PlayerSession::currentAddress() const
{
    // While a playlist is being fetched candidates_ is empty, 0 < 0 is false, and address_ is the
    // answer.
    return candidate_ < candidates_.size() ? candidates_.at(candidate_) : address_;
}

// Playback ends before address_ and candidates_ change, because currentAddress reads them for the
// attempt under way. An unsupported address, or one opened without autoStart, stays in address_,
// so a later play can open url_ again.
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
            // Active with no candidates is the state in which the fetcher's slots accept an
            // answer. noAudioTimer_ is not running yet; it starts with the first candidate.
            attempt_ = Attempt{};
            attempt_.active = true;
            setState(PlayerState::Connecting);
            fetcher_->fetch(address_, format);
            return;
        }
        // A direct address becomes a list of one, so it takes the same path as a playlist's
        // entries.
        candidates_ = {address_};
        tryCandidate(0);
    });
}

// Clears the shown names, which stop leaves standing. url_ and address_ stay, so play can open the
// station again.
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
        guarded([this] {
            // After a long pause the cached sound is old and the connection may be gone, so a
            // network stream is opened afresh instead of resumed.
            if (pauseOutlivedCache())
                reopenNow();
            else
                engine_->setPaused(false);
        });
        break;
    case PlayerState::Idle:
    case PlayerState::Stopped:
    case PlayerState::Failed:
        // Starts over from the raw address, including the fetch of a playlist.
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

// Does not set the state itself; that follows when the engine reports pauseChanged.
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
    // Nothing sounds yet that could be paused, so the toggle ends the try.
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
    // Zero, negative values and NaN fail the first comparison, and infinity fails isfinite; such
    // speeds are ignored.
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

// index must lie within candidates_. Clearing reopening_ makes this a first try: the state shows
// Connecting, and silence counts as a failure instead of leading to another reopen.
void PlayerSession::tryCandidate(int index)
{
    candidate_ = index;
    reopening_ = false;
    reopenSchedule_.reset();
    startAttempt();
}

void PlayerSession::startAttempt()
{
    // The fresh Attempt has none of the earlier entry ids, so late events of the previous try fail
    // isOurs.
    attempt_ = Attempt{};
    attempt_.active = true;
    if (!reopening_)
        setState(PlayerState::Connecting);
    // Started before the test below, so time spent waiting for the old stream counts towards the
    // time allowed for sound.
    noAudioTimer_.start();
    // With an earlier stream still open the load is put off until onDrained finds it gone or
    // releaseTimer_ runs out.
    if (engineHoldsStream()) {
        attempt_.holding = true;
        releaseTimer_.start();
        return;
    }
    loadHeld();
}

void PlayerSession::loadHeld()
{
    if (!attempt_.active)
        return;
    attempt_.holding = false;
    releaseTimer_.stop();
    // A pause left over from the previous stream would hold the new one as well.
    if (paused_)
        engine_->setPaused(false);
    const qint64 entry = engine_->load(currentAddress());
    attempt_.entries = {entry};
    attempt_.unfinished = {entry};
    // Marks the entry as held by the engine from the load on, before onFileStarted moves it to
    // openEntries_.
    unstartedEntry_ = entry;
}

// Covers an entry's whole life: unstartedEntry_ from load to start, openEntries_ from start to
// end. A zero in unstartedEntry_ means none.
bool PlayerSession::engineHoldsStream() const noexcept
{
    return !openEntries_.isEmpty() || unstartedEntry_ != 0;
}

bool PlayerSession::isOurs(qint64 entry) const noexcept
{
    return attempt_.active && !attempt_.holding && attempt_.entries.contains(entry);
}

// Makes no call to engine_, so failEngine can use it after the engine has thrown. openEntries_ and
// unstartedEntry_ are left alone, because they tell what the engine still holds even when the
// session has given it up.
void PlayerSession::quitAttempt() noexcept
{
    attempt_ = Attempt{};
    reopening_ = false;
    asleep_ = false;
    networkWentAway_ = false;
    reopenTimer_.stop();
    noAudioTimer_.stop();
    releaseTimer_.stop();
    fetcher_->cancel();
    setVideoTrack(false);
    setAudioFacts({});
}

void PlayerSession::endPlayback()
{
    // Read before quitAttempt clears it. It is false between two reopening tries, when
    // scheduleReopen has already stopped what was left.
    const bool wasActive = attempt_.active;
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
    // With a duration of 180.0 and a last position of 178.5 the gap is 1.5, so the file was played
    // through. At position 90.0 the gap is 90.0, and a network address counts as live. So does one
    // whose duration is zero or negative.
    const bool playedThrough =
        attempt_.duration > 0 && std::abs(attempt_.duration - attempt_.lastPlayed) <= 2.0;
    return IsNetworkAddress(currentAddress()) && !playedThrough;
}

// A network stream that sounds, or would but for a pause or a stall. While it
// plays, mpv's guess of a live stream's length can look like a file's, so any
// network stream counts: after a sleep or a lost network its connection is gone.
bool PlayerSession::playsLive() const
{
    return attempt_.active && attempt_.hasPlayed && IsNetworkAddress(currentAddress());
}

bool PlayerSession::pauseOutlivedCache() const
{
    if (!IsNetworkAddress(currentAddress()))
        return false;
    // pauseOutlived_ counts however short the pause was, since a sleep or a lost network has ended
    // the connection. Otherwise the pause must have lasted longer than timings_.longPause.
    return pauseOutlived_ ||
           (pausedFor_.isValid() && pausedFor_.elapsed() > timings_.longPause.count());
}

void PlayerSession::onFileStarted(qint64 entry)
{
    // Recorded whether or not the entry is ours, as the engine holds the stream in either case.
    openEntries_.insert(entry);
    if (entry == unstartedEntry_)
        unstartedEntry_ = 0;
    if (!isOurs(entry))
        return;
    // A later entry of a playlist that the engine reads itself supersedes the last end.
    attempt_.started = true;
    attempt_.ended = attempt_.exhausted = false;
}

void PlayerSession::onFileLoaded(qint64 entry)
{
    // The test for Connecting keeps a reopening attempt at Reconnecting until playback restarts.
    if (isOurs(entry) && attempt_.started && state_ == PlayerState::Connecting)
        setState(PlayerState::Buffering);
}

void PlayerSession::onPlaybackRestarted(qint64 entry)
{
    if (!isOurs(entry) || !attempt_.started)
        return;
    noAudioTimer_.stop();
    // Read before hasPlayed is set, so audioStarted goes out once per attempt, which includes a
    // successful reopening.
    const bool first = !attempt_.hasPlayed;
    attempt_.hasPlayed = true;
    reopening_ = false;
    // The outage is over, so the next one begins the schedule anew.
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
    attempt_.unfinished.remove(end.entry);
    if (end.reason == EndReason::Redirected) {
        // Only the head of a long playlist is tried; the engine forgets the rest.
        const int taken = std::min(end.inserted, MaxPlaylistEntries);
        // The inserted entries have consecutive ids: with firstInserted 7 and taken 3, entries 7,
        // 8 and 9 join the attempt. If more were inserted, those after 9 are dropped below.
        for (int i = 0; i < taken; ++i) {
            attempt_.entries.insert(end.firstInserted + i);
            attempt_.unfinished.insert(end.firstInserted + i);
        }
        if (taken < end.inserted)
            guarded([&] { engine_->dropEntriesAfter(end.firstInserted + taken - 1); });
        return;
    }
    // A stop says nothing about the station, so ended is not set and onDrained reaches no verdict.
    if (end.reason == EndReason::Stopped)
        return;
    // Brings lastPlayed up to date before the verdict, because isLive depends on it.
    if (attempt_.hasPlayed)
        refreshElapsed();
    attempt_.ended = true;
    // Other entries of the playlist may still play, so the attempt is exhausted here only when
    // none is left. The verdict itself waits for onDrained.
    attempt_.exhausted = attempt_.unfinished.isEmpty();
    attempt_.endReason = end.reason;
    attempt_.endError = end.error;
}

void PlayerSession::onIdleChanged(bool idle)
{
    if (!idle)
        return;
    // An idle engine holds no stream, so the records are cleared even if an end was not reported.
    // For the same reason an ended attempt is exhausted although unfinished entries remain.
    openEntries_.clear();
    unstartedEntry_ = 0;
    if (attempt_.active && !attempt_.holding && attempt_.ended)
        attempt_.exhausted = true;
}

// Acts once everything the engine had queued is in: a loadfile then never
// starts beside a stream whose end is still on its way, and a verdict has the
// log that explains it.
void PlayerSession::onDrained()
{
    if (attempt_.holding && !engineHoldsStream())
        loadHeld();
    if (!attempt_.active || attempt_.holding || !attempt_.ended || !attempt_.exhausted)
        return;
    // Cleared first, so that a further drained does not judge the same end twice.
    attempt_.ended = attempt_.exhausted = false;
    conclude(attempt_.endReason, attempt_.endError);
}

void PlayerSession::conclude(EndReason reason, EndError error)
{
    const StreamFailure failure = attempt_.classifier.classify(reason, error);
    const int httpStatus = attempt_.classifier.httpStatus();
    // reopening_ is set after a station has sounded, so a failed retry counts as played too and
    // leads to another wait, not to the next candidate.
    const bool played = attempt_.hasPlayed || reopening_;
    // The order decides. A lost live stream is reopened unless the failure rules that out; a
    // definite failure then moves on even after sound; a file that has played becomes Stopped; and
    // silence without a clear cause also moves on.
    if (played && !EndsPlayedStation(failure) && (reopening_ || isLive()))
        scheduleReopen();
    else if (IsDefinite(failure))
        failCandidate(failure, httpStatus);
    else if (attempt_.hasPlayed) {
        endPlayback();
        setState(PlayerState::Stopped);
    } else {
        failCandidate(failure, httpStatus);
    }
}

void PlayerSession::onNoAudio()
{
    if (!attempt_.active)
        return;
    // Silence during a reopening means a further wait, while on a first try it gives the candidate
    // up.
    if (reopening_) {
        scheduleReopen();
        return;
    }
    failCandidate(StreamFailure::NoAudioData, 0);
}

void PlayerSession::beginReopening()
{
    // Repeated calls change nothing, so reopeningFor_ measures from the loss of the sound and not
    // from the latest try.
    if (reopening_)
        return;
    reopening_ = true;
    reopeningFor_.start();
    reopenSchedule_.reset();
}

// The attempt is over; the next one comes after the schedule's wait.
void PlayerSession::scheduleReopen()
{
    noAudioTimer_.stop();
    // What the engine may still hold of the last try goes before the next.
    if (attempt_.holding || !attempt_.unfinished.isEmpty())
        engine_->stop();
    // Without an active attempt, engine events are not taken as ours until reopenTimer_ starts the
    // next one.
    attempt_ = Attempt{};
    beginReopening();
    setState(PlayerState::Reconnecting);
    reopenTimer_.start(reopenSchedule_.next(std::chrono::milliseconds(reopeningFor_.elapsed())));
}

// What the engine holds would play the past, or nothing: the stream is opened
// afresh without waiting for a stall to show it.
void PlayerSession::reopenNow()
{
    // These flags ask for a fresh connection, which now follows. Left set, they would cause
    // another reopening at the next resume, wake-up or return of the network.
    asleep_ = false;
    networkWentAway_ = false;
    pauseOutlived_ = false;
    dropAttemptToReopen();
    startAttempt();
}

// The try under way goes at once, with whatever the engine holds of it.
void PlayerSession::dropAttemptToReopen()
{
    // A pending reopen must not fire and start a second attempt on top of the caller's.
    reopenTimer_.stop();
    noAudioTimer_.stop();
    if (attempt_.active)
        engine_->stop();
    // The entry ids go, but openEntries_ stays, so a startAttempt that follows still waits for the
    // engine to let go.
    attempt_ = Attempt{};
    beginReopening();
    setState(PlayerState::Reconnecting);
}

void PlayerSession::onNetworkLost()
{
    // The stream may go on playing what it has buffered; onNetworkReturned acts on the flag.
    if (attempt_.hasPlayed)
        networkWentAway_ = true;
}

void PlayerSession::onNetworkReturned()
{
    const bool wentAway = networkWentAway_;
    networkWentAway_ = false;
    // onWoken does the reopening after a sleep, so the network's return must not do it earlier.
    if (asleep_)
        return;
    // Reopening would lift the pause in loadHeld, so the stream is just marked, and play opens it
    // afresh.
    if (state_ == PlayerState::Paused && wentAway) {
        pauseOutlived_ = true;
        return;
    }
    // A try still under way went out while there was no network.
    if (reopening_ || (wentAway && playsLive()))
        reopenNow();
}

// Whatever the engine holds now would play from before the sleep on waking,
// and its connection will not outlive the sleep.
void PlayerSession::onGoingToSleep()
{
    if (state_ == PlayerState::Paused) {
        pauseOutlived_ = true;
        return;
    }
    // A local file, or a session with nothing playing, needs no new connection and is left as it
    // is.
    if (!reopening_ && !playsLive())
        return;
    // Remembers that sound was cut off by the sleep, and holds back onNetworkReturned until
    // onWoken.
    asleep_ = true;
    dropAttemptToReopen();
}

void PlayerSession::onWoken()
{
    if (state_ == PlayerState::Paused) {
        pauseOutlived_ = true;
        return;
    }
    // asleep_ comes from onGoingToSleep; the other two tests cover a wake-up that it did not
    // precede.
    if (asleep_ || reopening_ || playsLive())
        reopenNow();
}

void PlayerSession::failCandidate(StreamFailure failure, int httpStatus)
{
    // Without an audio device another address would not help, so the remaining candidates are
    // skipped. With three candidates, index 1 gives 2 < 3 and moves on to 2; there 3 < 3 is false
    // and the failure is shown.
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
    // Stored before setState, because stateText reads both fields when a listener asks for it.
    failure_ = failure;
    failureStatus_ = httpStatus;
    setState(PlayerState::Failed);
}

// Does not go through endPlayback, whose stop may throw out of this noexcept method.
void PlayerSession::failEngine() noexcept
{
    const bool wasActive = attempt_.active;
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
    // Without sound in the current attempt an old elapsed time would mislead, so it is withdrawn
    // with -1. This reads attempt_, so callers that end an attempt must reset it before they set
    // the state.
    if (!attempt_.hasPlayed && state != PlayerState::Paused && elapsed_ >= 0) {
        elapsed_ = -1;
        emit elapsedChanged(elapsed_);
    }
    // stateChanged goes out for a real change, but statusChanged each time, since the text can
    // differ within one state: Idle may go from "Ready" to "No station address".
    if (changed)
        emit stateChanged(state);
    emit statusChanged();
}

// An equal value is silent, so callers may set it without checking first. The field is written
// before the signal, so a slot that reads it back sees the new value.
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
    // A negative position means there is none. elapsed_ takes it over, but lastPlayed keeps the
    // last real position, which isLive needs once the stream has ended.
    if (seconds >= 0)
        attempt_.lastPlayed = seconds;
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
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new state is missing above.
    return {};
}

} // namespace ambrelle
