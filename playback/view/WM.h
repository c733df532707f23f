// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/engine/MediaEngine.h"
#include "playback/rules/NetworkTrust.h"
#include "playback/session/PlayerState.h"
#include "playback/session/SessionSetup.h"
#include "playback/view/MediaPlayer.h"
#include "playback/view/PlayerSettings.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QSlider;
class QToolButton;

namespace ambrelle {

class NowPlayingView;
class PlayerSession;
class SpokenTitles;
class VideoView;

// The media player on the main window: one stream at a time, in a compact view
// of the stream's name and title over a small control bar. The stream itself
// is the session's business; this is its view and its properties.
class WM : public QWidget, public MediaPlayer
{
    Q_OBJECT
    Q_PROPERTY(QString uiMode READ uiMode WRITE setUiMode)
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart)
    Q_PROPERTY(int volume READ volume WRITE setVolume)
    Q_PROPERTY(bool mute READ mute WRITE setMute)
    Q_PROPERTY(double rate READ rate WRITE setRate)
    Q_PROPERTY(int balance READ balance WRITE setBalance)
    Q_PROPERTY(int playCount READ playCount WRITE setPlayCount)
    Q_PROPERTY(bool stretchToFit READ stretchToFit WRITE setStretchToFit)
    Q_PROPERTY(bool windowlessVideo READ windowlessVideo WRITE setWindowlessVideo)
    Q_PROPERTY(bool enableContextMenu READ enableContextMenu WRITE setEnableContextMenu)
    Q_PROPERTY(bool enableErrorDialogs READ enableErrorDialogs WRITE setEnableErrorDialogs)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen)
    Q_PROPERTY(bool invokeURLs READ invokeURLs WRITE setInvokeURLs)
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL)
    Q_PROPERTY(QString defaultFrame READ defaultFrame WRITE setDefaultFrame)
    Q_PROPERTY(double currentPosition READ currentPosition WRITE setCurrentPosition)
    Q_PROPERTY(int currentMarker READ currentMarker WRITE setCurrentMarker)
    Q_PROPERTY(QString SAMIStyle READ SAMIStyle WRITE setSAMIStyle)
    Q_PROPERTY(QString SAMILang READ SAMILang WRITE setSAMILang)
    Q_PROPERTY(QString SAMIFilename READ SAMIFilename WRITE setSAMIFilename)
    Q_PROPERTY(QString captioningID READ captioningID WRITE setCaptioningID)

public:
    // A stream that brings no decodable sound within this time is given up.
    static constexpr int NoAudioTimeoutMs =
        static_cast<int>(SessionTimings::DefaultNoAudio.count());

    // When the media engine cannot start, the player stays, and shows that
    // playback is unavailable. The trust is the playlist fetcher's, and should
    // be the engine's too.
    explicit WM(const MediaEngineFactory& makeEngine, NetworkTrust trust = NetworkTrust::system(),
                QWidget* parent = nullptr, const SessionSetup& setup = {});
    ~WM() override;

    void close() override;
    void setURL(const QString& url) override;
    QString URL() const override { return settings_.URL; }

    bool playbackAvailable() const noexcept;
    // Why the media engine could not start; empty while it runs.
    QString unavailableReason() const;

    PlayerState state() const noexcept;
    QString stateText() const;
    QString stationName() const;
    QString nowPlaying() const;
    // The address being played, as opened after cleaning and playlist look-up.
    QString currentAddress() const;
    // A recording's length and where it is, in seconds; negative for a station.
    double length() const noexcept;
    double position() const noexcept;
    bool seekable() const noexcept;
    // Moves a recording to `seconds` from its start; a station stays where it is.
    void seek(double seconds);

    // Resumes a paused stream, or opens the last address again.
    void play();
    // Pauses what plays.
    void pause();
    void togglePlayPause();
    void stop();

    QString uiMode() const { return settings_.uiMode; }
    void setUiMode(const QString& mode) { settings_.uiMode = mode; }
    bool autoStart() const noexcept { return settings_.autoStart; }
    void setAutoStart(bool on) noexcept { settings_.autoStart = on; }
    int volume() const noexcept { return settings_.volume; }
    void setVolume(int volume);
    bool mute() const noexcept { return settings_.mute; }
    void setMute(bool mute);
    double rate() const noexcept { return settings_.rate; }
    void setRate(double rate);
    int balance() const noexcept { return settings_.balance; }
    void setBalance(int balance) noexcept { settings_.balance = balance; }
    int playCount() const noexcept { return settings_.playCount; }
    void setPlayCount(int count) noexcept { settings_.playCount = count; }
    bool stretchToFit() const noexcept { return settings_.stretchToFit; }
    void setStretchToFit(bool on);
    bool windowlessVideo() const noexcept { return settings_.windowlessVideo; }
    void setWindowlessVideo(bool on) noexcept { settings_.windowlessVideo = on; }
    bool enableContextMenu() const noexcept { return settings_.enableContextMenu; }
    void setEnableContextMenu(bool on) noexcept { settings_.enableContextMenu = on; }
    bool enableErrorDialogs() const noexcept { return settings_.enableErrorDialogs; }
    void setEnableErrorDialogs(bool on) noexcept { settings_.enableErrorDialogs = on; }
    bool fullScreen() const noexcept { return settings_.fullScreen; }
    void setFullScreen(bool on) noexcept { settings_.fullScreen = on; }
    bool invokeURLs() const noexcept { return settings_.invokeURLs; }
    void setInvokeURLs(bool on) noexcept { settings_.invokeURLs = on; }
    QString baseURL() const { return settings_.baseURL; }
    void setBaseURL(const QString& url) { settings_.baseURL = url; }
    QString defaultFrame() const { return settings_.defaultFrame; }
    void setDefaultFrame(const QString& frame) { settings_.defaultFrame = frame; }
    double currentPosition() const noexcept { return settings_.currentPosition; }
    void setCurrentPosition(double seconds) noexcept { settings_.currentPosition = seconds; }
    int currentMarker() const noexcept { return settings_.currentMarker; }
    void setCurrentMarker(int marker) noexcept { settings_.currentMarker = marker; }
    QString SAMIStyle() const { return settings_.SAMIStyle; }
    void setSAMIStyle(const QString& style) { settings_.SAMIStyle = style; }
    QString SAMILang() const { return settings_.SAMILang; }
    void setSAMILang(const QString& lang) { settings_.SAMILang = lang; }
    QString SAMIFilename() const { return settings_.SAMIFilename; }
    void setSAMIFilename(const QString& name) { settings_.SAMIFilename = name; }
    QString captioningID() const { return settings_.captioningID; }
    void setCaptioningID(const QString& id) { settings_.captioningID = id; }

signals:
    void stateChanged(ambrelle::PlayerState state);
    void stationNameChanged(const QString& name);
    void nowPlayingChanged(const QString& title);
    // The first sound of an opened address has been decoded.
    void audioStarted();
    void volumeChanged(int volume);
    // Another address is being played: a station, or the next entry of its playlist.
    void currentAddressChanged(const QString& address);
    // The length changed, and with it whether the stream seeks.
    void lengthChanged(double seconds);
    // The recording went to `seconds` other than by playing on.
    void positionJumped(double seconds);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildView();
    // Carries out a media key on the focused player; false for any other key.
    bool mediaKey(int key);
    void makeControlIcons();
    void connectSession();
    void refreshView();
    void showElapsed(double seconds);
    void onVideoTrack(bool present);
    void onVideoShown(bool shown);
    void retirePicture();

    PlayerSettings settings_;
    QString shownAddress_;
    // The machine's clock, when the player is given none, for the pace of the
    // titles told to a screen reader. Both outlive the session and its signals.
    std::unique_ptr<SessionClock> ownClock_;
    std::unique_ptr<SpokenTitles> titles_;
    std::unique_ptr<PlayerSession> session_;
    QWidget* display_ = nullptr;
    NowPlayingView* texts_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* muteButton_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QAction* playPauseAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* muteAction_ = nullptr;
    QAction* copyAddressAction_ = nullptr;
    QAction* copyTitleAction_ = nullptr;
    // The control bar's icons as they read on the player's background; made
    // again when the palette, the style or the icon theme changes.
    struct ControlIcons {
        QIcon play;
        QIcon pause;
        QIcon stop;
        QIcon volume;
        QIcon muted;
    } icons_;
    // Made only while a stream brings a picture: one OpenGL widget makes the
    // whole window compose through OpenGL. Declared after the session, so that
    // it goes first, and gives up its render context while the engine lives.
    std::unique_ptr<VideoView> picture_;
    // A picture view that went while it may be inside its own show() or paint
    // (a refusal of the engine reaches here from there); it is deleted once
    // the event loop has it back.
    std::vector<std::unique_ptr<VideoView>> retiredPictures_;
};

} // namespace ambrelle
