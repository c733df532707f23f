#include "playback/MpvEngine.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"

#include "about/ProductTitle.h"
#include "app/FrmFM.h"
#include "app/WebAddressLabel.h"
#include "catalogue/FlexGrid.h"
#include "catalogue/StationTable.h"
#include "playback/WM.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

const QString DownloadPage = "https://download.example/ambrelle";

struct Fixture {
    explicit Fixture(const char* stationFile = nullptr)
    {
        if (stationFile)
            QFile::copy(QString(AMBRELLE_SOURCE_DIR "/tests/catalogue/data/") + stationFile,
                        folder.filePath("stations.ini"));
        window.emplace(FrmFMServices{messages, opener, folder.path(), DownloadPage,
                                     "www.maker.example",
                                     MpvEngineFactory(AudioOutput::discard())});
        messages.mainWindow = &*window;
    }

    int stationRows() { return window->mfg1().cells().rows() - 1; }

    QTemporaryDir folder;
    RecordingMessageBox messages;
    RecordingOpener opener;
    std::optional<FrmFM> window;
};

} // namespace

class FrmFMTest : public QObject
{
    Q_OBJECT

private slots:
    void opensWithTheStationsBesideTheProgram();
    void loaderFailureShowsItsMessageFirstAndKeepsTheRowsBefore_data();
    void loaderFailureShowsItsMessageFirstAndKeepsTheRowsBefore();
    void headerFailureIsReportedAndSkipsLoading();
    void closingEndsTheWindowAndThePlayer();
};

void FrmFMTest::opensWithTheStationsBesideTheProgram()
{
    Fixture f("two-stations.ini");
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    f.window->Open();
    QVERIFY(f.window->isVisible());
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.stationRows(), 2);
    FlexGridModel& grid = f.window->mfg1().cells();
    grid.setRow(0);
    grid.setCol(NameColumn);
    QCOMPARE(grid.text(), QString("Station Name"));
    grid.setRow(2);
    QCOMPARE(grid.text(), QString("Second Station"));
}

void FrmFMTest::loaderFailureShowsItsMessageFirstAndKeepsTheRowsBefore_data()
{
    QTest::addColumn<QByteArray>("stationFile");
    QTest::addColumn<int>("stationRows");
    QTest::newRow("no station file") << QByteArray() << 0;
    QTest::newRow("six fields in the second record") << QByteArray("six-fields-in-second.ini") << 2;
}

void FrmFMTest::loaderFailureShowsItsMessageFirstAndKeepsTheRowsBefore()
{
    QFETCH(QByteArray, stationFile);
    QFETCH(int, stationRows);
    Fixture f(stationFile.isEmpty() ? nullptr : stationFile.constData());
    f.window->Open();
    QCOMPARE(f.messages.shown.size(), 1);
    const RecordingMessageBox::Shown& box = f.messages.shown.front();
    QCOMPARE(box.message.title, QString("Tavrinel"));
    QCOMPARE(
        box.message.text,
        QString(
            "Error reading ini file.\r\nGet the latest from https://download.example/ambrelle"));
    QCOMPARE(box.message.icon, MessageIcon::Critical);
    QCOMPARE(box.message.buttons, MessageButtons::Ok);
    QVERIFY(!box.mainWindowVisible);
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.stationRows(), stationRows);
}

void FrmFMTest::headerFailureIsReportedAndSkipsLoading()
{
    Fixture f("two-stations.ini");
    // One column short, the header set-up is refused at the last column.
    f.window->mfg1().cells().setCols(StationColumnCount - 1);
    f.window->Open();
    QCOMPARE(f.messages.shown.size(), 1);
    const RecordingMessageBox::Shown& box = f.messages.shown.front();
    QCOMPARE(box.message.title, QString::fromUtf16(ProductTitle));
    QCOMPARE(box.message.text, QString("Invalid Col value"));
    QCOMPARE(box.message.icon, MessageIcon::Critical);
    QVERIFY(!box.mainWindowVisible);
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.stationRows(), 0);
    FlexGridModel& grid = f.window->mfg1().cells();
    grid.setRow(0);
    grid.setCol(BroadcastTypeColumn);
    QCOMPARE(grid.text(), QString("Broadcast Type"));
}

void FrmFMTest::closingEndsTheWindowAndThePlayer()
{
    Fixture f("two-stations.ini");
    f.window->Open();
    WM& player = f.window->player();
    player.setURL(QStringLiteral("http://127.0.0.1:9/station.mp3"));
    QVERIFY(player.state() != PlayerState::Stopped);
    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    // Closing the window closes the player.
    QCOMPARE(player.state(), PlayerState::Stopped);
}

QTEST_MAIN(FrmFMTest)
#include "tst_frmfm.moc"
