// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"

#include "playback/engine/MpvDecoders.h"
#include "playback/engine/MpvOptions.h"
#include "playback/engine/MpvPicture.h"
#include "playback/rules/StreamText.h"

#include <mpv/client.h>

#include <QMetaObject>
#include <QPointer>

#include <array>
#include <clocale>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>

namespace ambrelle {

namespace {

enum class Observed : std::uint64_t {
    Metadata = 1,
    BufferingState,
    PausedForCache,
    Pause,
    VoConfigured,
    IdleActive,
    TrackList,
    AudioCodec,
    AudioBitrate,
    AudioParams,
    PlaybackTime,
    FileName,
    Seekable,
    PartiallySeekable,
    FileSize,
    ViaNetwork,
    TimePos,
    Duration,
    CurrentAo,
};

struct Observation {
    Observed id;
    const char* name;
    mpv_format format;
};

// Everything the player watches, in one place. mpv compares each value before
// it wakes this thread, so the two clocks are watched in whole seconds: mpv
// moves it with every block of sound. The measured bit rate is watched only
// while it tells something (see watchMeasuredBitrate). What the stream is comes
// from whether it seeks, its length in bytes and whether it is read over the
// network: a live station's guessed duration says nothing, and mpv calls a
// station seekable too when only its cache is. Where a file is, is watched in
// whole seconds too; a jump is read exactly when it comes (reportJump). The
// length is watched only for a file (see watchDuration). The sound output in use tells
// where the volume acts (see applyVolume).
constexpr std::array<Observation, 17> Observations{{
    {Observed::Metadata, "metadata", MPV_FORMAT_NODE},
    // Not media-title, which is a song's title tag when the stream carries one.
    {Observed::FileName, "filename", MPV_FORMAT_STRING},
    {Observed::BufferingState, "cache-buffering-state", MPV_FORMAT_INT64},
    {Observed::PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {Observed::Pause, "pause", MPV_FORMAT_FLAG},
    {Observed::VoConfigured, "vo-configured", MPV_FORMAT_FLAG},
    {Observed::IdleActive, "idle-active", MPV_FORMAT_FLAG},
    {Observed::TrackList, "track-list", MPV_FORMAT_NODE},
    {Observed::AudioCodec, "audio-codec-name", MPV_FORMAT_STRING},
    {Observed::AudioParams, "audio-params", MPV_FORMAT_NODE},
    {Observed::PlaybackTime, "playback-time", MPV_FORMAT_INT64},
    {Observed::Seekable, "seekable", MPV_FORMAT_FLAG},
    {Observed::PartiallySeekable, "partially-seekable", MPV_FORMAT_FLAG},
    {Observed::FileSize, "file-size", MPV_FORMAT_INT64},
    {Observed::ViaNetwork, "demuxer-via-network", MPV_FORMAT_FLAG},
    {Observed::TimePos, "time-pos", MPV_FORMAT_INT64},
    {Observed::CurrentAo, "current-ao", MPV_FORMAT_STRING},
}};

// The read of where an entry went after a seek is told from the playlist's
// reads by this bit; the rest of it names the entry.
constexpr std::uint64_t JumpRead = std::uint64_t{1} << 63;

// What the player writes, each answered by a reply that names it.
enum class Written : std::uint64_t {
    Pause = 1,
    Volume,
    Mute,
    Speed,
    KeepAspect,
    Video,
    StreamVolume,
    StreamMute,
};

const char* NameOf(Written call)
{
    switch (call) {
    case Written::Pause:
        return "pause";
    case Written::Volume:
        return "volume";
    case Written::Mute:
        return "mute";
    case Written::Speed:
        return "speed";
    case Written::KeepAspect:
        return "keepaspect";
    case Written::Video:
        return "vid";
    case Written::StreamVolume:
        return "ao-volume";
    case Written::StreamMute:
        return "ao-mute";
    }
    return "call";
}

void Check(int status, const char* what)
{
    if (status < 0)
        throw EngineError(std::string(what) + ": " + mpv_error_string(status));
}

// A write's reply names the call and the entry last loaded when it was made,
// so that a late refusal is not taken for one of the entry playing now.
constexpr int WrittenBits = 8;

// Hands the value to mpv's core and returns at once; mpv copies it.
void SetAsync(mpv_handle* handle, qint64 entry, Written call, mpv_format format, void* value)
{
    const auto reply =
        static_cast<std::uint64_t>(entry) << WrittenBits | static_cast<std::uint64_t>(call);
    Check(mpv_set_property_async(handle, reply, NameOf(call), format, value), NameOf(call));
}

void SetFlagAsync(mpv_handle* handle, qint64 entry, Written call, bool value)
{
    int flag = value ? 1 : 0;
    SetAsync(handle, entry, call, MPV_FORMAT_FLAG, &flag);
}

// Starts or stops watching a property that is watched only while it tells
// something; gives whether it is watched now.
bool Rewatch(mpv_handle* handle, Observed id, const char* name, mpv_format format, bool watching,
             bool watch) noexcept
{
    if (watch == watching)
        return watching;
    const auto reply = static_cast<std::uint64_t>(id);
    if (watch)
        return mpv_observe_property(handle, reply, name, format) >= 0;
    mpv_unobserve_property(handle, reply);
    return false;
}

} // namespace

MpvEngine::MpvEngine(const AudioOutput& output, const NetworkTrust& trust, StreamBuffer buffer,
                     QObject* parent)
    : MediaEngine(parent), handle_(nullptr, mpv_terminate_destroy),
      systemOutput_(output.kind == AudioOutput::Kind::System)
{
    // mpv refuses to start unless numbers are read with a point; Qt has set the user's locale.
    std::setlocale(LC_NUMERIC, "C");
#if defined(__GLIBC__)
    // Each stream brings large buffers. Once one is freed, glibc by default
    // raises its thresholds so that later ones come from the heap and are kept
    // after use; fixed thresholds give a station's buffers back when it stops.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif

    handle_.reset(mpv_create());
    if (!handle_)
        throw EngineError("The media player could not be created");

    for (const MpvOption& option : MpvOptions(output, trust, buffer)) {
        const int status =
            mpv_set_option_string(handle_.get(), option.name.c_str(), option.value.c_str());
        if (option.required)
            Check(status, option.name.c_str());
    }

    Check(mpv_initialize(handle_.get()), "The media player could not be started");
    Check(mpv_request_log_messages(handle_.get(), "warn"), "log messages");
    for (const Observation& observation : Observations)
        Check(mpv_observe_property(handle_.get(), static_cast<std::uint64_t>(observation.id),
                                   observation.name, observation.format),
              observation.name);
    watchMeasuredBitrate(true);

    // Called from any mpv thread: only post, and let the GUI thread drain.
    mpv_set_wakeup_callback(
        handle_.get(),
        [](void* self) {
            auto* engine = static_cast<MpvEngine*>(self);
            if (!engine->drainPosted_.exchange(true))
                QMetaObject::invokeMethod(
                    engine, [engine] { engine->drainEvents(); }, Qt::QueuedConnection);
        },
        this);
}

MpvEngine::~MpvEngine()
{
    mpv_set_wakeup_callback(handle_.get(), nullptr, nullptr);
    picture_.reset();
}

qint64 MpvEngine::load(const QString& address, double startSeconds)
{
    const QByteArray path = address.toUtf8();
    // ffmpeg seeks a file without an index (MP3) by reading it from the start
    // unless told to guess the byte from the bit rate: with the guess the
    // server is asked for a range at the position.
    const std::string start =
        startSeconds >= 0 ? "start=" + std::to_string(static_cast<long long>(startSeconds)) +
                                ",demuxer-lavf-o-append=fflags=+fastseek"
                          : "";
    const char* argv[] = {"loadfile", path.constData(), "replace",
                          start.empty() ? nullptr : start.c_str(), nullptr};
    mpv_node result{};
    Check(mpv_command_ret(handle_.get(), argv, &result), "loadfile");
    const qint64 entry = LoadedEntry(result);
    mpv_free_node_contents(&result);
    if (entry <= 0)
        throw EngineError("loadfile: no playlist entry");
    // What a read of the last playlist asked to keep concerns it alone.
    ++playlistRead_;
    lastLoaded_ = entry;
    return entry;
}

// Not queued, as loadfile is not: a call that waits for the core runs before
// what is queued, so a queued stop would stop the station loaded after it.
void MpvEngine::stop()
{
    const char* argv[] = {"stop", nullptr};
    Check(mpv_command(handle_.get(), argv), "stop");
}

void MpvEngine::keepEntries(qint64 first, int count)
{
    keepFrom_ = first;
    keepCount_ = count;
    Check(mpv_get_property_async(handle_.get(), ++playlistRead_, "playlist", MPV_FORMAT_NODE),
          "playlist");
}

// From the end, so that the indexes of the entries still to go hold. Only the
// answer to the last read counts: the playlist may have changed since an earlier one.
void MpvEngine::dropFromPlaylist(const mpv_event& event)
{
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    if (event.reply_userdata != playlistRead_ || event.error < 0 ||
        property->format != MPV_FORMAT_NODE)
        return;
    const mpv_node& playlist = *static_cast<const mpv_node*>(property->data);
    for (const int i : IndexesBeyond(playlist, keepFrom_, keepCount_)) {
        const std::string index = std::to_string(i);
        const char* argv[] = {"playlist-remove", index.c_str(), nullptr};
        mpv_command_async(handle_.get(), 0, argv);
    }
}

void MpvEngine::setPaused(bool paused)
{
    SetFlagAsync(handle_.get(), lastLoaded_, Written::Pause, paused);
}

void MpvEngine::setVolume(int volume)
{
    volume_ = volume;
    applyVolume();
}

void MpvEngine::setMute(bool mute)
{
    mute_ = mute;
    applyVolume();
}

// mpv's own volume acts before the sound server's buffer, so a change is heard
// only once that buffer has played out. PulseAudio's stream has a volume of
// its own, on the same curve as mpv's, that acts where the server mixes: at
// once. Each new stream of the server starts where the server chooses, so it
// is given the player's volume as it comes, and mpv's own stays at full. Any
// other output keeps mpv's: PipeWire's, with its short buffer, hears it soon
// enough, and mpv 0.35 scales its stream's volume on another curve.
void MpvEngine::applyVolume()
{
    double volume = volume_;
    switch (volumeAt_) {
    case VolumeAt::NoOutputYet:
        break;
    case VolumeAt::Mpv:
        SetAsync(handle_.get(), lastLoaded_, Written::Volume, MPV_FORMAT_DOUBLE, &volume);
        SetFlagAsync(handle_.get(), lastLoaded_, Written::Mute, mute_);
        break;
    case VolumeAt::ServerStream:
        SetAsync(handle_.get(), lastLoaded_, Written::StreamVolume, MPV_FORMAT_DOUBLE, &volume);
        SetFlagAsync(handle_.get(), lastLoaded_, Written::StreamMute, mute_);
        break;
    }
}

void MpvEngine::onOutputChanged(const char* name) noexcept
{
    const std::string output = name ? name : "";
    const VolumeAt was = volumeAt_;
    if (!systemOutput_)
        volumeAt_ = VolumeAt::Mpv;
    else if (output == "pulse")
        volumeAt_ = VolumeAt::ServerStream;
    else if (!output.empty())
        volumeAt_ = VolumeAt::Mpv;
    // Between outputs, the volume waits for the next one.
    else
        volumeAt_ = VolumeAt::NoOutputYet;
    try {
        if (was != VolumeAt::ServerStream && volumeAt_ == VolumeAt::ServerStream) {
            double full = 100;
            SetAsync(handle_.get(), lastLoaded_, Written::Volume, MPV_FORMAT_DOUBLE, &full);
            SetFlagAsync(handle_.get(), lastLoaded_, Written::Mute, false);
        }
        applyVolume();
    } catch (const EngineError& error) {
        emit callRefused(QString::fromUtf8(error.what()), lastLoaded_);
    }
}

void MpvEngine::setSpeed(double speed)
{
    SetAsync(handle_.get(), lastLoaded_, Written::Speed, MPV_FORMAT_DOUBLE, &speed);
}

void MpvEngine::setKeepAspect(bool keepAspect)
{
    SetFlagAsync(handle_.get(), lastLoaded_, Written::KeepAspect, keepAspect);
}

void MpvEngine::setVideoEnabled(bool enabled)
{
    const char* value = enabled ? "auto" : "no";
    SetAsync(handle_.get(), lastLoaded_, Written::Video, MPV_FORMAT_STRING, &value);
}

// Exact, as a listener who asks for a second means that second, not the
// nearest point the file can be entered at.
void MpvEngine::seek(qint64 entry, double seconds)
{
    if (entry != openEntry_ || !(seconds >= 0))
        return;
    const std::string target = std::to_string(seconds);
    const char* argv[] = {"seek", target.c_str(), "absolute+exact", nullptr};
    Check(mpv_command_async(handle_.get(), 0, argv), "seek");
}

void MpvEngine::watchMeasuredBitrate(bool watch) noexcept
{
    // Without it the facts only lack a rate: not worth failing the stream for.
    measuringBitrate_ = Rewatch(handle_.get(), Observed::AudioBitrate, "audio-bitrate",
                                MPV_FORMAT_DOUBLE, measuringBitrate_, watch);
    if (!watch)
        measuredBitrate_ = 0;
}

// mpv's guess at a live station's length moves with every block it reads,
// and would wake this thread as often; only a file's length tells something.
void MpvEngine::watchDuration() noexcept
{
    const bool file =
        stream_.known && (!stream_.viaNetwork || stream_.seekable || stream_.fileSize > 0);
    watchingDuration_ = Rewatch(handle_.get(), Observed::Duration, "duration", MPV_FORMAT_DOUBLE,
                                watchingDuration_, file);
    if (!watchingDuration_)
        stream_.duration = -1;
}

bool MpvEngine::startRendering(GetProcAddress getProcAddress) noexcept
{
    // mpv has one render context, made in one view's OpenGL context: another
    // view would draw through objects that are not its own.
    if (picture_)
        return false;
    picture_ = MpvPicture::create(handle_.get(), getProcAddress, [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit renderUpdateRequested(); }, Qt::QueuedConnection);
    });
    return picture_ != nullptr;
}

bool MpvEngine::takeRenderUpdate() noexcept
{
    return picture_ && picture_->takeUpdate();
}

void MpvEngine::renderFrame(int framebuffer, int width, int height) noexcept
{
    if (picture_)
        picture_->draw(framebuffer, width, height);
}

void MpvEngine::stopRendering() noexcept
{
    picture_.reset();
}

void MpvEngine::drainEvents()
{
    // Cleared first: what mpv queues from now on posts another drain.
    drainPosted_ = false;
    QPointer<MpvEngine> alive(this);
    while (alive && !shutDown_) {
        const mpv_event* event = mpv_wait_event(handle_.get(), 0);
        if (event->event_id == MPV_EVENT_NONE) {
            emit drained();
            return;
        }
        dispatch(*event);
    }
}

void MpvEngine::dispatch(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_SHUTDOWN:
        // mpv repeats this event forever once it has been sent.
        shutDown_ = true;
        break;
    case MPV_EVENT_START_FILE:
        openEntry_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
        emit fileStarted(openEntry_);
        break;
    case MPV_EVENT_FILE_LOADED:
        emit fileLoaded(openEntry_);
        break;
    case MPV_EVENT_SEEK:
        seekingEntry_ = openEntry_;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        // The restart that ends a seek is where the seek went: read it at once,
        // not from the next whole second.
        if (seekingEntry_ != 0 && seekingEntry_ == openEntry_)
            mpv_get_property_async(handle_.get(), JumpRead | static_cast<std::uint64_t>(openEntry_),
                                   "time-pos", MPV_FORMAT_DOUBLE);
        seekingEntry_ = 0;
        emit playbackRestarted(openEntry_);
        break;
    case MPV_EVENT_END_FILE: {
        const FileEnd end = FileEndOf(*static_cast<const mpv_event_end_file*>(event.data));
        if (end.entry == openEntry_)
            openEntry_ = 0;
        if (end.entry == seekingEntry_)
            seekingEntry_ = 0;
        emit fileEnded(end);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event.data);
        emit logMessage(QString::fromUtf8(message->prefix),
                        QString::fromUtf8(message->text).trimmed());
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event);
        break;
    case MPV_EVENT_SET_PROPERTY_REPLY:
        handleReply(event);
        break;
    // mpv may make a new output without the output's name changing: the new
    // server stream needs the player's volume too.
    case MPV_EVENT_AUDIO_RECONFIG:
        if (volumeAt_ == VolumeAt::ServerStream) {
            try {
                applyVolume();
            } catch (const EngineError& error) {
                emit callRefused(QString::fromUtf8(error.what()), lastLoaded_);
            }
        }
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY:
        if (event.reply_userdata & JumpRead)
            reportJump(event);
        else
            dropFromPlaylist(event);
        break;
    default:
        break;
    }
}

void MpvEngine::handlePropertyChange(const mpv_event& event)
{
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    const bool available = property->format != MPV_FORMAT_NONE && property->data;
    const auto flag = [&] { return available && *static_cast<const int*>(property->data) != 0; };
    const auto node = [&] { return *static_cast<const mpv_node*>(property->data); };
    const auto seconds = [&] {
        return available ? static_cast<double>(*static_cast<const std::int64_t*>(property->data))
                         : -1.0;
    };

    switch (static_cast<Observed>(event.reply_userdata)) {
    case Observed::Metadata:
        emit metadataChanged(available ? MetadataFromNode(node()) : QVariantMap{});
        break;
    case Observed::FileName:
        emit fileNameChanged(
            available ? DecodeMetadataText(*static_cast<const char* const*>(property->data))
                      : QString());
        break;
    case Observed::BufferingState:
        if (available)
            emit bufferingChanged(
                static_cast<int>(*static_cast<const std::int64_t*>(property->data)));
        break;
    case Observed::PausedForCache:
        emit pausedForCacheChanged(flag());
        break;
    case Observed::Pause:
        emit pauseChanged(flag());
        break;
    case Observed::VoConfigured:
        emit videoChanged(flag());
        break;
    case Observed::Seekable:
        seekable_ = flag();
        stream_.seekable = seekable_ && !onlyCacheSeeks_;
        watchDuration();
        emit streamFactsChanged(stream_);
        break;
    case Observed::PartiallySeekable:
        onlyCacheSeeks_ = flag();
        stream_.seekable = seekable_ && !onlyCacheSeeks_;
        watchDuration();
        emit streamFactsChanged(stream_);
        break;
    case Observed::FileSize:
        stream_.fileSize = available ? *static_cast<const std::int64_t*>(property->data) : -1;
        watchDuration();
        emit streamFactsChanged(stream_);
        break;
    case Observed::ViaNetwork:
        stream_.known = available;
        stream_.viaNetwork = flag();
        watchDuration();
        emit streamFactsChanged(stream_);
        break;
    case Observed::PlaybackTime:
        emit playbackTimeChanged(seconds());
        break;
    case Observed::TimePos:
        emit positionChanged(seconds());
        break;
    case Observed::Duration:
        stream_.duration = available ? *static_cast<const double*>(property->data) : -1;
        emit streamFactsChanged(stream_);
        emit durationChanged(stream_.duration);
        break;
    case Observed::IdleActive:
        emit idleChanged(flag());
        break;
    case Observed::CurrentAo:
        onOutputChanged(available ? *static_cast<const char* const*>(property->data) : nullptr);
        break;
    case Observed::TrackList:
        emit videoTrackChanged(available && HasMovingPicture(node()));
        statedBitrate_ = available ? StatedBitrate(node()) : 0;
        watchMeasuredBitrate(statedBitrate_ <= 0);
        publishAudioFacts();
        break;
    case Observed::AudioCodec:
        audio_.codec = available
                           ? QString::fromUtf8(*static_cast<const char* const*>(property->data))
                           : QString();
        publishAudioFacts();
        break;
    case Observed::AudioBitrate:
        // One may still be queued from before the stream stated its rate.
        if (!measuringBitrate_)
            break;
        measuredBitrate_ = available ? *static_cast<const double*>(property->data) : 0;
        publishAudioFacts();
        break;
    case Observed::AudioParams: {
        const AudioFacts decoded = available ? AudioParamsFacts(node()) : AudioFacts{};
        // A stream that changes its format mid-way keeps the rate its container
        // stated at the start: from then on the rate is measured.
        const bool formatChanged =
            audio_.sampleRate > 0 && decoded.sampleRate > 0 &&
            (decoded.sampleRate != audio_.sampleRate || decoded.channels != audio_.channels);
        if (formatChanged && statedBitrate_ > 0) {
            statedBitrate_ = 0;
            watchMeasuredBitrate(true);
        }
        audio_.sampleRate = decoded.sampleRate;
        audio_.channels = decoded.channels;
        publishAudioFacts();
        break;
    }
    }
}

void MpvEngine::handleReply(const mpv_event& event)
{
    if (event.error >= 0)
        return;
    const auto call = static_cast<Written>(event.reply_userdata & ((1u << WrittenBits) - 1));
    const auto entry = static_cast<qint64>(event.reply_userdata >> WrittenBits);
    // The server's stream went before the write reached it (mpv says so in
    // more than one way); the next one is given the volume as it comes.
    if (call == Written::StreamVolume || call == Written::StreamMute)
        return;
    emit callRefused(QStringLiteral("%1: %2").arg(QString::fromUtf8(NameOf(call)),
                                                  QString::fromUtf8(mpv_error_string(event.error))),
                     entry);
}

// A reply for an entry that has ended since is no jump of the one playing now.
void MpvEngine::reportJump(const mpv_event& event)
{
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    const auto entry = static_cast<qint64>(event.reply_userdata & ~JumpRead);
    if (event.error < 0 || property->format != MPV_FORMAT_DOUBLE || entry != openEntry_)
        return;
    emit positionJumped(entry, *static_cast<const double*>(property->data));
}

MediaEngineFactory MpvEngineFactory(AudioOutput output, NetworkTrust trust, StreamBuffer buffer)
{
    return [output = std::move(output), trust = std::move(trust), buffer] {
        return std::make_unique<MpvEngine>(output, trust, buffer);
    };
}

void MpvEngine::publishAudioFacts()
{
    AudioFacts facts = audio_;
    facts.bitrate = statedBitrate_ > 0 ? statedBitrate_ : measuredBitrate_;
    if (facts == published_)
        return;
    published_ = facts;
    emit audioFactsChanged(facts);
}

} // namespace ambrelle
