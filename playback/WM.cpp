/*
 * Plays one station at a time inside a widget. open() cleans the address, has a playlist fetched
 * when it is one, and tries the resulting candidates in turn through startAttempt(). The engine's
 * signals then drive the state: a file starts, sound begins, the file ends, the engine goes idle
 * and drains, and conclude() chooses between reopening, the next candidate, a plain stop and a
 * failure. active_, awaitingStart_ and hasPlayed_ say how far the attempt has come and which
 * signals count for it. State changes go through setState(), which also redraws the controls.
 */
#include "playback/WM.h"

#include "playback/MpvEngine.h"
#include "playback/PlaylistFetcher.h"
#include "playback/StreamAddress.h"
#include "playback/StreamText.h"
#include "playback/VideoView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QOpenGLContext>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ambrelle {

namespace {

// Room left free at the right end of the control bar: the main window lays its
// web-address label over that corner of the player.
constexpr int FreeCornerWidth = 150;

// Drops fractions of a second and shows hours only when there are some: 65 gives "1:05", while
// 3725 gives 1 hour and "2:05", padded to five characters, so "1:02:05".
QString ElapsedText(double seconds)
{
    const int total = static_cast<int>(seconds);
    const int hours = total / 3600;
    const int minutes = total / 60 % 60;
    const QString rest =
        QStringLiteral("%1:%2").arg(minutes).arg(total % 60, 2, 10, QLatin1Char('0'));
    return hours ? QStringLiteral("%1:%2").arg(hours).arg(rest.rightJustified(5, QLatin1Char('0')))
                 : rest;
}

QToolButton* ControlButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // The player itself keeps the focus, so that Space always reaches it.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Where the platform has no OpenGL (a headless session, a remote desktop
// without it) the player shows no picture and plays the sound alone.
bool OpenGLAvailable()
{
    QOpenGLContext probe;
    return probe.create();
}

} // namespace

WM::WM(AudioOutput output, QWidget* parent) : WM(output, NetworkTrust::system(), parent) {}

WM::WM(AudioOutput output, NetworkTrust trust, QWidget* parent)
    : QWidget(parent), engine_(std::make_unique<MpvEngine>(output, trust)),
      fetcher_(new PlaylistFetcher(this))
{
    setObjectName(QStringLiteral("WM"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Media player"));
    engine_->setVolume(volume_);
    engine_->setKeepAspect(!stretchToFit_);

    reopenTimer_.setSingleShot(true);
    noAudioTimer_.setSingleShot(true);
    noAudioTimer_.setInterval(NoAudioTimeoutMs);
    elapsedTimer_.setInterval(1000);
    connect(&reopenTimer_, &QTimer::timeout, this, &WM::startAttempt);
    connect(&noAudioTimer_, &QTimer::timeout, this, &WM::onNoAudio);
    connect(&elapsedTimer_, &QTimer::timeout, this, &WM::refreshElapsed);
    connect(fetcher_, &PlaylistFetcher::resolved, this, [this](const QStringList& entries) {
        candidates_ = entries;
        // The list has at least one entry here, as the fetcher reports an empty playlist as a
        // failure.
        tryCandidate(0);
    });
    // Goes to fail() and not to failCandidate(): while a playlist is being fetched there are no
    // candidates to move on to.
    connect(fetcher_, &PlaylistFetcher::failed, this, &WM::fail);

    // The view comes first, because the engine's handlers and refreshView() use its labels,
    // buttons and actions without checking for null.
    buildView();
    connectEngine();
    refreshView();
}

WM::~WM()
{
    // mpv insists that its render context goes before the player itself.
    delete video_;
    video_ = nullptr;
    engine_.reset();
}

void WM::buildView()
{
    QWidget* display = nullptr;
    if (OpenGLAvailable()) {
        video_ = new VideoView(*engine_, this);
        // Whether pictures can be drawn is known only after the view has tried to create its
        // renderer, so the engine is told then.
        connect(video_, &VideoView::renderingAvailable, this,
                [this](bool available) { engine_->setVideoEnabled(available); });
        display = video_;
    } else {
        display = new QWidget(this);
        display->setAutoFillBackground(true);
    }
    display->setObjectName(QStringLiteral("display"));
    display->setFocusPolicy(Qt::NoFocus);

    nameLabel_ = new QLabel(display);
    nameLabel_->setObjectName(QStringLiteral("stationName"));
    nameLabel_->setAccessibleDescription(QStringLiteral("Station"));
    QFont nameFont = nameLabel_->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.25);
    nameLabel_->setFont(nameFont);

    titleLabel_ = new QLabel(display);
    titleLabel_->setObjectName(QStringLiteral("nowPlaying"));
    titleLabel_->setAccessibleDescription(QStringLiteral("Now playing"));

    stateLabel_ = new QLabel(display);
    stateLabel_->setObjectName(QStringLiteral("state"));
    stateLabel_->setAccessibleDescription(QStringLiteral("Player state"));
    elapsedLabel_ = new QLabel(display);
    elapsedLabel_->setObjectName(QStringLiteral("elapsed"));
    elapsedLabel_->setAccessibleDescription(QStringLiteral("Elapsed time"));

    for (QLabel* label : {nameLabel_, titleLabel_, stateLabel_, elapsedLabel_}) {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        // The elapsed time stays on one line; the other texts may wrap.
        label->setWordWrap(label != elapsedLabel_);
    }
    // Both labels get the same share of the height, so the bottom of one and the top of the other
    // put the two texts together in the middle.
    nameLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    titleLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(stateLabel_, 1);
    stateRow->addWidget(elapsedLabel_);
    auto* texts = new QVBoxLayout(display);
    texts->setContentsMargins(8, 8, 8, 4);
    texts->addWidget(nameLabel_, 1);
    texts->addWidget(titleLabel_, 1);
    texts->addLayout(stateRow);

    playButton_ = ControlButton(QStringLiteral("playPause"), this);
    stopButton_ = ControlButton(QStringLiteral("stop"), this);
    stopButton_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    stopButton_->setToolTip(QStringLiteral("Stop"));
    stopButton_->setAccessibleName(QStringLiteral("Stop"));
    muteButton_ = ControlButton(QStringLiteral("mute"), this);
    muteButton_->setCheckable(true);
    volumeSlider_ = new QSlider(Qt::Horizontal, this);
    volumeSlider_->setObjectName(QStringLiteral("volume"));
    volumeSlider_->setAccessibleName(QStringLiteral("Volume"));
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setValue(volume_);
    volumeSlider_->setFocusPolicy(Qt::NoFocus);
    volumeSlider_->setFixedWidth(110);

    connect(playButton_, &QToolButton::clicked, this, &WM::togglePlayPause);
    connect(stopButton_, &QToolButton::clicked, this, &WM::stop);
    // clicked comes from the user alone, so the setChecked() in refreshView() does not lead back
    // into setMute().
    connect(muteButton_, &QToolButton::clicked, this, [this](bool on) { setMute(on); });
    connect(volumeSlider_, &QSlider::valueChanged, this, &WM::setVolume);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 0, 4, 2);
    bar->setSpacing(2);
    bar->addWidget(playButton_);
    bar->addWidget(stopButton_);
    bar->addSpacing(8);
    bar->addWidget(muteButton_);
    bar->addWidget(volumeSlider_);
    bar->addStretch(1);
    bar->addSpacing(FreeCornerWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(display, 1);
    layout->addLayout(bar);

    playPauseAction_ = new QAction(this);
    playPauseAction_->setObjectName(QStringLiteral("playPauseAction"));
    connect(playPauseAction_, &QAction::triggered, this, &WM::togglePlayPause);
    stopAction_ = new QAction(QStringLiteral("Stop"), this);
    stopAction_->setObjectName(QStringLiteral("stopAction"));
    connect(stopAction_, &QAction::triggered, this, &WM::stop);
    muteAction_ = new QAction(QStringLiteral("Mute"), this);
    muteAction_->setObjectName(QStringLiteral("muteAction"));
    muteAction_->setCheckable(true);
    connect(muteAction_, &QAction::triggered, this, [this](bool on) { setMute(on); });
    copyAddressAction_ = new QAction(QStringLiteral("Copy stream address"), this);
    copyAddressAction_->setObjectName(QStringLiteral("copyAddressAction"));
    connect(copyAddressAction_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(currentAddress()); });
    copyTitleAction_ = new QAction(QStringLiteral("Copy title"), this);
    copyTitleAction_->setObjectName(QStringLiteral("copyTitleAction"));
    connect(copyTitleAction_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(nowPlaying_); });
}

// Signals may still come in after an attempt has ended, or before the new file has begun. The
// handlers that move the state therefore check active_, and awaitingStart_ or hasPlayed_, before
// they act.
void WM::connectEngine()
{
    MpvEngine* engine = engine_.get();
    connect(engine, &MpvEngine::fileStarted, this, &WM::onFileStarted);
    connect(engine, &MpvEngine::fileLoaded, this, [this] {
        // While reopening, the state is Reconnecting and stays so until there is sound again.
        if (active_ && !awaitingStart_ && state_ == PlayerState::Connecting)
            setState(PlayerState::Buffering);
    });
    connect(engine, &MpvEngine::playbackRestarted, this, &WM::onPlaybackRestarted);
    connect(engine, &MpvEngine::fileEnded, this, &WM::onFileEnded);
    connect(engine, &MpvEngine::idle, this, &WM::onIdle);
    connect(engine, &MpvEngine::logMessage, this, [this](const QString&, const QString& text) {
        if (active_)
            classifier_.noteLog(text);
    });
    connect(engine, &MpvEngine::metadataChanged, this, [this](const QVariantMap& metadata) {
        if (!active_ || awaitingStart_)
            return;
        const QString name = StationNameFrom(metadata);
        // An empty name keeps the last one known, whereas an empty title below clears the old
        // title, which no longer holds.
        if (!name.isEmpty())
            setStationName(name);
        setNowPlaying(NowPlayingFrom(metadata));
    });
    connect(engine, &MpvEngine::bufferingChanged, this, [this](int percent) {
        bufferingPercent_ = percent;
        if (state_ == PlayerState::Buffering)
            refreshView();
    });
    connect(engine, &MpvEngine::pausedForCacheChanged, this, [this](bool waiting) {
        // Before the first sound the state already reads Connecting or Buffering; this is for a
        // cache that runs dry later.
        if (!active_ || !hasPlayed_)
            return;
        if (waiting)
            setState(PlayerState::Buffering);
        else if (state_ == PlayerState::Buffering)
            setState(paused_ ? PlayerState::Paused : PlayerState::Playing);
    });
    connect(engine, &MpvEngine::pauseChanged, this, [this](bool paused) {
        paused_ = paused;
        if (active_ && hasPlayed_ &&
            (state_ == PlayerState::Playing || state_ == PlayerState::Paused))
            setState(paused ? PlayerState::Paused : PlayerState::Playing);
    });
    connect(engine, &MpvEngine::durationChanged, this,
            [this](double seconds) { duration_ = seconds; });
    connect(engine, &MpvEngine::drained, this, &WM::onDrained);
    connect(engine, &MpvEngine::videoChanged, this, [this](bool shown) {
        // There is no view without OpenGL. The station name and the title give way to the picture
        // and return when it goes.
        if (video_)
            video_->setVideoShown(shown);
        nameLabel_->setVisible(!shown);
        titleLabel_->setVisible(!shown);
    });
}

QString WM::currentAddress() const
{
    // Before any candidate is set, as during a playlist fetch or when waiting for a start, the
    // list is empty and the cleaned address stands in.
    return candidate_ < candidates_.size() ? candidates_.at(candidate_) : address_;
}

void WM::close()
{
    endPlayback();
    setStationName({});
    setNowPlaying({});
    setState(PlayerState::Stopped);
}

void WM::setURL(const QString& url)
{
    // Kept as given, since togglePlayPause() opens it anew after a stop or a failure.
    url_ = url;
    open(url);
}

void WM::open(const QString& url)
{
    // Ends the old stream first, which also cancels its playlist fetch and reopen timer; otherwise
    // a late answer could fill candidates_ for the new address.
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
    if (!autoStart_) {
        idleText_ = QStringLiteral("Ready");
        setState(PlayerState::Idle);
        return;
    }
    if (const PlaylistFormat format = OwnPlaylistFormat(address_); format != PlaylistFormat::None) {
        // The fetch counts as active although nothing is loaded yet, so a stop ends it as well.
        // The no-audio timer is not running; the fetcher's own timeout limits the wait.
        active_ = true;
        setState(PlayerState::Connecting);
        fetcher_->fetch(address_, format);
        return;
    }
    candidates_ = {address_};
    tryCandidate(0);
}

void WM::tryCandidate(int index)
{
    candidate_ = index;
    // Each candidate begins as a first try, with the reopen delays back at their start.
    reopening_ = false;
    reopenSchedule_.reset();
    startAttempt();
}

// Loads the current candidate, either as a first try or, called by reopenTimer_, as a reopening.
// It must leave reopening_ as it is, because conclude() and onNoAudio() judge the attempt by it.
void WM::startAttempt()
{
    active_ = true;
    // Until the new file reports its start, the end and idle signals of the previous one are
    // ignored.
    awaitingStart_ = true;
    hasPlayed_ = false;
    duration_ = -1;
    lastPlayed_ = 0;
    ended_ = idle_ = false;
    classifier_.reset();
    if (!reopening_)
        setState(PlayerState::Connecting);
    // mpv keeps its pause from one file to the next, so without this the new stream would load
    // silent. paused_ itself follows with the engine's pauseChanged.
    if (paused_)
        engine_->setPaused(false);
    engine_->load(currentAddress());
    // Runs until playback begins; if it fires first, onNoAudio() decides.
    noAudioTimer_.start();
}

// Brings everything that could still act to rest: timers, playlist fetch and engine. It leaves
// state_ alone, so the caller sets the state that fits afterwards. Calling it again is harmless,
// as the engine is stopped only if an attempt was active.
void WM::endPlayback()
{
    const bool wasActive = active_;
    // Cleared before the engine is stopped, so that the signals of that stop do not count as the
    // end of a stream.
    active_ = false;
    reopening_ = false;
    hasPlayed_ = false;
    reopenTimer_.stop();
    noAudioTimer_.stop();
    elapsedTimer_.stop();
    fetcher_->cancel();
    if (wasActive)
        engine_->stop();
}

void WM::stop()
{
    endPlayback();
    setState(PlayerState::Stopped);
}

void WM::togglePlayPause()
{
    switch (state_) {
    case PlayerState::Playing:
    case PlayerState::Buffering:
        engine_->setPaused(true);
        break;
    case PlayerState::Paused:
        engine_->setPaused(false);
        break;
    case PlayerState::Connecting:
    case PlayerState::Reconnecting:
        // There is no sound to pause yet, so the button gives up the attempt.
        stop();
        break;
    case PlayerState::Idle:
    case PlayerState::Stopped:
    case PlayerState::Failed:
        if (!address_.isEmpty()) {
            // With automatic start off, open() would end at "Ready" again. It is switched on for
            // this one call and then put back.
            const bool wasAutoStart = autoStart_;
            autoStart_ = true;
            open(url_);
            autoStart_ = wasAutoStart;
        }
        break;
    }
}

// A radio stream has no end, but mpv often guesses a length for one from its
// bit rate. A network file counts as finished only when it was played through
// to about the length it gave.
bool WM::isLive() const
{
    // With a length of 180 and 179.2 seconds played the difference is 0.8, so the file is
    // finished; at 95 seconds it counts as a dropped live stream. An unknown length is -1 and
    // never counts as played through.
    const bool playedThrough = duration_ > 0 && std::abs(duration_ - lastPlayed_) <= 2.0;
    return IsNetworkAddress(currentAddress()) && !playedThrough;
}

void WM::onFileStarted()
{
    if (!active_)
        return;
    // A later entry of a playlist that mpv reads itself supersedes the last end.
    awaitingStart_ = false;
    ended_ = idle_ = false;
}

void WM::onPlaybackRestarted()
{
    if (!active_ || awaitingStart_)
        return;
    noAudioTimer_.stop();
    // Taken before hasPlayed_ is set, so that audioStarted() is sent once per attempt even if mpv
    // restarts playback within it. A reopened stream is a new attempt and sends it again.
    const bool first = !hasPlayed_;
    hasPlayed_ = true;
    reopening_ = false;
    // A reopening has succeeded, so the next drop starts from the first delay again.
    reopenSchedule_.reset();
    setState(paused_ ? PlayerState::Paused : PlayerState::Playing);
    elapsedTimer_.start();
    refreshElapsed();
    if (first)
        emit audioStarted();
}

void WM::onFileEnded(EndReason reason, EndError error)
{
    // Stopped and Redirected are no end of the station: the first follows a stop, the second means
    // that other entries take this one's place.
    if (!active_ || awaitingStart_ || reason == EndReason::Stopped ||
        reason == EndReason::Redirected)
        return;
    if (hasPlayed_)
        refreshElapsed();
    elapsedTimer_.stop();
    // Only noted here. The verdict waits for onDrained(), so that log lines still on their way
    // reach the classifier.
    ended_ = true;
    endReason_ = reason;
    endError_ = error;
}

void WM::onIdle()
{
    // Idle counts only after an end of this attempt; without one it says nothing about the stream.
    if (active_ && !awaitingStart_ && ended_)
        idle_ = true;
}

void WM::onDrained()
{
    if (!active_ || !ended_ || !idle_)
        return;
    // Cleared first, so that another drain does not judge the same end twice, and because
    // conclude() may already start the next attempt.
    ended_ = idle_ = false;
    conclude(endReason_, endError_);
}

// The order of the tests decides. A definite failure comes first, even for a stream that has
// played, since trying again would not help. Next, a live stream that played, or one being
// reopened, is tried again at the same address. Other files that played have simply finished. What
// remains never gave sound, so the next candidate gets its turn.
void WM::conclude(EndReason reason, EndError error)
{
    const StreamFailure failure = classifier_.classify(reason, error);
    if (IsDefinite(failure)) {
        failCandidate(failure, classifier_.httpStatus());
    } else if ((hasPlayed_ && isLive()) || reopening_) {
        scheduleReopen();
    } else if (hasPlayed_) {
        endPlayback();
        setState(PlayerState::Stopped);
    } else {
        failCandidate(failure, classifier_.httpStatus());
    }
}

void WM::onNoAudio()
{
    if (!active_)
        return;
    // A stream that played before is not given up for one silent try; it waits for the next
    // reopening.
    if (reopening_) {
        scheduleReopen();
        return;
    }
    // Moving on to another candidate does not pass through endPlayback(), so the silent stream is
    // stopped here.
    engine_->stop();
    failCandidate(StreamFailure::NoAudioData, 0);
}

void WM::scheduleReopen()
{
    // The timer must not fire during the pause between two tries, where no stream is expected.
    noAudioTimer_.stop();
    reopening_ = true;
    // Cleared before setState(), whose refresh then empties the elapsed time. It also keeps late
    // cache and pause signals from replacing Reconnecting.
    hasPlayed_ = false;
    setState(PlayerState::Reconnecting);
    reopenTimer_.start(reopenSchedule_.next());
}

void WM::failCandidate(StreamFailure failure, int httpStatus)
{
    // Without an audio device no other address would sound either. With three candidates, a
    // failure of number 1 tries number 2, as 2 < 3; a failure of number 2 is final.
    if (failure != StreamFailure::NoAudioDevice && candidate_ + 1 < candidates_.size()) {
        tryCandidate(candidate_ + 1);
        return;
    }
    fail(failure, httpStatus);
}

void WM::fail(StreamFailure failure, int httpStatus)
{
    endPlayback();
    // Set before setState(), because its refresh builds the failure text from both values.
    failure_ = failure;
    failureStatus_ = httpStatus;
    setState(PlayerState::Failed);
}

void WM::setState(PlayerState state)
{
    const bool changed = state != state_;
    state_ = state;
    // Refreshed even when the state is the same, since the text may differ: Idle can read "Ready"
    // or "No station address". The signal comes last, so receivers find the new state in place.
    refreshView();
    if (changed)
        emit stateChanged(state);
}

void WM::setStationName(const QString& name)
{
    if (name == stationName_)
        return;
    stationName_ = name;
    nameLabel_->setText(name);
    emit stationNameChanged(name);
}

void WM::setNowPlaying(const QString& title)
{
    if (title == nowPlaying_)
        return;
    nowPlaying_ = title;
    titleLabel_->setText(title);
    emit nowPlayingChanged(title);
}

QString WM::stateText() const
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

void WM::refreshView()
{
    stateLabel_->setText(stateText());
    // Buffering offers Pause as well, in step with togglePlayPause(), which pauses in both states.
    const bool sounding = state_ == PlayerState::Playing || state_ == PlayerState::Buffering;
    const QString playText = sounding ? QStringLiteral("Pause") : QStringLiteral("Play");
    playButton_->setIcon(
        style()->standardIcon(sounding ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playButton_->setToolTip(playText);
    playButton_->setAccessibleName(playText);
    playPauseAction_->setText(playText);
    const QString muteText = mute_ ? QStringLiteral("Unmute") : QStringLiteral("Mute");
    muteButton_->setIcon(
        style()->standardIcon(mute_ ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    muteButton_->setChecked(mute_);
    muteButton_->setToolTip(muteText);
    muteButton_->setAccessibleName(muteText);
    muteAction_->setChecked(mute_);
    copyTitleAction_->setEnabled(!nowPlaying_.isEmpty());
    copyAddressAction_->setEnabled(!currentAddress().isEmpty());
    if (!hasPlayed_ && state_ != PlayerState::Paused)
        elapsedLabel_->clear();
}

void WM::refreshElapsed()
{
    const double seconds = engine_->playbackTime();
    // A negative time means there is none to show; the last real position is kept for isLive().
    if (seconds >= 0)
        lastPlayed_ = seconds;
    elapsedLabel_->setText(seconds >= 0 ? ElapsedText(seconds) : QString());
}

void WM::setVolume(int volume)
{
    volume_ = std::clamp(volume, 0, 100);
    engine_->setVolume(volume_);
    // Moving the slider calls this method again through valueChanged. Given 130, the volume
    // becomes 100 and the slider is set to 100; the second call finds both equal and ends the
    // round.
    if (volumeSlider_->value() != volume_)
        volumeSlider_->setValue(volume_);
}

void WM::setMute(bool mute)
{
    mute_ = mute;
    engine_->setMute(mute);
    refreshView();
}

void WM::setRate(double rate)
{
    rate_ = rate;
    // Zero, negative, infinite and NaN rates are remembered in rate_ but leave the engine's speed
    // as it was.
    if (rate > 0 && std::isfinite(rate))
        engine_->setSpeed(rate);
}

void WM::setStretchToFit(bool on)
{
    stretchToFit_ = on;
    engine_->setKeepAspect(!on);
}

void WM::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        togglePlayPause();
        return;
    }
    // Other keys, and Space with a modifier, go to the base class, which lets the parent widget
    // have them.
    QWidget::keyPressEvent(event);
}

void WM::contextMenuEvent(QContextMenuEvent* event)
{
    if (!enableContextMenu_) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // A new title does not refresh the controls by itself, so the copy actions are brought up to
    // date before the menu shows them.
    refreshView();
    QMenu menu(this);
    menu.addAction(playPauseAction_);
    menu.addAction(stopAction_);
    menu.addAction(muteAction_);
    menu.addSeparator();
    menu.addAction(copyAddressAction_);
    menu.addAction(copyTitleAction_);
    menu.exec(event->globalPos());
}

} // namespace ambrelle
