#include "about/ProductTitle.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/WaylandSession.h"
#include "tests/support/AtspiClient.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/MprisClient.h"

#include <QAccessibleActionInterface>
#include <QDir>
#include <QTest>

#include <memory>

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

} // namespace

// The installed program as a native Wayland client, under a headless weston the
// test starts itself with no X server anywhere: its window and stations as a
// screen reader finds them, a station played through the row's action and heard
// on the sound server, the modal About window opened through the label's
// action, and its end by the media controls' Quit. The X11-only window code
// stays silent.
class ProgramOnWaylandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsAsANativeClient();

private:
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
    if (const QString folder = qEnvironmentVariable("AMBRELLE_SCREENSHOT_DIR"); !folder.isEmpty())
        QVERIFY(shot.save(QDir(folder).filePath(QStringLiteral("wayland-session.png"))));

    // The modal About window through the label's action: the main window then
    // takes no input, and the other station does not start.
    const AtspiClient::Object label =
        reader_.find(mainWindow, QStringLiteral("link"), MakerAddress);
    QVERIFY2(label.isValid(), "no link names the maker's address");
    QVERIFY(reader_.doAction(label, QAccessibleActionInterface::pressAction()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const AtspiClient::Object about = reader_.find(
                         application, QStringLiteral("dialog"), QString::fromUtf16(ProductTitle));
                     return about.isValid() && reader_.hasState(about, AtspiClient::ShowingState);
                 },
                 WaitMs),
             "no About window is shown");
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

QTEST_MAIN(ProgramOnWaylandTest)
#include "tst_e2e_wayland.moc"
