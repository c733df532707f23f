/*
 * Joins a Qt widget to the MediaPlayer interface and keeps in one object the stored settings, the
 * progress of the current attempt and the facts shown to the user. Requests come in through calls
 * such as setURL, togglePlayPause and stop, engine events through the private handlers, and
 * results go out as signals. A setter whose body stands here stores its value and does nothing
 * else, so a change takes effect only when some later step reads the field. The attempt's flags
 * and the timers are shared by the handlers, which makes the order of engine events matter.
 */
#pragma once

#include "playback/AudioOutput.h"
#include "playback/MediaPlayer.h"
#include "playback/NetworkTrust.h"
#include "playback/PlayerState.h"
#include "playback/StreamFailure.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

// Named only, as the class holds pointers to them; a source file that uses one must include its Qt
// header.
class QAction;
class QLabel;
class QSlider;
class QToolButton;

namespace ambrelle {

class MpvEngine;
class PlaylistFetcher;
class VideoView;

// The media player on the main window: one stream at a time, in a compact view
// of the stream's name and title over a small control bar.
//
// Its settings are kept as the player's own properties. Those it has no use for
// (captioning, markers, full screen …) are kept and read back all the same.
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
    static constexpr int NoAudioTimeoutMs = 15000;

    // Throws std::runtime_error when the media engine cannot be started.
    explicit WM(AudioOutput output, QWidget* parent = nullptr);
    // With a null parent the widget has no Qt owner, and whoever creates it must delete it.
    WM(AudioOutput output, NetworkTrust trust, QWidget* parent = nullptr);
    // Declared without a body because MpvEngine is incomplete here: the unique_ptr can delete it
    // only where the full type is known, so the definition belongs in a source file that includes
    // the engine's header.
    ~WM() override;

    // Overrides MediaPlayer's close and hides QWidget's, which is not virtual. A call through a
    // QWidget pointer therefore closes the window the ordinary Qt way and does not come here.
    void close() override;
    // Also the WRITE function of the URL property, so setting that property by name has the same
    // effect as a direct call.
    void setURL(const QString& url) override;
    QString URL() const override { return url_; }

    PlayerState state() const noexcept { return state_; }
    QString stateText() const;
    QString stationName() const { return stationName_; }
    QString nowPlaying() const { return nowPlaying_; }
    // The address being played, as opened after cleaning and playlist look-up.
    QString currentAddress() const;

    void togglePlayPause();
    void stop();

    QString uiMode() const { return uiMode_; }
    // Any text is accepted and read back unchanged; no list of modes is checked.
    void setUiMode(const QString& mode) { uiMode_ = mode; }
    bool autoStart() const noexcept { return autoStart_; }
    // Changing this neither starts nor stops a stream by itself.
    void setAutoStart(bool on) noexcept { autoStart_ = on; }
    int volume() const noexcept { return volume_; }
    void setVolume(int volume);
    bool mute() const noexcept { return mute_; }
    void setMute(bool mute);
    double rate() const noexcept { return rate_; }
    void setRate(double rate);
    int balance() const noexcept { return balance_; }
    // Kept as given, without a range check, and nothing is sent to the engine from here.
    void setBalance(int balance) noexcept { balance_ = balance; }
    int playCount() const noexcept { return playCount_; }
    void setPlayCount(int count) noexcept { playCount_ = count; }
    bool stretchToFit() const noexcept { return stretchToFit_; }
    void setStretchToFit(bool on);
    bool windowlessVideo() const noexcept { return windowlessVideo_; }
    void setWindowlessVideo(bool on) noexcept { windowlessVideo_ = on; }
    bool enableContextMenu() const noexcept { return enableContextMenu_; }
    void setEnableContextMenu(bool on) noexcept { enableContextMenu_ = on; }
    bool enableErrorDialogs() const noexcept { return enableErrorDialogs_; }
    void setEnableErrorDialogs(bool on) noexcept { enableErrorDialogs_ = on; }
    bool fullScreen() const noexcept { return fullScreen_; }
    void setFullScreen(bool on) noexcept { fullScreen_ = on; }
    bool invokeURLs() const noexcept { return invokeURLs_; }
    void setInvokeURLs(bool on) noexcept { invokeURLs_ = on; }
    QString baseURL() const { return baseURL_; }
    void setBaseURL(const QString& url) { baseURL_ = url; }
    QString defaultFrame() const { return defaultFrame_; }
    void setDefaultFrame(const QString& frame) { defaultFrame_ = frame; }
    double currentPosition() const noexcept { return currentPosition_; }
    // Storing a position does not seek, and the getter returns this stored number, not the point
    // playback has reached.
    void setCurrentPosition(double seconds) noexcept { currentPosition_ = seconds; }
    int currentMarker() const noexcept { return currentMarker_; }
    void setCurrentMarker(int marker) noexcept { currentMarker_ = marker; }
    QString SAMIStyle() const { return samiStyle_; }
    void setSAMIStyle(const QString& style) { samiStyle_ = style; }
    QString SAMILang() const { return samiLang_; }
    void setSAMILang(const QString& lang) { samiLang_ = lang; }
    QString SAMIFilename() const { return samiFilename_; }
    void setSAMIFilename(const QString& name) { samiFilename_ = name; }
    QString captioningID() const { return captioningID_; }
    void setCaptioningID(const QString& id) { captioningID_ = id; }

signals:
    // The type is written with its namespace because moc records it as spelled, and string-based
    // connections compare that spelling.
    void stateChanged(ambrelle::PlayerState state);
    void stationNameChanged(const QString& name);
    void nowPlayingChanged(const QString& title);
    // The first sound of an opened address has been decoded.
    void audioStarted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildView();
    void connectEngine();
    void open(const QString& address);
    void resolvePlaylist(const QString& address);
    void tryCandidate(int index);
    void startAttempt();
    void endPlayback();
    void scheduleReopen();
    void failCandidate(StreamFailure failure, int httpStatus);
    // The status may be left out for a failure that has no HTTP answer; 0 is also what
    // failureStatus_ starts from. failCandidate has no such default, so its callers must pass one.
    void fail(StreamFailure failure, int httpStatus = 0);
    void setState(PlayerState state);
    void setStationName(const QString& name);
    void setNowPlaying(const QString& title);
    void refreshView();
    void refreshElapsed();
    bool isLive() const;

    void onFileStarted();
    void onPlaybackRestarted();
    // Takes the same pair as conclude. endReason_ and endError_ can hold it in between, since the
    // log that explains an end arrives after the end itself.
    void onFileEnded(EndReason reason, EndError error);
    void onIdle();
    void onDrained();
    void conclude(EndReason reason, EndError error);
    void onNoAudio();

    // Declared first, so destroyed last among the members, after the timers. Child widgets live
    // longer still, as QWidget deletes them once the members are gone: a child that uses the
    // engine must let go of it before then.
    std::unique_ptr<MpvEngine> engine_;
    // The one raw pointer here without a default value, so each constructor must set it before
    // anything reads it.
    PlaylistFetcher* fetcher_;
    // These pointers start null, so code that touches the view must not run before the widgets
    // have been made.
    VideoView* video_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QLabel* elapsedLabel_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* muteButton_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QAction* playPauseAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* muteAction_ = nullptr;
    QAction* copyAddressAction_ = nullptr;
    QAction* copyTitleAction_ = nullptr;

    // Held by value, the timers die with the player and none can fire into a destroyed object.
    QTimer reopenTimer_;
    QTimer noAudioTimer_;
    QTimer elapsedTimer_;
    // As members, this and the classifier keep their state from one attempt to the next unless it
    // is reset.
    ReopenSchedule reopenSchedule_;
    FailureClassifier classifier_;

    PlayerState state_ = PlayerState::Idle;
    QString idleText_;
    StreamFailure failure_ = StreamFailure::None;
    int failureStatus_ = 0;
    QString address_;
    QStringList candidates_;
    // Starts at 0 even though the list starts empty, so the index is valid only once the list has
    // entries: with three of them it may run from 0 to 2.
    int candidate_ = 0;
    QString stationName_;
    QString nowPlaying_;
    int bufferingPercent_ = 0;
    bool active_ = false;        // an attempt of ours is under way
    bool awaitingStart_ = false; // mpv has not yet begun the file we asked for
    bool hasPlayed_ = false;     // the current attempt has produced sound
    bool reopening_ = false;     // a live stream is being reopened after it dropped
    bool paused_ = false;
    // A negative start keeps a length that is not known apart from a length of 0.
    double duration_ = -1;
    double lastPlayed_ = 0;
    // The file ended and mpv has nothing else to try; the verdict waits for
    // mpv's log, which explains the end.
    bool ended_ = false;
    bool idle_ = false;
    // Reason and error tell something only while ended_ is set; until then they are mere defaults.
    EndReason endReason_ = EndReason::Stopped;
    EndError endError_ = EndError::None;

    // The text URL() gives back, kept apart from address_ because the address opened can differ
    // from the one asked for.
    QString url_;
    QString uiMode_ = QStringLiteral("mini");
    bool autoStart_ = true;
    // An initial value passes through no setter, so the engine learns of 50 only if it is sent
    // explicitly.
    int volume_ = 50;
    bool mute_ = false;
    double rate_ = 1.0;
    int balance_ = 0;
    int playCount_ = 1;
    bool stretchToFit_ = true;
    bool windowlessVideo_ = false;
    bool enableContextMenu_ = true;
    bool enableErrorDialogs_ = false;
    bool fullScreen_ = false;
    bool invokeURLs_ = true;
    QString baseURL_;
    QString defaultFrame_;
    double currentPosition_ = 0;
    int currentMarker_ = 0;
    QString samiStyle_;
    QString samiLang_;
    QString samiFilename_;
    QString captioningID_;
};

} // namespace ambrelle
