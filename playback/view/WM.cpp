// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/view/WM.h"

#include "desktop/ReadableIcon.h"
#include "desktop/ReadableInk.h"
#include "playback/rules/AudioFacts.h"
#include "playback/session/PlayerSession.h"
#include "playback/view/NowPlayingView.h"
#include "playback/view/SpokenTitles.h"
#include "playback/view/VideoView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QOpenGLContext>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ambrelle {

namespace {

// Room left free at the right end of the control bar: the main window lays its
// web-address label over that corner of the player.
constexpr int FreeCornerWidth = 150;

// Drops the fraction and gives m:ss, or h:mm:ss from an hour on. For 3725.9 the total is 3725,
// hours 1, minutes 2 and the rest "2:05"; padded to five characters it is "02:05", so the text is
// "1:02:05". For 65 it is "1:05".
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

// The name is only the object name. Icon, tool tip and accessible name are left to the caller, and
// the parent owns the button.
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
// without it) the player shows no picture and plays the sound alone. Asked
// only once a stream brings a picture: a context costs memory.
bool OpenGLAvailable()
{
    QOpenGLContext probe;
    return probe.create();
}

} // namespace

// A clock of the player's own is made only when the setup brings none. It must be initialised
// before titles_, which takes a reference to it; the order of the members in the class sees to
// that. The title callback reads texts_ when it is called, not here, where the pointer is still
// null.
WM::WM(const MediaEngineFactory& makeEngine, NetworkTrust trust, QWidget* parent,
       const SessionSetup& setup)
    : QWidget(parent), ownClock_(setup.clock ? nullptr : SystemClock()),
      titles_(std::make_unique<SpokenTitles>(
          setup.clock ? *setup.clock : *ownClock_,
          [this](const QString& title) { texts_->announceTitle(title); })),
      session_(std::make_unique<PlayerSession>(makeEngine, trust, setup))
{
    setObjectName(QStringLiteral("WM"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Media player"));
    // The session starts from the defaults of PlayerSettings: volume 50, and stretching on, which
    // means the aspect is not kept.
    session_->setVolume(settings_.volume);
    session_->setKeepAspect(!settings_.stretchToFit);
    // The order counts: the icons need the stop button, the session's handlers need the texts, and
    // refreshView needs the widgets, the actions and the icons.
    buildView();
    makeControlIcons();
    connectSession();
    refreshView();
}

WM::~WM() = default;

// Builds the display, the control bar below it and the context menu's actions, once. Widgets and
// actions get a Qt parent that deletes them. What depends on the player's state, such as the play
// button's icon and text, is left to refreshView.
void WM::buildView()
{
    // The texts lie over the picture, when there is one, in the same cell.
    display_ = new QWidget(this);
    display_->setObjectName(QStringLiteral("display"));
    display_->setAutoFillBackground(true);
    display_->setFocusPolicy(Qt::NoFocus);
    auto* stack = new QGridLayout(display_);
    stack->setContentsMargins(0, 0, 0, 0);
    texts_ = new NowPlayingView(display_);
    texts_->setObjectName(QStringLiteral("texts"));
    stack->addWidget(texts_, 0, 0);

    playButton_ = ControlButton(QStringLiteral("playPause"), this);
    stopButton_ = ControlButton(QStringLiteral("stop"), this);
    stopButton_->setToolTip(QStringLiteral("Stop"));
    stopButton_->setAccessibleName(QStringLiteral("Stop"));
    muteButton_ = ControlButton(QStringLiteral("mute"), this);
    muteButton_->setCheckable(true);
    volumeSlider_ = new QSlider(Qt::Horizontal, this);
    volumeSlider_->setObjectName(QStringLiteral("volume"));
    volumeSlider_->setAccessibleName(QStringLiteral("Volume"));
    volumeSlider_->setRange(0, 100);
    // Set before valueChanged is connected, so that building the view does not run setVolume.
    volumeSlider_->setValue(settings_.volume);
    volumeSlider_->setFocusPolicy(Qt::NoFocus);
    volumeSlider_->setFixedWidth(110);

    connect(playButton_, &QToolButton::clicked, this, &WM::togglePlayPause);
    connect(stopButton_, &QToolButton::clicked, this, &WM::stop);
    // clicked is sent for a user's click or click(), not for setChecked. So refreshView can set
    // the check mark without coming back into setMute; the mute action's triggered works the same
    // way.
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
    // The stretch takes the spare width, which keeps the controls at the left and the fixed free
    // space at the right end.
    bar->addStretch(1);
    bar->addSpacing(FreeCornerWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(display_, 1);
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
    // The address is asked for when the action is chosen, so the copy is of what plays then.
    connect(copyAddressAction_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(currentAddress()); });
    copyTitleAction_ = new QAction(QStringLiteral("Copy title"), this);
    copyTitleAction_->setObjectName(QStringLiteral("copyTitleAction"));
    connect(copyTitleAction_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(nowPlaying()); });
}

// Makes the whole set of icons but puts only the stop icon on its button. The play and mute
// buttons choose theirs by state, so a refreshView has to follow.
void WM::makeControlIcons()
{
    // The buttons draw no panel of their own until pointed at: their icons stand
    // on the player's window colour. An icon theme's artwork may be made for a
    // dark panel, whatever the palette says.
    const QPalette& colours = palette();
    const QColor background = colours.color(QPalette::Window);
    // The Active group is named so that icons made while the window is inactive or disabled start
    // from the same ink.
    const QColor ink = ReadableInk(colours.color(QPalette::Active, QPalette::ButtonText),
                                   background, InkUse::Graphics);
    const QColor disabledInk = colours.color(QPalette::Disabled, QPalette::ButtonText);
    const auto readable = [&](QStyle::StandardPixmap icon) {
        return ReadableIcon(style()->standardIcon(icon), background, ink, disabledInk);
    };
    // The values go in by position, in the order of the fields of ControlIcons: play, pause, stop,
    // volume, muted.
    icons_ = {readable(QStyle::SP_MediaPlay), readable(QStyle::SP_MediaPause),
              readable(QStyle::SP_MediaStop), readable(QStyle::SP_MediaVolume),
              readable(QStyle::SP_MediaVolumeMuted)};
    stopButton_->setIcon(icons_.stop);
}

// Carries the session's signals to the view and on to the player's own listeners. Qt calls
// receivers in the order they were connected, so a new state is passed on to listeners before it
// is announced to a screen reader.
void WM::connectSession()
{
    PlayerSession* session = session_.get();
    connect(session, &PlayerSession::stateChanged, this, &WM::stateChanged);
    // Every turn but the buffer's fill, which moves by the percent.
    connect(session, &PlayerSession::stateChanged, this, [this](PlayerState state) {
        if (state != PlayerState::Buffering)
            texts_->announce(session_->stateText());
    });
    connect(session, &PlayerSession::statusChanged, this, &WM::refreshView);
    connect(session, &PlayerSession::stationNameChanged, this, [this](const QString& name) {
        texts_->setStationName(name);
        emit stationNameChanged(name);
    });
    connect(session, &PlayerSession::nowPlayingChanged, this, [this](const QString& title) {
        // The display takes each title at once; only the spoken one goes through the pacing of
        // SpokenTitles.
        texts_->setNowPlaying(title);
        titles_->offer(title);
        emit nowPlayingChanged(title);
    });
    connect(session, &PlayerSession::audioFactsChanged, this,
            [this](const AudioFacts& facts) { texts_->setAudioFacts(AudioFactsText(facts)); });
    connect(session, &PlayerSession::audioStarted, this, &WM::audioStarted);
    connect(session, &PlayerSession::elapsedChanged, this, &WM::showElapsed);
    connect(session, &PlayerSession::videoTrackChanged, this, &WM::onVideoTrack);
    connect(session, &PlayerSession::videoShownChanged, this, &WM::onVideoShown);
    connect(session, &PlayerSession::lengthChanged, this, &WM::lengthChanged);
    connect(session, &PlayerSession::positionJumped, this, &WM::positionJumped);
}

// Makes the picture view when a video track comes and retires it when the track goes. A report
// that changes nothing returns at once. Where OpenGL is refused picture_ stays null, so the next
// report of a track asks again.
void WM::onVideoTrack(bool present)
{
    if (present == (picture_ != nullptr))
        return;
    if (!present) {
        // Video is turned off first, while the view still holds the render context.
        session_->setVideoEnabled(false);
        retirePicture();
        // picture_ is null by now, so this only gives the texts the whole display again.
        onVideoShown(false);
        return;
    }
    if (!OpenGLAvailable())
        return;
    picture_ = std::make_unique<VideoView>(session_->engine(), display_);
    picture_->setObjectName(QStringLiteral("picture"));
    picture_->setFocusPolicy(Qt::NoFocus);
    // Connected before show(), because the view sends this from initializeGL, which runs once it
    // is shown. Video is enabled only after the engine has accepted the view's context.
    connect(picture_.get(), &VideoView::renderingAvailable, this, [this](bool available) {
        if (available)
            session_->setVideoEnabled(true);
    });
    // The cast holds because buildView gave display_ a QGridLayout. The cell is the one the texts
    // lie in.
    static_cast<QGridLayout*>(display_->layout())->addWidget(picture_.get(), 0, 0);
    // A child made later stands above its older siblings, and would cover the texts.
    texts_->raise();
    picture_->show();
}

// Needs a picture: picture_ is used without a check, and onVideoTrack calls this only when there
// is one.
void WM::retirePicture()
{
    // From here on a late renderingAvailable cannot turn video on again.
    disconnect(picture_.get(), nullptr, this, nullptr);
    picture_->setVideoShown(false);
    // The view itself goes later, after the event that retired it.
    picture_->releaseRenderer();
    // The move leaves picture_ null, so a new track can have a fresh view while the old one waits
    // to be deleted.
    retiredPictures_.push_back(std::move(picture_));
    // One run clears all views retired so far, and a further queued run finds the list empty. If
    // the player goes first the call is dropped, and the list deletes its views itself.
    QMetaObject::invokeMethod(
        this, [this] { retiredPictures_.clear(); }, Qt::QueuedConnection);
}

// Also called with no picture, after one was retired; the texts must follow all the same.
void WM::onVideoShown(bool shown)
{
    if (picture_)
        picture_->setVideoShown(shown);
    texts_->setOverPicture(shown);
}

bool WM::playbackAvailable() const noexcept
{
    return session_->available();
}

QString WM::unavailableReason() const
{
    return session_->unavailableReason();
}

PlayerState WM::state() const noexcept
{
    return session_->state();
}

QString WM::stateText() const
{
    return session_->stateText();
}

QString WM::stationName() const
{
    return session_->stationName();
}

QString WM::nowPlaying() const
{
    return session_->nowPlaying();
}

QString WM::currentAddress() const
{
    return session_->currentAddress();
}

double WM::length() const noexcept
{
    return session_->length();
}

double WM::position() const noexcept
{
    return session_->position();
}

bool WM::seekable() const noexcept
{
    return session_->seekable();
}

void WM::seek(double seconds)
{
    session_->seek(seconds);
}

// The URL property keeps its value; only the session is closed.
void WM::close()
{
    session_->close();
}

// Opens at once, with autoStart as it stands now, so a caller who wants another value sets that
// first. URL() gives back this text as it was passed, while currentAddress() asks the session.
void WM::setURL(const QString& url)
{
    settings_.URL = url;
    session_->open(url, settings_.autoStart);
}

void WM::play()
{
    session_->play();
}

void WM::pause()
{
    session_->pause();
}

void WM::togglePlayPause()
{
    session_->togglePlayPause();
}

void WM::stop()
{
    session_->stop();
}

// Brings texts, buttons and actions in line with the session and the settings. It works everything
// out afresh, so it can be called at any time once the view and the icons are made.
void WM::refreshView()
{
    const PlayerState state = session_->state();
    texts_->setStateText(session_->stateText());
    // Buffering counts as playing here, so the button offers Pause while the stream fills its
    // buffer.
    const bool sounding = state == PlayerState::Playing || state == PlayerState::Buffering;
    const QString playText = sounding ? QStringLiteral("Pause") : QStringLiteral("Play");
    playButton_->setIcon(sounding ? icons_.pause : icons_.play);
    playButton_->setToolTip(playText);
    playButton_->setAccessibleName(playText);
    playPauseAction_->setText(playText);
    const bool mute = settings_.mute;
    const QString muteText = mute ? QStringLiteral("Unmute") : QStringLiteral("Mute");
    muteButton_->setIcon(mute ? icons_.muted : icons_.volume);
    muteButton_->setChecked(mute);
    muteButton_->setToolTip(muteText);
    muteButton_->setAccessibleName(muteText);
    muteAction_->setChecked(mute);
    copyTitleAction_->setEnabled(!nowPlaying().isEmpty());
    copyAddressAction_->setEnabled(!currentAddress().isEmpty());
    const bool available = session_->available();
    if (const QString address = currentAddress(); address != shownAddress_) {
        // Stored before the signal is sent: a listener that leads back into refreshView finds the
        // address unchanged, and the signal is not sent twice.
        shownAddress_ = address;
        emit currentAddressChanged(address);
    }
    // Without an engine only play and stop are disabled; volume and mute can still be set.
    for (QWidget* control : std::initializer_list<QWidget*>{playButton_, stopButton_})
        control->setEnabled(available);
    playPauseAction_->setEnabled(available);
    stopAction_->setEnabled(available);
}

// A negative time clears the text, while 0 shows as "0:00".
void WM::showElapsed(double seconds)
{
    texts_->setElapsedText(seconds >= 0 ? ElapsedText(seconds) : QString());
}

// The slider and the property both come through here. With the volume at 50, setVolume(130) stores
// 100 and then moves the slider, whose valueChanged calls this again with 100. That inner call
// finds nothing changed, so volumeChanged is sent once, by the outer one. It works only because
// the setting is stored before the slider moves.
void WM::setVolume(int volume)
{
    const int clamped = std::clamp(volume, 0, 100);
    const bool changed = clamped != settings_.volume;
    settings_.volume = clamped;
    session_->setVolume(clamped);
    if (volumeSlider_->value() != clamped)
        volumeSlider_->setValue(clamped);
    if (changed)
        emit volumeChanged(clamped);
}

// The button, the menu action and the keys all end here, and refreshView then gives button and
// action the same check mark, whichever was used.
void WM::setMute(bool mute)
{
    settings_.mute = mute;
    session_->setMute(mute);
    refreshView();
}

void WM::setRate(double rate)
{
    settings_.rate = rate;
    session_->setSpeed(rate);
}

void WM::setStretchToFit(bool on)
{
    settings_.stretchToFit = on;
    session_->setKeepAspect(!on);
}

void WM::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    const QEvent::Type type = event->type();
    if (type == QEvent::PaletteChange || type == QEvent::StyleChange ||
        type == QEvent::ThemeChange) {
        makeControlIcons();
        // Puts the new play or pause icon and the mute icon on their buttons, which
        // makeControlIcons does not do.
        refreshView();
    }
}

bool WM::mediaKey(int key)
{
    switch (key) {
    // The keyboard's play/pause key: X11 and Wayland both name it XF86AudioPlay,
    // which Qt calls Key_MediaPlay, and the desktop's media controls take it for
    // PlayPause as well.
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        togglePlayPause();
        return true;
    case Qt::Key_MediaPause:
        pause();
        return true;
    case Qt::Key_MediaStop:
        stop();
        return true;
    case Qt::Key_VolumeMute:
        setMute(!settings_.mute);
        return true;
    case Qt::Key_VolumeUp:
        // Moving the slider sends valueChanged, and so runs setVolume. The slider's range stops it
        // at 0 and 100, where a further step changes nothing.
        volumeSlider_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return true;
    case Qt::Key_VolumeDown:
        volumeSlider_->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return true;
    default:
        return false;
    }
}

// Media keys are tried first, then any key with a modifier is passed on, and only plain keys reach
// the switch. A key passed to QWidget's handler is normally ignored there, and so travels on to
// the parent widget.
void WM::keyPressEvent(QKeyEvent* event)
{
    // A media key says what it is whatever the modifiers: a keymap may put one
    // on a shifted level (XF86AudioPause above XF86AudioPlay).
    if (mediaKey(event->key())) {
        event->accept();
        return;
    }
    // The control bar's buttons and slider take no focus: the player answers
    // for them, each key doing what its control does.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const auto volumeStep = [this](QAbstractSlider::SliderAction step) {
        volumeSlider_->triggerAction(step);
    };
    // The keypad flag has been masked out, so an arrow on the keypad counts as plain, while Ctrl+S
    // goes on and does not stop the stream.
    if (modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        togglePlayPause();
        break;
    case Qt::Key_Up:
        volumeStep(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Down:
        volumeStep(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_PageUp:
        volumeStep(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_PageDown:
        volumeStep(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_M:
        // click() flips the checkable button and sends clicked with the new state, which reaches
        // setMute.
        muteButton_->click();
        break;
    case Qt::Key_S:
        // A disabled button ignores click(), so without an engine this key does nothing, though it
        // is still accepted.
        stopButton_->click();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void WM::contextMenuEvent(QContextMenuEvent* event)
{
    if (!settings_.enableContextMenu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // A new title does not refresh the actions in its own handler, so the copy actions are brought
    // up to date before the menu shows them.
    refreshView();
    QMenu menu(this);
    // addAction does not take ownership: the actions belong to the player and outlive this menu,
    // which is gone when the method returns.
    menu.addAction(playPauseAction_);
    menu.addAction(stopAction_);
    menu.addAction(muteAction_);
    menu.addSeparator();
    menu.addAction(copyAddressAction_);
    menu.addAction(copyTitleAction_);
    // Opened from the keyboard, the menu stands on its first item, as a
    // desktop's menus do, so that a screen reader reads where the focus is.
    if (event->reason() == QContextMenuEvent::Keyboard)
        menu.setActiveAction(playPauseAction_);
    // Blocks until the menu closes, but runs an event loop meanwhile: the session's signals still
    // arrive, and can change the actions while the menu is open.
    menu.exec(event->globalPos());
}

} // namespace ambrelle
