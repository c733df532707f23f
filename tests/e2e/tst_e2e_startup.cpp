#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ambrelle::testing;

namespace {

constexpr int WindowTimeoutMs = 15000;

QString LoaderBoxPattern()
{
    return QStringLiteral("^Tavrinel$");
}

} // namespace

// Starting the installed program when its station list is not beside it.
class ProgramStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingStationListShowsTheLoaderBoxFirst_data();
    void missingStationListShowsTheLoaderBoxFirst();
    void mainWindowHasAFixedFrame();

private:
    DesktopSession session_;
};

void ProgramStartupTest::initTestCase()
{
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
}

void ProgramStartupTest::missingStationListShowsTheLoaderBoxFirst_data()
{
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::newRow("nowhere") << false;
    // The list is looked for beside the program, never where it was started from.
    QTest::newRow("only in the working folder") << true;
}

void ProgramStartupTest::missingStationListShowsTheLoaderBoxFirst()
{
    QFETCH(bool, inWorkingFolder);
    InstalledProgram program;
    QString error;
    QVERIFY2(program.install(&error), qPrintable(error));
    const QProcessEnvironment environment = session_.programEnvironment();
    const QString misplaced =
        QDir(environment.value(QStringLiteral("HOME"))).filePath(QStringLiteral("stations.ini"));
    QFile::remove(misplaced);
    if (inWorkingFolder) {
        QFile file(misplaced);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("Misplaced'#^#'Nowhere'#^#'Music'#^#'RD'#^#'http://127.0.0.1:9/") > 0);
    }
    QVERIFY2(program.start(environment, &error), qPrintable(error));

    const QString box = session_.waitForWindow(program.process(), LoaderBoxPattern());
    QVERIFY2(!box.isEmpty(), "no box titled Tavrinel");
    QVERIFY2(session_.findWindows(program.pid(), MainWindowShot::captionPattern()).isEmpty(),
             "the main window is shown before the loader's box is answered");

    // Return presses the box's only button, OK.
    QVERIFY(session_.key(box, QStringLiteral("Return")));
    const QString window =
        session_.waitForWindow(program.process(), MainWindowShot::captionPattern());
    QVERIFY2(!window.isEmpty(), "no main window after OK");
    QVERIFY(session_.findWindows(program.pid(), LoaderBoxPattern()).isEmpty());

    // The header row only: no station was read from anywhere.
    QImage shot;
    QVERIFY(QTest::qWaitFor(
        [&] {
            shot = session_.screenshot(window);
            return MainWindowShot::rowShown(shot, 0);
        },
        WindowTimeoutMs));
    QVERIFY2(MainWindowShot::rowEmpty(shot, 1), "a station row is drawn");
    QVERIFY(program.running());
}

void ProgramStartupTest::mainWindowHasAFixedFrame()
{
    InstalledProgram program;
    QString error;
    QVERIFY2(program.install(&error), qPrintable(error));
    QVERIFY(program.writeStations("Only Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'stream-1"));
    QVERIFY2(program.start(session_.programEnvironment(), &error), qPrintable(error));
    const QString window =
        session_.waitForWindow(program.process(), MainWindowShot::captionPattern());
    QVERIFY2(!window.isEmpty(), "no main window with the program's caption");

    // What the window manager lets the user do to the window, once it manages it.
    QString actions;
    QVERIFY(QTest::qWaitFor(
        [&] {
            actions = session_.properties(window, {QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
            return actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE"));
        },
        WindowTimeoutMs));
    QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_MOVE")), qPrintable(actions));
    for (const char* refused :
         {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        QVERIFY2(!actions.contains(QLatin1String(refused)), qPrintable(actions));
    const QString state = session_.properties(window, {QStringLiteral("_NET_WM_STATE")});
    QVERIFY2(!state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(state));
    QCOMPARE(session_.clientGeometry(window).size(),
             QSize(MainWindowShot::ClientWidth, MainWindowShot::ClientHeight));
}

QTEST_GUILESS_MAIN(ProgramStartupTest)
#include "tst_e2e_startup.moc"
