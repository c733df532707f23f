// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/MprisService.h"

#include "desktop/DesktopWindow.h"
#include "playback/rules/StreamAddress.h"
#include "playback/session/PlayerState.h"
#include "playback/view/WM.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>

namespace ambrelle {

namespace {

// Puts the player and its window on D-Bus under the MPRIS media-player interfaces, so that a
// desktop can show what plays and control it. Two adaptors, children of the service object, turn
// remote calls and property accesses into calls on the window and the player. Requests that act on
// the player pass through the service's answer(), which turns an exception into a D-Bus error
// reply. In the other direction, the player's signals lead to a comparison with the last published
// state, and the differences go out through announce(). Nothing is announced until publish() has
// obtained a bus name.
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// What mpv decodes for a radio, and the playlists the player reads or resolves.
const QStringList PlayableMimeTypes{
    QStringLiteral("audio/mpeg"),          QStringLiteral("audio/aac"),
    QStringLiteral("audio/aacp"),          QStringLiteral("audio/ogg"),
    QStringLiteral("audio/opus"),          QStringLiteral("audio/flac"),
    QStringLiteral("application/ogg"),     QStringLiteral("audio/x-mpegurl"),
    QStringLiteral("audio/mpegurl"),       QStringLiteral("application/vnd.apple.mpegurl"),
    QStringLiteral("audio/x-scpls"),       QStringLiteral("video/x-ms-asf"),
    QStringLiteral("application/xspf+xml")};

// MPRIS counts time in microseconds; the player, in seconds.
qlonglong Microseconds(double seconds)
{
    return seconds > 0 ? std::llround(seconds * 1e6) : 0;
}

bool IsSchemeCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'-' || c == u'.';
}

// The address that a URI from the desktop names, with its scheme in lower case
// (RFC 3986 takes schemes without regard to case); empty unless the scheme is
// one the player announces. A scheme is a letter and then letters, digits,
// "+", "-" or "."; the player reads it only in front of "//", and takes
// anything else for a file's name.
QString AnnouncedAddress(const QString& uri)
{
    const QString address = CleanAddress(uri);
    const qsizetype colon = address.indexOf(u':');
    if (colon <= 0 || !address.at(0).isLetter() || address.at(0).unicode() > 0x7f)
        return {};
    const QString scheme = address.left(colon).toLower();
    if (!std::all_of(scheme.cbegin(), scheme.cend(), IsSchemeCharacter) ||
        !SupportedSchemes().contains(scheme) ||
        QStringView(address).mid(colon + 1, 2) != QStringLiteral("//"))
        return {};
    const QString lowered = scheme + address.mid(colon);
    return IsSupportedAddress(lowered) ? lowered : QString();
}

// MPRIS knows three statuses, so the player's eight states are folded into them. Connecting,
// buffering and reconnecting count as "Playing", since the player is then still trying to play.
// Idle, stopped and failed leave the switch and give "Stopped".
QString PlaybackStatusOf(PlayerState state)
{
    switch (state) {
    case PlayerState::Connecting:
    case PlayerState::Buffering:
    case PlayerState::Playing:
    case PlayerState::Reconnecting:
        return QStringLiteral("Playing");
    case PlayerState::Paused:
        return QStringLiteral("Paused");
    case PlayerState::Idle:
    case PlayerState::Stopped:
    case PlayerState::Failed:
        break;
    }
    return QStringLiteral("Stopped");
}

} // namespace

// org.mpris.MediaPlayer2: the program itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes CONSTANT)
    Q_PROPERTY(bool CanRaise READ yes CONSTANT)
    Q_PROPERTY(bool HasTrackList READ no CONSTANT)
    Q_PROPERTY(QString Identity READ identity CONSTANT)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry CONSTANT)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes CONSTANT)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes CONSTANT)

public:
    // The service becomes the adaptor's parent: that is how QtDBus finds it for export, and it
    // also owns it. The window is only referred to and has to outlive the adaptor.
    MprisRootAdaptor(MprisService& service, QWidget& window)
        : QDBusAbstractAdaptor(&service), service_(service), window_(window)
    {
    }

    bool yes() const noexcept { return true; }
    bool no() const noexcept { return false; }
    QString identity() const { return QStringLiteral("Ambrelle"); }
    QString desktopEntry() const { return QStringLiteral("ambrelle"); }
    QStringList supportedUriSchemes() const { return SupportedSchemes(); }
    QStringList supportedMimeTypes() const { return PlayableMimeTypes; }

public slots:
    void Raise()
    {
        service_.answer([this] {
            // Clears only the minimized bit, so a maximized or full-screen state survives. The
            // calls after it show the window if it was hidden, put it on top and ask for the
            // focus.
            window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
            window_.show();
            window_.raise();
            window_.activateWindow();
            // A modal window over it (the About window) comes back too, if minimized.
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &window_)
                BringBack(*modal);
        });
    }

    // Closed as by its close button, once the caller has its reply. A modal
    // window open over it (the About window) is closed first, or the program
    // would go on with that window alone.
    void Quit()
    {
        // The window is the timer's context object, so the call is dropped if the window is
        // destroyed first. The lambda captures the window's pointer and not the adaptor, which may
        // be gone by then.
        QTimer::singleShot(0, &window_, [window = &window_] {
            // Modal windows can be stacked, so they are closed one at a time, starting with the
            // active one. The loop ends when none is left, when the main window itself is the
            // modal one, or when one refuses to close; without that last test a refusal would loop
            // for ever.
            while (QWidget* modal = QApplication::activeModalWidget()) {
                if (modal == window || !modal->close())
                    break;
            }
            window->close();
        });
    }

private:
    MprisService& service_;
    QWidget& window_;
};

// org.mpris.MediaPlayer2.Player: what plays, and the player's buttons. A radio
// stream is one endless track: nothing to skip to and no position to seek. A
// recording has its length and a position, and goes where it is asked.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ normalRate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ normalRate CONSTANT)
    Q_PROPERTY(double MaximumRate READ normalRate CONSTANT)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    // Read when wanted, never announced: between two reads it moves with the
    // rate, and Seeked tells of every other move.
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no CONSTANT)
    Q_PROPERTY(bool CanGoPrevious READ no CONSTANT)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanPlay READ playable)
    Q_PROPERTY(bool CanPause READ playable)
    // What the player can do at all, fixed for its whole run: a desktop may read
    // it once.
    Q_PROPERTY(bool CanControl READ yes CONSTANT)

public:
    MprisPlayerAdaptor(MprisService& service, WM& player)
        : QDBusAbstractAdaptor(&service), service_(service), player_(player)
    {
        connect(&player_, &WM::stateChanged, this, &MprisPlayerAdaptor::refresh);
        connect(&player_, &WM::stationNameChanged, this, &MprisPlayerAdaptor::refresh);
        connect(&player_, &WM::nowPlayingChanged, this, &MprisPlayerAdaptor::refresh);
        connect(&player_, &WM::volumeChanged, this, &MprisPlayerAdaptor::refresh);
        // The next entry of a playlist may come with no change of state.
        connect(&player_, &WM::currentAddressChanged, this, &MprisPlayerAdaptor::refresh);
        connect(&player_, &WM::lengthChanged, this, &MprisPlayerAdaptor::refresh);
        connect(&player_, &WM::positionJumped, this,
                [this](double seconds) { emit Seeked(Microseconds(seconds)); });
        published_ = current();
    }

    QString playbackStatus() { return latest().status; }
    double normalRate() const noexcept { return 1.0; }
    QVariantMap metadata() { return metadataOf(latest()); }
    double volume() { return latest().volume / 100.0; }
    qlonglong position() const { return Microseconds(player_.position()); }
    bool canSeek() { return latest().seekable; }
    bool no() const noexcept { return false; }
    bool yes() const noexcept { return true; }
    bool playable() { return latest().playable; }

    // The player plays at the normal rate only; a rate of 0 asks for a pause.
    void setRate(double rate)
    {
        // Any other rate is ignored, and Rate goes on reading 1.0.
        if (rate == 0.0)
            service_.answer([this] { player_.pause(); });
    }

    void setVolume(double volume)
    {
        // NaN would pass through std::clamp unchanged, and std::lround has no defined result for
        // it. Infinities are ignored here too, not clamped.
        if (!std::isfinite(volume))
            return;
        service_.answer([&] {
            // MPRIS volume runs from 0.0 to 1.0, the player's from 0 to 100. For example, 0.456
            // becomes 46, and 1.7 is clamped to 1.0 and becomes 100.
            player_.setVolume(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
        });
    }

public slots:
    void PlayPause()
    {
        service_.answer([this] { player_.togglePlayPause(); });
    }
    void Play()
    {
        service_.answer([this] { player_.play(); });
    }
    void Pause()
    {
        service_.answer([this] { player_.pause(); });
    }
    void Stop()
    {
        service_.answer([this] { player_.stop(); });
    }
    // There is no next track: a station is one, and so is a recording.
    void Next() {}
    void Previous() {}
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& uri)
    {
        const QString address = AnnouncedAddress(uri);
        if (address.isEmpty()) {
            service_.refuse(QStringLiteral("Not an address of a scheme this player announces"));
            return;
        }
        service_.answer([&] { player_.setURL(address); });
    }

signals:
    void Seeked(qlonglong Position);

private:
    // The player as the desktop sees it.
    struct View {
        QString status;
        QString address;
        QString stationName;
        QString title;
        int volume = 0;
        bool playable = false;
        bool seekable = false;
        qlonglong length = 0;
        quint64 track = 0; // a new number for each address opened

        bool sameMetadata(const View& other) const
        {
            return address == other.address && stationName == other.stationName &&
                   title == other.title && length == other.length;
        }
    };

    View current() const
    {
        View view;
        view.status = PlaybackStatusOf(player_.state());
        view.address = player_.currentAddress();
        view.stationName = player_.stationName();
        view.title = player_.nowPlaying();
        view.volume = player_.volume();
        view.playable = player_.playbackAvailable() && !view.address.isEmpty();
        view.seekable = player_.seekable();
        view.length = Microseconds(player_.length());
        view.track = published_.track + (view.address != published_.address ? 1 : 0);
        return view;
    }

    // Reads see the player as it is now, announced if it changed unnoticed.
    const View& latest()
    {
        refresh();
        return published_;
    }

    void refresh()
    {
        const View now = current();
        QVariantMap changed;
        if (now.status != published_.status)
            changed.insert(QStringLiteral("PlaybackStatus"), now.status);
        if (!now.sameMetadata(published_))
            changed.insert(QStringLiteral("Metadata"), metadataOf(now));
        if (now.volume != published_.volume)
            changed.insert(QStringLiteral("Volume"), now.volume / 100.0);
        if (now.playable != published_.playable) {
            for (const char* name : {"CanPlay", "CanPause"})
                changed.insert(QString::fromLatin1(name), now.playable);
        }
        if (now.seekable != published_.seekable)
            changed.insert(QStringLiteral("CanSeek"), now.seekable);
        published_ = now;
        if (!changed.isEmpty())
            service_.announce(PlayerInterface, changed);
    }

    static QVariantMap metadataOf(const View& view)
    {
        QVariantMap metadata;
        if (view.address.isEmpty())
            return metadata;
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(trackPathOf(view))));
        metadata.insert(QStringLiteral("xesam:url"), view.address);
        if (view.length > 0)
            metadata.insert(QStringLiteral("mpris:length"), view.length);
        const QString title = view.title.isEmpty() ? view.stationName : view.title;
        if (!title.isEmpty())
            metadata.insert(QStringLiteral("xesam:title"), title);
        if (!view.stationName.isEmpty())
            metadata.insert(QStringLiteral("xesam:artist"), QStringList{view.stationName});
        return metadata;
    }

    static QString trackPathOf(const View& view)
    {
        return QStringLiteral("/org/ambrelle/Stream/%1").arg(view.track);
    }

    MprisService& service_;
    WM& player_;
    View published_;
};

// Back past the start is the start; on past the end is the next track, of
// which there is none.
void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    if (!latest().seekable)
        return;
    const double target = player_.position() + static_cast<double>(Offset) / 1e6;
    if (target > player_.length()) {
        Next();
        return;
    }
    service_.answer([&] { player_.seek(std::max(target, 0.0)); });
}

// A call for a track that is no longer the current one is stale, and a
// position outside the track is no position: both are ignored.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    const View& now = latest();
    if (!now.seekable || TrackId.path() != trackPathOf(now) || Position < 0 ||
        Position > now.length)
        return;
    service_.answer([&] { player_.seek(static_cast<double>(Position) / 1e6); });
}

MprisService::MprisService(WM& player, QWidget& window, QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus))
{
    // Neither pointer is kept, as the service owns both adaptors as their parent. They must exist
    // before publish(), whose ExportAdaptors registration exposes the service's child adaptors.
    new MprisRootAdaptor(*this, window);
    new MprisPlayerAdaptor(*this, player);
}

MprisService::~MprisService()
{
    // An empty name means that publish() did not succeed, so there is nothing on the bus to
    // withdraw.
    if (serviceName_.isEmpty())
        return;
    bus_.unregisterObject(QString::fromUtf16(ObjectPath));
    bus_.unregisterService(serviceName_);
}

bool MprisService::publish()
{
    if (!bus_.isConnected())
        return false;
    const QString name = QString::fromUtf16(ServiceName);
    const QString ownName =
        name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    // The object is registered before the name, so a client that reacts to the name's appearance
    // already finds the object there.
    if (!bus_.registerObject(QString::fromUtf16(ObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    // The plain name can be taken, for instance by a second running copy. The fallback adds the
    // process id, such as ".instance4321", which tells the copies apart.
    for (const QString& candidate : {name, ownName}) {
        if (bus_.registerService(candidate)) {
            serviceName_ = candidate;
            return true;
        }
    }
    // Neither name was granted, so the object is withdrawn again and serviceName_ stays empty,
    // which keeps announce() and the destructor idle.
    bus_.unregisterObject(QString::fromUtf16(ObjectPath));
    return false;
}

// Runs the request at once, before returning, so callers may pass lambdas that capture their
// arguments by reference. No exception gets past it into Qt's call dispatch.
void MprisService::answer(const std::function<void()>& request)
{
    try {
        request();
    } catch (const std::exception& failure) {
        // Without a D-Bus call in progress there is no message to reply to, and the failure is
        // dropped.
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, QString::fromUtf8(failure.what()));
    } catch (...) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, QStringLiteral("Unexpected failure"));
    }
}

void MprisService::refuse(const QString& why)
{
    if (calledFromDBus())
        sendErrorReply(QDBusError::NotSupported, why);
}

void MprisService::announce(const QString& interface, const QVariantMap& changed)
{
    if (serviceName_.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromUtf16(ObjectPath), PropertiesInterface, QStringLiteral("PropertiesChanged"));
    // The arguments follow the standard signal's order: the interface, the changed values, then
    // the names of properties changed without a value. The last list is empty because each change
    // carries its value.
    signal << interface << changed << QStringList();
    bus_.send(signal);
}

} // namespace ambrelle

#include "MprisService.moc"
