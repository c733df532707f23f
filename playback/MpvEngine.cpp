/*
 * Drives one libmpv player and turns its C events into Qt signals. The constructor sets the
 * options, initialises mpv, registers the watched properties and installs a wakeup callback, in
 * that order. Commands and property writes that mpv refuses become exceptions through Check.
 * Events travel from the wakeup to drainEvents, which pulls them from mpv's queue and passes them
 * to dispatch; property changes go on to handlePropertyChange. While stop waits it pulls from the
 * same queue, so both loops share dispatch and the shutDown_ flag.
 */
#include "playback/MpvEngine.h"

#include "playback/StreamText.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>

#include <array>
#include <clocale>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdexcept>
#include <string>
#include <vector>

namespace ambrelle {

namespace {

// Doubles as the userdata given to mpv, which comes back with a change and picks the case in
// handlePropertyChange. Numbering starts at 1 because 0 is what mpv puts in events that carry no
// userdata.
enum class Observed : std::uint64_t {
    Metadata = 1,
    BufferingState,
    PausedForCache,
    Pause,
    VoConfigured,
    Duration,
};

// format fixes the C type behind the event's data pointer, so it must agree with the cast in
// handlePropertyChange: FLAG is read as int, INT64 as std::int64_t, DOUBLE as double and NODE as
// mpv_node.
struct Observation {
    Observed id;
    const char* name;
    mpv_format format;
};

// Everything the player watches, in one place.
constexpr std::array<Observation, 6> Observations{{
    {Observed::Metadata, "metadata", MPV_FORMAT_NODE},
    {Observed::BufferingState, "cache-buffering-state", MPV_FORMAT_INT64},
    {Observed::PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {Observed::Pause, "pause", MPV_FORMAT_FLAG},
    {Observed::VoConfigured, "vo-configured", MPV_FORMAT_FLAG},
    {Observed::Duration, "duration", MPV_FORMAT_DOUBLE},
}};

// mpv returns negative codes for errors and zero or above for success. The message joins both
// parts, for example "volume: " and mpv's own error text.
void Check(int status, const char* what)
{
    if (status < 0)
        throw std::runtime_error(std::string(what) + ": " + mpv_error_string(status));
}

// Copies the strings out, because mpv owns the node and may free it at the next mpv_wait_event.
// Values that are not strings are skipped, and a node that is not a map gives an empty result.
QVariantMap MetadataFromNode(const mpv_node& node)
{
    QVariantMap metadata;
    if (node.format != MPV_FORMAT_NODE_MAP)
        return metadata;
    const mpv_node_list* list = node.u.list;
    for (int i = 0; i < list->num; ++i) {
        const mpv_node& value = list->values[i];
        if (value.format == MPV_FORMAT_STRING)
            metadata.insert(QString::fromUtf8(list->keys[i]), DecodeMetadataText(value.u.string));
    }
    return metadata;
}

// Codes without a case of their own become Other, so an unfamiliar mpv error still counts as an
// error.
EndError EndErrorOf(int error)
{
    switch (error) {
    case 0:
        return EndError::None;
    case MPV_ERROR_AO_INIT_FAILED:
        return EndError::AudioOutput;
    case MPV_ERROR_UNKNOWN_FORMAT:
        return EndError::UnknownFormat;
    case MPV_ERROR_NOTHING_TO_PLAY:
        return EndError::NothingToPlay;
    case MPV_ERROR_LOADING_FAILED:
        return EndError::LoadingFailed;
    default:
        return EndError::Other;
    }
}

// QUIT and reasons without a case count as Stopped, which claims neither a finished nor a failed
// file.
EndReason EndReasonOf(mpv_end_file_reason reason)
{
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        return EndReason::Finished;
    case MPV_END_FILE_REASON_ERROR:
        return EndReason::Failed;
    case MPV_END_FILE_REASON_REDIRECT:
        return EndReason::Redirected;
    case MPV_END_FILE_REASON_STOP:
    case MPV_END_FILE_REASON_QUIT:
        break;
    }
    return EndReason::Stopped;
}

} // namespace

// handle_ is fully built before the body runs, so a throw from a Check below still ends mpv
// through mpv_terminate_destroy.
MpvEngine::MpvEngine(const AudioOutput& output, const NetworkTrust& trust, QObject* parent)
    : QObject(parent), handle_(nullptr, mpv_terminate_destroy)
{
    // mpv parses numbers with the C library and refuses to start under a locale
    // whose decimal separator is not a point; Qt has set the user's locale by now.
    std::setlocale(LC_NUMERIC, "C");
#if defined(__GLIBC__)
    // Each stream brings large buffers. Once one is freed, glibc by default
    // raises its thresholds so that later ones come from the heap and are kept
    // after use; fixed thresholds give a station's buffers back when it stops.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Free space at the top of the heap beyond 131072 bytes goes back to the system.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif

    // Failure shows as a null pointer and not as an error code, so Check cannot be used here.
    handle_.reset(mpv_create());
    if (!handle_)
        throw std::runtime_error("The media player could not be created");

    // Applied before mpv_initialize, because options such as config must be set by then to take
    // effect. The values are std::string so that paths and numbers made at run time live until the
    // loop passes them on.
    std::vector<std::pair<const char*, std::string>> options{
        // Nothing of the user's mpv set-up applies, and no external program runs.
        {"config", "no"},
        {"load-scripts", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"terminal", "no"},
        // A playlist fetched over the network must not reach local files.
        {"load-unsafe-playlists", "no"},
        {"idle", "yes"},
        {"audio-display", "no"},
        {"vo", "libmpv"},
        {"vid", "no"},
        {"hwdec", "no"},
        {"osd-level", "0"},
        // Live streams: ride out a closed connection or a stalled network.
        {"stream-lavf-o",
         "reconnect=1,reconnect_streamed=1,reconnect_on_network_error=1,reconnect_delay_max=2"},
        {"network-timeout", "10"},
        // mpv believes any https server unless told otherwise. Without a CA file
        // of its own, ffmpeg's TLS layer reads the system's store.
        {"tls-verify", "yes"},
    };
    if (!trust.caFile.isEmpty())
        options.emplace_back("tls-ca-file", trust.caFile.toStdString());
    // PcmFile writes headerless signed 16-bit mono samples, so a reader must know the layout: one
    // second takes PcmSampleRate * 2 bytes. System leaves the choice of output to mpv.
    switch (output.kind) {
    case AudioOutput::Kind::System:
        break;
    case AudioOutput::Kind::PcmFile:
        options.insert(options.end(),
                       {{"ao", "pcm"},
                        {"ao-pcm-file", output.pcmFile.toStdString()},
                        {"ao-pcm-waveheader", "no"},
                        {"audio-format", "s16"},
                        {"audio-channels", "mono"},
                        {"audio-samplerate", std::to_string(AudioOutput::PcmSampleRate)}});
        break;
    case AudioOutput::Kind::Discard:
        options.emplace_back("ao", "null");
        break;
    }
    for (const auto& [name, value] : options)
        Check(mpv_set_option_string(handle_.get(), name, value.c_str()), name);

    Check(mpv_initialize(handle_.get()), "The media player could not be started");
    Check(mpv_request_log_messages(handle_.get(), "warn"), "log messages");
    // mpv also sends an initial event for a property once it is observed, so listeners get
    // starting values without asking.
    for (const Observation& observation : Observations)
        Check(mpv_observe_property(handle_.get(), static_cast<std::uint64_t>(observation.id),
                                   observation.name, observation.format),
              observation.name);

    // Called from any mpv thread: only post, and let the GUI thread drain.
    mpv_set_wakeup_callback(
        handle_.get(),
        [](void* self) {
            auto* engine = static_cast<MpvEngine*>(self);
            // With the engine as context object, Qt drops the queued call if the engine is
            // destroyed first. Several wakeups may queue several drains; a late one finds the
            // queue empty and just emits drained again.
            QMetaObject::invokeMethod(
                engine, [engine] { engine->drainEvents(); }, Qt::QueuedConnection);
        },
        this);
}

MpvEngine::~MpvEngine()
{
    // Cleared before the handle goes with the members, so that mpv's threads no longer call into
    // an object being destroyed.
    mpv_set_wakeup_callback(handle_.get(), nullptr, nullptr);
}

// mpv_command reads up to a null pointer, which is added here for the callers. args must not be
// empty, since its first word names the command in the error.
void MpvEngine::command(std::initializer_list<const char*> args)
{
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    Check(mpv_command(handle_.get(), argv.data()), argv.front());
}

void MpvEngine::setFlag(const char* name, bool value)
{
    // A flag is a C int to mpv, so the address of a bool would not do.
    int flag = value ? 1 : 0;
    Check(mpv_set_property(handle_.get(), name, MPV_FORMAT_FLAG, &flag), name);
}

void MpvEngine::load(const QString& address)
{
    // Holds the UTF-8 bytes for the length of the call, as constData() points into them.
    const QByteArray path = address.toUtf8();
    command({"loadfile", path.constData(), "replace"});
}

void MpvEngine::stop()
{
    // Asked before the command, because the stop itself leads to idle. Starting at 0 makes a
    // failed query count as not idle, so the code waits, up to the timeout, instead of returning
    // early.
    int idle = 0;
    mpv_get_property(handle_.get(), "idle-active", MPV_FORMAT_FLAG, &idle);
    command({"stop"});
    if (idle)
        return;
    // Wait until mpv has let go of the stream, so that the next one is never
    // opened beside it. The events met on the way are handed on as usual.
    QPointer<MpvEngine> alive(this);
    // One deadline covers the whole wait, however many events arrive. With 250 ms left, the next
    // mpv_wait_event blocks for 0.25 s at most.
    QDeadlineTimer deadline(StopTimeoutMs);
    // A slot run by dispatch may delete the engine, so alive is tested before shutDown_ is read.
    while (alive && !shutDown_ && !deadline.hasExpired()) {
        const mpv_event* event =
            mpv_wait_event(handle_.get(), static_cast<double>(deadline.remainingTime()) / 1000);
        if (event->event_id == MPV_EVENT_NONE)
            continue;
        // Worked out before dispatch, since a slot may pull further events, which invalidates this
        // one.
        const bool released =
            event->event_id == MPV_EVENT_END_FILE || event->event_id == MPV_EVENT_IDLE;
        dispatch(*event);
        if (released)
            return;
    }
}

void MpvEngine::setPaused(bool paused)
{
    setFlag("pause", paused);
}

void MpvEngine::setVolume(int volume)
{
    double value = volume;
    Check(mpv_set_property(handle_.get(), "volume", MPV_FORMAT_DOUBLE, &value), "volume");
}

void MpvEngine::setMute(bool mute)
{
    setFlag("mute", mute);
}

void MpvEngine::setSpeed(double speed)
{
    Check(mpv_set_property(handle_.get(), "speed", MPV_FORMAT_DOUBLE, &speed), "speed");
}

void MpvEngine::setKeepAspect(bool keepAspect)
{
    setFlag("keepaspect", keepAspect);
}

void MpvEngine::setVideoEnabled(bool enabled)
{
    // The constructor sets vid to no, so video stays off until it is enabled here; auto lets mpv
    // pick the track.
    Check(mpv_set_property_string(handle_.get(), "vid", enabled ? "auto" : "no"), "vid");
}

double MpvEngine::playbackTime() const
{
    double seconds = -1;
    // Failure is an ordinary answer here, as the property is unavailable while nothing plays, so
    // it does not go through Check.
    if (mpv_get_property(handle_.get(), "playback-time", MPV_FORMAT_DOUBLE, &seconds) < 0)
        return -1;
    return seconds;
}

// Gives null on failure instead of throwing. The caller owns the context and must free it before
// this engine is destroyed, as libmpv requires.
mpv_render_context* MpvEngine::createRenderContext(GetProcAddress getProcAddress, void* context)
{
    mpv_opengl_init_params gl{getProcAddress, context};
    // Advanced control obliges the caller to call mpv_render_context_update after an update
    // callback.
    int advancedControl = 1;
    // mpv reads the list up to the INVALID entry, so a new parameter goes before it.
    std::array<mpv_render_param, 4> params{{
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    }};
    mpv_render_context* renderContext = nullptr;
    if (mpv_render_context_create(&renderContext, handle_.get(), params.data()) < 0)
        return nullptr;
    return renderContext;
}

// The zero timeout makes mpv_wait_event return at once, so the queue is emptied without blocking.
// After a shutdown, or when a slot deletes the engine, the loop ends without emitting drained.
void MpvEngine::drainEvents()
{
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

// The event and its data belong to mpv and last until the next mpv_wait_event, so text and nodes
// are copied into Qt types before they are emitted.
void MpvEngine::dispatch(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_SHUTDOWN:
        // mpv repeats this event forever once it has been sent.
        shutDown_ = true;
        break;
    case MPV_EVENT_START_FILE:
        emit fileStarted();
        break;
    case MPV_EVENT_FILE_LOADED:
        emit fileLoaded();
        break;
    case MPV_EVENT_IDLE:
        emit idle();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        emit playbackRestarted();
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        emit fileEnded(EndReasonOf(end->reason), end->reason == MPV_END_FILE_REASON_ERROR
                                                     ? EndErrorOf(end->error)
                                                     : EndError::None);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event.data);
        // mpv ends its log lines with a newline, which trimmed removes.
        emit logMessage(QString::fromUtf8(message->prefix),
                        QString::fromUtf8(message->text).trimmed());
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event);
        break;
    default:
        break;
    }
}

void MpvEngine::handlePropertyChange(const mpv_event& event)
{
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    // A property that has no value at the moment arrives with MPV_FORMAT_NONE.
    const bool available = property->format != MPV_FORMAT_NONE && property->data;
    const auto flag = [&] { return available && *static_cast<const int*>(property->data) != 0; };

    // An unavailable value is treated by kind: flags become false, metadata becomes empty and
    // duration becomes -1, while buffering sends nothing and leaves the last percentage standing.
    switch (static_cast<Observed>(event.reply_userdata)) {
    case Observed::Metadata:
        emit metadataChanged(available
                                 ? MetadataFromNode(*static_cast<const mpv_node*>(property->data))
                                 : QVariantMap{});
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
    case Observed::Duration:
        emit durationChanged(available ? *static_cast<const double*>(property->data) : -1.0);
        break;
    }
}

} // namespace ambrelle
