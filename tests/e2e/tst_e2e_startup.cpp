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

    QStringList boxes;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     boxes = session_.findWindows(program.pid(), LoaderBoxPattern());
                     return !boxes.isEmpty() || !program.running();
                 },
                 WindowTimeoutMs),
             "no box titled Tavrinel");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(session_.findWindows(program.pid(), MainWindowShot::captionPattern()).isEmpty(),
             "the main window is shown before the loader's box is answered");

    // Return presses the box's only button, OK.
    QVERIFY(session_.key(boxes.first(), QStringLiteral("Return")));
    QStringList windows;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     windows = session_.findWindows(program.pid(), MainWindowShot::captionPattern());
                     return !windows.isEmpty() || !program.running();
                 },
                 WindowTimeoutMs),
             "no main window after OK");
    QCOMPARE(windows.size(), 1);
    QVERIFY(session_.findWindows(program.pid(), LoaderBoxPattern()).isEmpty());

    // The header row only: no station was read from anywhere.
    QImage shot;
    QVERIFY(QTest::qWaitFor(
        [&] {
            shot = session_.screenshot(windows.first());
            return MainWindowShot::rowShown(shot, 0);
        },
        WindowTimeoutMs));
    QVERIFY2(MainWindowShot::rowEmpty(shot, 1), "a station row is drawn");
    QVERIFY(program.running());
}

QTEST_GUILESS_MAIN(ProgramStartupTest)
#include "tst_e2e_startup.moc"
