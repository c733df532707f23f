// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/ProductTitle.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/WaylandSession.h"
#include "tests/support/AtspiClient.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/MprisClient.h"

#include <QAccessibleActionInterface>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

#include <memory>

#include <unistd.h>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int FirstTone = 440;
constexpr int SecondTone = 880;
constexpr int WaitMs = 20000;
const QString MakerAddress = QStringLiteral(AMBRELLE_MAKER_ADDRESS);
// The window's own background colour, which fills most of a picture of it.
const QColor WindowBackground(224, 251, 204);

// The pixels of that colour, every fourth one in each direction.
int WindowPixels(const QImage& shot)
{
    int found = 0;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4)
            found += shot.pixelColor(x, y) == WindowBackground;
    }
    return found;
}

// Where the window lies on the output: the box round the window's own colour.
QRect WindowBox(const QImage& shot)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) == WindowBackground)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A title bar as a picture of it shows it: its rows above the line that ends it,
// and the runs of ink across it, told apart by gaps wider than a word's space.
struct TitleBarPicture {
    QRect bar;
    std::vector<std::pair<int, int>> marks; // first and last column of each, from the left
};

std::optional<TitleBarPicture> ReadTitleBar(const QImage& shot, const QRect& window, int scale)
{
    const QRgb line = WindowBackground.darker(125).rgb();
    int lineRow = -1;
    for (int y = window.top(); y < window.top() + 60 * scale && lineRow < 0; ++y) {
        int onLine = 0;
        for (int x = window.left(); x <= window.right(); ++x)
            onLine += shot.pixel(x, y) == line;
        if (onLine > window.width() * 9 / 10)
            lineRow = y;
    }
    if (lineRow <= window.top())
        return std::nullopt;
    TitleBarPicture picture;
    picture.bar = QRect(window.left(), window.top(), window.width(), lineRow - window.top());
    const int darkest = qGray(WindowBackground.rgb()) - 80;
    const int gap = 12 * scale;
    for (int x = picture.bar.left(); x <= picture.bar.right(); ++x) {
        bool inked = false;
        for (int y = picture.bar.top(); y <= picture.bar.bottom() && !inked; ++y)
            inked = qGray(shot.pixel(x, y)) < darkest;
        if (!inked)
            continue;
        if (!picture.marks.empty() && x - picture.marks.back().second <= gap)
            picture.marks.back().second = x;
        else
            picture.marks.emplace_back(x, x);
    }
    return picture;
}

// The About window's own colour, which under weston shows only on its title bar:
// the logo covers its client area.
const QColor AboutBackground(203, 227, 239);
const QSize AboutClient(368, 292);

// Where the About window lies on the output, whole, found by its title bar; null
// where its bar does not show whole.
QRect AboutBox(const QImage& shot)
{
    QRect bar;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) == AboutBackground)
                bar |= QRect(x, y, 1, 1);
        }
    }
    if (bar.width() != AboutClient.width())
        return {};
    // The bar's line below it is a shade darker than its ground.
    return QRect(bar.topLeft(), QSize(bar.width(), bar.height() + 1 + AboutClient.height()));
}

// The About window shown whole and above everything else: its bar whole, and not
// a pixel of the main window's own colour within it.
bool AboutOnTop(const QImage& shot, QRect* where)
{
    *where = AboutBox(shot);
    if (where->isNull())
        return false;
    for (int y = where->top(); y <= where->bottom(); ++y) {
        for (int x = where->left(); x <= where->right(); ++x) {
            if (shot.pixelColor(x, y) == WindowBackground)
                return false;
        }
    }
    return true;
}

} // namespace

// The installed program as a native Wayland client, under a headless weston the
// test starts itself with no X server anywhere: its window and stations as a
// screen reader finds them, a station played through the row's action and heard
// on the sound server, the modal About window opened through the label's
// action, and its end by the media controls' Quit. The X11-only window code
// stays silent. Its own title bar, drawn and dragged.
class ProgramOnWaylandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsAsANativeClient();
    void drawsItsOwnTitleBar_data();
    void drawsItsOwnTitleBar();
    void movesByItsTitleBar();
    void aboutStaysAboveItsMainWindow();
    void asksOnlyOnTheConnectionItIsGiven();
    void leavesTheTitleBarToACompositorThatDrawsIt();

private:
    // The installed program with one station, in a Wayland session of the test's
    // own, and a screen reader on that session's accessibility bus.
    bool startWithOneStation(const WaylandSession& session, AtspiClient& reader,
                             InstalledProgram& program, QString* error) const;
    bool plays(int tone) const
    {
        const int other = tone == FirstTone ? SecondTone : FirstTone;
        return recording_->holdsTone(tone) && !recording_->holdsTone(other);
    }

    WaylandSession session_;
    IcecastServer icecast_;
    std::unique_ptr<MonitorRecording> recording_;
    AtspiClient reader_;
};

void ProgramOnWaylandTest::initTestCase()
{
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    QVERIFY(!session_.programEnvironment().contains(QStringLiteral("DISPLAY")));
    ToneStream first;
    first.mount = QStringLiteral("/first.mp3");
    first.codec = ToneCodec::Mp3;
    first.frequency = FirstTone;
    ToneStream second = first;
    second.mount = QStringLiteral("/second.mp3");
    second.frequency = SecondTone;
    second.name = QStringLiteral("Valley City News");
    QVERIFY2(icecast_.start({first, second}, &error), qPrintable(error));
    QVERIFY(icecast_.setTitle(second.mount, QStringLiteral("Sine at 880")));
    recording_ = std::make_unique<MonitorRecording>(session_);
    QVERIFY2(recording_->start(&error), qPrintable(error));
    QVERIFY2(reader_.connectToBus(
                 session_.programEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR")), &error),
             qPrintable(error));
}

void ProgramOnWaylandTest::runsAsANativeClient()
{
    InstalledProgram program;
    QString error;
    QVERIFY2(program.install(&error), qPrintable(error));
    QVERIFY(program.writeStations("First Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'" +
                                  icecast_.url(QStringLiteral("/first.mp3")).toUtf8() +
                                  "$*^*$Second Station'#^#'Valley City'#^#'News'#^#'RD'#^#'" +
                                  icecast_.url(QStringLiteral("/second.mp3")).toUtf8()));
    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    // Every message of Qt's and the program's own marked, to tell them from the
    // sound libraries' chatter.
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                       QStringLiteral("qt-message %{type} %{category}: %{message}"));
    QVERIFY2(program.start(environment, &error, InstalledProgram::Messages::Kept),
             qPrintable(error));

    // Its window on the output: a frame to a screen reader, named by the caption
    // without its leading spaces.
    const QString caption = QString::fromUtf16(ProductTitle);
    AtspiClient::Object application;
    AtspiClient::Object mainWindow;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     application = reader_.application(program.pid());
                     if (application.isValid())
                         mainWindow = reader_.find(application, QStringLiteral("frame"), caption);
                     return mainWindow.isValid() &&
                            reader_.hasState(mainWindow, AtspiClient::ShowingState);
                 },
                 WaitMs),
             "no main window with the program's caption is shown");

    // Its stations.
    const AtspiClient::Object first =
        reader_.find(mainWindow, QStringLiteral("cell"), QStringLiteral("First Station"));
    const AtspiClient::Object second =
        reader_.find(mainWindow, QStringLiteral("cell"), QStringLiteral("Second Station"));
    QVERIFY2(first.isValid() && second.isValid(), "the stations are not listed");

    // A station played through its row's action.
    QVERIFY(reader_.doAction(second, QAccessibleActionInterface::pressAction()));
    QVERIFY2(
        QTest::qWaitFor([&] { return plays(SecondTone) && icecast_.listeners() == 1; }, WaitMs),
        "the station's tone never reached the sound server");

    // Drawn on the output: a picture of it shows the window's own colour.
    QImage shot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = session_.screenshot();
                     return WindowPixels(shot) > 2000;
                 },
                 WaitMs),
             "no picture of the output shows the window");

    // The modal About window through the label's action: the main window then
    // takes no input, and the other station does not start.
    const AtspiClient::Object label =
        reader_.find(mainWindow, QStringLiteral("link"), MakerAddress);
    QVERIFY2(label.isValid(), "no link names the maker's address");
    QVERIFY(reader_.doAction(label, QAccessibleActionInterface::pressAction()));
    AtspiClient::Object about;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     about = reader_.find(application, QStringLiteral("dialog"),
                                          QString::fromUtf16(ProductTitle));
                     return about.isValid() && reader_.hasState(about, AtspiClient::ShowingState);
                 },
                 WaitMs),
             "no About window is shown");
    QVERIFY2(reader_.hasState(about, AtspiClient::ModalState), "the About window is not modal");
    QVERIFY(reader_.doAction(first, QAccessibleActionInterface::pressAction()));
    QVERIFY(recording_->recordOn(1.5));
    QVERIFY2(plays(SecondTone), "a station started behind the modal About window");

    // Quit over the media controls ends it all.
    MprisClient mpris;
    QVERIFY(mpris.call(QStringLiteral("org.mpris.MediaPlayer2.Quit")));
    // Waited for with the event loop running: the screen reader here must go on
    // answering the program's accessibility bus while it shuts down.
    QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
    QVERIFY2(QTest::qWaitFor([&] { return icecast_.listeners() == 0; }, WaitMs),
             "a listener is left on Icecast");
    // Nothing warned, the X11-only window code least of all.
    QStringList warnings;
    for (const QByteArray& line : program.errorOutput().split('\n')) {
        if (line.startsWith("qt-message"))
            warnings << QString::fromUtf8(line);
    }
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

void ProgramOnWaylandTest::drawsItsOwnTitleBar_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("picture");
    QTest::newRow("one pixel to the point") << 1 << QStringLiteral("wayland-session.png");
    QTest::newRow("two pixels to the point") << 2 << QStringLiteral("wayland-session@2x.png");
}

bool ProgramOnWaylandTest::startWithOneStation(const WaylandSession& session, AtspiClient& reader,
                                               InstalledProgram& program, QString* error) const
{
    const QProcessEnvironment sessionEnvironment = session.programEnvironment();
    if (!reader.connectToBus(sessionEnvironment.value(QStringLiteral("XDG_RUNTIME_DIR")), error) ||
        !program.install(error))
        return false;
    if (!program.writeStations("Second Station'#^#'Valley City'#^#'News'#^#'RD'#^#'" +
                               icecast_.url(QStringLiteral("/second.mp3")).toUtf8())) {
        *error = QStringLiteral("the station list could not be written");
        return false;
    }
    QProcessEnvironment environment = sessionEnvironment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    return program.start(environment, error);
}

// Weston draws no title bars, so the program draws the one it was designed with:
// its icon, the caption whole and as given, and a close box that ends it.
void ProgramOnWaylandTest::drawsItsOwnTitleBar()
{
    QFETCH(int, scale);
    QFETCH(QString, picture);
    WaylandSession session(scale);
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    AtspiClient reader;
    InstalledProgram program;
    QVERIFY2(startWithOneStation(session, reader, program, &error), qPrintable(error));

    AtspiClient::Object mainWindow;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const AtspiClient::Object application = reader.application(program.pid());
                     if (application.isValid())
                         mainWindow = reader.find(application, QStringLiteral("frame"),
                                                  QString::fromUtf16(ProductTitle));
                     return mainWindow.isValid() &&
                            reader.hasState(mainWindow, AtspiClient::ShowingState);
                 },
                 WaitMs),
             "no main window with the program's caption is shown");
    // Playing, as a listener mostly sees it.
    const AtspiClient::Object station =
        reader.find(mainWindow, QStringLiteral("cell"), QStringLiteral("Second Station"));
    QVERIFY(reader.doAction(station, QAccessibleActionInterface::pressAction()));

    QImage shot;
    std::optional<TitleBarPicture> bar;
    QRect window;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = session.screenshot();
                     window = WindowBox(shot);
                     bar = ReadTitleBar(shot, window, scale);
                     return bar && reader
                                       .find(mainWindow, QStringLiteral("label"),
                                             QStringLiteral("Valley City News"))
                                       .isValid();
                 },
                 WaitMs),
             "no picture of the output shows the window's title bar, playing");
    if (const QString folder = qEnvironmentVariable("AMBRELLE_SCREENSHOT_DIR"); !folder.isEmpty())
        QVERIFY(shot.save(QDir(folder).filePath(picture)));

    // The client area below the bar is as wide and as high as designed.
    QCOMPARE(window.width(), 440 * scale);
    QCOMPARE(window.height() - bar->bar.height() - scale, 394 * scale);
    // Icon, caption, close box: three marks and no more buttons.
    const auto describe = [&] {
        QStringList marks;
        for (const auto& [first, last] : bar->marks)
            marks << QStringLiteral("%1-%2").arg(first - window.left()).arg(last - window.left());
        return marks.join(QLatin1String(", "));
    };
    QVERIFY2(bar->marks.size() == 3, qPrintable(describe()));
    const auto& [iconLeft, iconRight] = bar->marks[0];
    const auto& [captionLeft, captionRight] = bar->marks[1];
    const auto& [closeLeft, closeRight] = bar->marks[2];
    QVERIFY2(iconLeft - window.left() < 12 * scale, qPrintable(describe()));
    QVERIFY2(window.right() - closeRight < bar->bar.height() / 2, qPrintable(describe()));
    QVERIFY2(closeRight - closeLeft < bar->bar.height() / 2, qPrintable(describe()));
    // The caption whole, after its leading spaces: as wide as the title in the
    // title font, and starting as far right of the icon as 55 spaces reach.
    // Under weston, with no desktop's settings, Qt's title font is its plain default.
    QFont titleFont(QStringLiteral("Sans Serif"));
    titleFont.setPointSizeF(9);
    const QFontMetricsF title(titleFont);
    const double titleWidth = title.horizontalAdvance(QString::fromUtf16(ProductTitle)) * scale;
    const double indent = title.horizontalAdvance(QString(55, u' ')) * scale;
    QVERIFY2(qAbs(captionRight - captionLeft - titleWidth) < 4 * scale,
             qPrintable(QStringLiteral("%1 for %2").arg(describe()).arg(titleWidth)));
    QVERIFY2(captionLeft - iconRight > indent, qPrintable(describe()));

    // Its close box, pressed, ends the program as its close command does.
    const AtspiClient::Object closeBox =
        reader.find(mainWindow, QStringLiteral("push button"), QStringLiteral("Close"));
    QVERIFY2(closeBox.isValid(), "no close box on the accessibility bus");
    QVERIFY(reader.doAction(closeBox, QAccessibleActionInterface::pressAction()));
    QTRY_COMPARE_WITH_TIMEOUT(program.process().state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

// A drag on the title bar moves the window by as much as the pointer went, through
// weston's own pointer: the press asks weston to move the window, and weston moves it.
void ProgramOnWaylandTest::movesByItsTitleBar()
{
    WaylandSession session(1, WaylandSession::Input::Pointer);
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    QVERIFY(!session.programEnvironment().contains(QStringLiteral("DISPLAY")));
    AtspiClient reader;
    InstalledProgram program;
    QVERIFY2(startWithOneStation(session, reader, program, &error), qPrintable(error));

    QImage shot;
    std::optional<TitleBarPicture> bar;
    QRect window;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = session.screenshot();
                     window = WindowBox(shot);
                     bar = ReadTitleBar(shot, window, 1);
                     return bar && bar->marks.size() == 3;
                 },
                 WaitMs),
             "no picture of the output shows the window's title bar");

    // From between the icon and the caption, away from the output's edges and
    // from the shell's panel at its top.
    const QPoint from((bar->marks[0].second + bar->marks[1].first) / 2, bar->bar.center().y());
    const QPoint by(window.left() < 300 ? 150 : -150, window.top() < 150 ? 60 : -60);
    QVERIFY2(session.drag(from, from + by, &error), qPrintable(error));
    const QRect moved = window.translated(by);
    QRect now;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     now = WindowBox(session.screenshot());
                     return now == moved;
                 },
                 WaitMs),
             qPrintable(QStringLiteral("dragged by %1,%2 from %3,%4: the window went from "
                                       "%5,%6 to %7,%8")
                            .arg(by.x())
                            .arg(by.y())
                            .arg(from.x())
                            .arg(from.y())
                            .arg(window.left())
                            .arg(window.top())
                            .arg(now.left())
                            .arg(now.top())));
}

// Weston raises a window that is clicked or chosen with Super+Tab, and keeps a
// window's children above it: the modal About window stays above its main window
// through a click on that window, an activation from the keyboard and a second
// click. Weston has no key that closes a window; the About window's close box,
// reached with Tab and pressed with Space, closes it.
void ProgramOnWaylandTest::aboutStaysAboveItsMainWindow()
{
    WaylandSession session(1, WaylandSession::Input::Pointer);
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    AtspiClient reader;
    InstalledProgram program;
    QVERIFY2(startWithOneStation(session, reader, program, &error), qPrintable(error));

    QRect window;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage shot = session.screenshot();
                     window = WindowBox(shot);
                     const std::optional<TitleBarPicture> bar = ReadTitleBar(shot, window, 1);
                     return bar && bar->marks.size() == 3;
                 },
                 WaitMs),
             "no picture of the output shows the main window");
    AtspiClient::Object application;
    AtspiClient::Object label;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     application = reader.application(program.pid());
                     if (application.isValid())
                         label = reader.find(application, QStringLiteral("link"), MakerAddress);
                     return label.isValid();
                 },
                 WaitMs),
             "no link names the maker's address");
    QVERIFY(reader.doAction(label, QAccessibleActionInterface::pressAction()));

    QRect about;
    QImage shot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = session.screenshot();
                     return AboutOnTop(shot, &about);
                 },
                 WaitMs),
             "no picture of the output shows the About window");

    // Weston places it where it likes; over the middle of the main window, a raised
    // main window would cover it.
    const QPoint grip = about.topLeft() + QPoint(20, 8);
    const QPoint by = window.center() - about.center();
    QVERIFY2(session.drag(grip, grip + by, &error), qPrintable(error));
    const QRect placed = about.translated(by);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = session.screenshot();
                     return AboutOnTop(shot, &about) && about == placed;
                 },
                 WaitMs),
             qPrintable(QStringLiteral("the About window went to %1,%2, not over the main window")
                            .arg(about.left())
                            .arg(about.top())));

    // On the main window beside the About window, on its own colour.
    const QPoint beside(window.left() + (placed.left() - window.left()) / 2, window.center().y());
    QVERIFY(!placed.contains(beside));
    const auto staysOnTop = [&](const char* after) {
        // Weston has drawn the change once the picture has stopped changing.
        QImage previous;
        const bool settled = QTest::qWaitFor(
            [&] {
                const QImage now = session.screenshot();
                const bool same = !previous.isNull() && now == previous;
                previous = now;
                return same;
            },
            WaitMs);
        QRect where;
        const bool onTop = AboutOnTop(previous, &where) && where == placed;
        if (!onTop) {
            if (const QString folder = qEnvironmentVariable("AMBRELLE_SCREENSHOT_DIR");
                !folder.isEmpty())
                previous.save(QDir(folder).filePath(QStringLiteral("about-behind.png")));
        }
        return settled && onTop
                   ? QString()
                   : QStringLiteral("after %1 the About window is not on top").arg(after);
    };
    // Weston has taken the click once it hands the press and the release on to the
    // program, and the activation once it gives the program's window the keyboard.
    const QString buttons = QStringLiteral("wl_pointer@\\d+\\.button\\(");
    const QString keyboardFocus = QStringLiteral("wl_keyboard@\\d+\\.enter\\(");
    const auto clickBeside = [&] {
        const int before = session.messagesSent(buttons);
        return session.click(beside, &error) &&
               QTest::qWaitFor([&] { return session.messagesSent(buttons) >= before + 2; }, WaitMs);
    };
    QVERIFY2(clickBeside(), qPrintable(QStringLiteral("weston took no click: ") + error));
    QString behind = staysOnTop("a click on the main window");
    QVERIFY2(behind.isEmpty(), qPrintable(behind));
    const int focused = session.messagesSent(keyboardFocus);
    QVERIFY2(session.keys({QStringLiteral("super+Tab")}, &error), qPrintable(error));
    QVERIFY2(QTest::qWaitFor([&] { return session.messagesSent(keyboardFocus) > focused; }, WaitMs),
             "Super+Tab activated no window of the program");
    behind = staysOnTop("Super+Tab");
    QVERIFY2(behind.isEmpty(), qPrintable(behind));
    QVERIFY2(clickBeside(), qPrintable(QStringLiteral("weston took no click: ") + error));
    behind = staysOnTop("a second click on the main window");
    QVERIFY2(behind.isEmpty(), qPrintable(behind));

    // Its close box, as a screen reader finds it.
    const AtspiClient::Object dialog =
        reader.find(application, QStringLiteral("dialog"), QString::fromUtf16(ProductTitle));
    QVERIFY2(
        dialog.isValid() &&
            reader.find(dialog, QStringLiteral("push button"), QStringLiteral("Close")).isValid(),
        "the About window's close box has no name for a screen reader");

    // From the keyboard alone: Tab to its close box, and Space.
    QVERIFY2(session.keys({QStringLiteral("Tab"), QStringLiteral("space")}, &error),
             qPrintable(error));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const AtspiClient::Object dialog = reader.find(
                         application, QStringLiteral("dialog"), QString::fromUtf16(ProductTitle));
                     return !dialog.isValid() && AboutBox(session.screenshot()).isNull();
                 },
                 WaitMs),
             "the About window is still open after Tab and Space");
    QVERIFY(program.running());
}

// A compositor that starts its client hands it the connection as WAYLAND_SOCKET;
// WAYLAND_DISPLAY may then name another compositor, or one that never answers. The
// program asks what it needs of the compositor on the connection it was given, Qt's
// own: its window comes with its own title bar, and the silent one is never reached.
void ProgramOnWaylandTest::asksOnlyOnTheConnectionItIsGiven()
{
    WaylandSession session;
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    QProcessEnvironment environment = session.programEnvironment();
    const QDir runtime(environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
    QLocalServer silent;
    QVERIFY2(silent.listen(runtime.filePath(QStringLiteral("ambrelle-silent"))),
             qPrintable(silent.errorString()));
    int reached = 0;
    connect(&silent, &QLocalServer::newConnection, this, [&] {
        // Kept open and never answered.
        while (silent.nextPendingConnection())
            ++reached;
    });
    QLocalSocket given;
    given.connectToServer(runtime.filePath(environment.value(QStringLiteral("WAYLAND_DISPLAY"))));
    QVERIFY2(given.waitForConnected(WaitMs), qPrintable(given.errorString()));
    constexpr int GivenDescriptor = 3;
    environment.insert(QStringLiteral("WAYLAND_SOCKET"), QString::number(GivenDescriptor));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("ambrelle-silent"));

    AtspiClient reader;
    QVERIFY2(reader.connectToBus(runtime.path(), &error), qPrintable(error));
    InstalledProgram program;
    QVERIFY2(program.install(&error), qPrintable(error));
    QVERIFY(program.writeStations("Second Station'#^#'Valley City'#^#'News'#^#'RD'#^#'" +
                                  icecast_.url(QStringLiteral("/second.mp3")).toUtf8()));
    const int socket = static_cast<int>(given.socketDescriptor());
    // dup2 leaves the copy open across exec.
    program.doInChild([socket] { ::dup2(socket, GivenDescriptor); });
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY2(program.start(environment, &error), qPrintable(error));
    // The program holds the connection now; the test lets its own copy go.
    given.abort();

    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage shot = session.screenshot();
                     const std::optional<TitleBarPicture> bar =
                         ReadTitleBar(shot, WindowBox(shot), 1);
                     return bar && bar->marks.size() == 3;
                 },
                 WaitMs),
             "no picture of the output shows the window with its own title bar");
    QVERIFY(program.running());
    QCOMPARE(reached, 0);
}

// Sway offers xdg-decoration and answers the program's request with server-side: it
// draws the windows' title bars, and the program draws none of its own, so each
// window's client area is as designed. The About window comes and goes twice, closed
// by sway, with its decoration let go before its window as the protocol requires, or
// sway would end the program's connection.
void ProgramOnWaylandTest::leavesTheTitleBarToACompositorThatDrawsIt()
{
    WaylandSession session(1, WaylandSession::Input::None, WaylandSession::Compositor::Sway);
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    AtspiClient reader;
    InstalledProgram program;
    QVERIFY2(startWithOneStation(session, reader, program, &error), qPrintable(error));

    const QString caption = QString(55, u' ') + QString::fromUtf16(ProductTitle);
    const auto window = [&](const QString& title) {
        for (const WaylandSession::ComposedWindow& shown : session.windows(program.pid())) {
            if (shown.title == title)
                return std::optional<WaylandSession::ComposedWindow>(shown);
        }
        return std::optional<WaylandSession::ComposedWindow>();
    };
    std::optional<WaylandSession::ComposedWindow> main;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     main = window(caption);
                     return main && main->client == QSize(440, 394) && main->decorated;
                 },
                 WaitMs),
             qPrintable(QStringLiteral("the main window's client area is %1x%2, not 440x394 "
                                       "under sway's title bar (%3)")
                            .arg(main ? main->client.width() : 0)
                            .arg(main ? main->client.height() : 0)
                            .arg(main && main->decorated ? "drawn" : "not drawn")));
    AtspiClient::Object application;
    AtspiClient::Object mainWindow;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     application = reader.application(program.pid());
                     if (application.isValid())
                         mainWindow = reader.find(application, QStringLiteral("frame"),
                                                  QString::fromUtf16(ProductTitle));
                     return mainWindow.isValid();
                 },
                 WaitMs),
             "no main window on the accessibility bus");
    const AtspiClient::Object closeBox =
        reader.find(mainWindow, QStringLiteral("push button"), QStringLiteral("Close"));
    QVERIFY2(!closeBox.isValid() || !reader.hasState(closeBox, AtspiClient::ShowingState),
             "the program shows a close box of its own under sway's title bar");

    const AtspiClient::Object label = reader.find(mainWindow, QStringLiteral("link"), MakerAddress);
    QVERIFY2(label.isValid(), "no link names the maker's address");
    for (int showing = 1; showing <= 2; ++showing) {
        QVERIFY(reader.doAction(label, QAccessibleActionInterface::pressAction()));
        std::optional<WaylandSession::ComposedWindow> about;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         about = window(QString::fromUtf16(ProductTitle));
                         return about && about->client == AboutClient && about->decorated;
                     },
                     WaitMs),
                 qPrintable(QStringLiteral("showing %1: no About window of 368x292").arg(showing)));
        QVERIFY2(
            about->decorated,
            qPrintable(QStringLiteral("showing %1: sway draws no title bar on the About window")
                           .arg(showing)));
        QVERIFY(session.close(about->id));
        QVERIFY2(QTest::qWaitFor([&] { return !window(QString::fromUtf16(ProductTitle)); }, WaitMs),
                 qPrintable(QStringLiteral("showing %1: the About window stays").arg(showing)));
        QVERIFY2(program.running(), "the program ended with the About window");
    }
    QVERIFY(window(caption).has_value());
}

QTEST_MAIN(ProgramOnWaylandTest)
#include "tst_e2e_wayland.moc"
