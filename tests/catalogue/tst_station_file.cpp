#include "catalogue/StationFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrelle;

class StationFileTest : public QObject
{
    Q_OBJECT

private slots:
    void splitsExactlyOnTheSeparator_data();
    void splitsExactlyOnTheSeparator();
    void recordsAreFoundBeforeFields();
    void decodesTheWholeFileAsEightBitText();
    void refusesWhatCannotBeRead_data();
    void refusesWhatCannotBeRead();
    void looksBesideTheProgramNotInTheWorkingDirectory();
};

void StationFileTest::splitsExactlyOnTheSeparator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("empty text has no pieces") << QString() << QStringList{};
    QTest::newRow("no separator is one piece") << "abc" << QStringList{"abc"};
    QTest::newRow("two pieces") << "a$*^*$b" << QStringList{"a", "b"};
    QTest::newRow("separator at the start") << "$*^*$a" << QStringList{"", "a"};
    QTest::newRow("separator at the end") << "a$*^*$" << QStringList{"a", ""};
    QTest::newRow("separator alone") << "$*^*$" << QStringList{"", ""};
    QTest::newRow("adjacent separators") << "a$*^*$$*^*$b" << QStringList{"a", "", "b"};
    QTest::newRow("matches do not overlap") << "a$*^*$*^*$b" << QStringList{"a", "*^*$b"};
    QTest::newRow("near miss is text") << "a$*^ *$b$*^*" << QStringList{"a$*^ *$b$*^*"};
    QTest::newRow("white space is kept") << " a \r\n$*^*$\tb " << QStringList{" a \r\n", "\tb "};
}

void StationFileTest::splitsExactlyOnTheSeparator()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(SplitOn(text, RecordSeparator), pieces);
}

void StationFileTest::recordsAreFoundBeforeFields()
{
    const QString text = "First Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'stream-1$*^*$"
                         "Second Station'#^#'Valley City'#^#'News'#^#'XY'#^#'stream-2";
    const QStringList records = SplitOn(text, RecordSeparator);
    QCOMPARE(records.size(), 2);
    QCOMPARE(SplitOn(records[0], FieldSeparator),
             (QStringList{"First Station", "Harbour Town", "Music", "RD", "stream-1"}));
    QCOMPARE(SplitOn(records[1], FieldSeparator),
             (QStringList{"Second Station", "Valley City", "News", "XY", "stream-2"}));
    QCOMPARE(SplitOn(u"", FieldSeparator), QStringList{});
}

void StationFileTest::decodesTheWholeFileAsEightBitText()
{
    const QString content = ReadStationFile(AMBRELLE_TEST_DATA_DIR "/bom-and-invalid-bytes.ini");
    // The byte-order mark is an ordinary first character, bad bytes become
    // replacement characters, and a NUL does not end the text.
    QCOMPARE(content.front(), QChar(0xFEFF));
    QVERIFY(content.contains(u"BOM Station\uFFFD"));
    QVERIFY(content.endsWith(QStringView(u"Na\0me", 5)));
    QCOMPARE(ReadStationFile(AMBRELLE_TEST_DATA_DIR "/empty.ini"), QString());
    // A sequence cut off by the end of the file is a bad byte too.
    QCOMPARE(ReadStationFile(AMBRELLE_TEST_DATA_DIR "/cut-utf8-at-end.ini"), QString::fromUtf16(u"Cut Station\uFFFD"));
}

void StationFileTest::refusesWhatCannotBeRead_data()
{
    QTest::addColumn<bool>("asDirectory");
    QTest::newRow("missing file") << false;
    QTest::newRow("a folder by that name") << true;
}

void StationFileTest::refusesWhatCannotBeRead()
{
    QFETCH(bool, asDirectory);
    QTemporaryDir folder;
    const QString path = StationFilePath(folder.path());
    if (asDirectory)
        QVERIFY(QDir(folder.path()).mkdir("stations.ini"));
    QVERIFY_THROWS_EXCEPTION(StationFileError, ReadStationFile(path));
}

void StationFileTest::looksBesideTheProgramNotInTheWorkingDirectory()
{
    QTemporaryDir folder;
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QCOMPARE(StationFilePath(folder.path()), folder.path() + "/stations.ini");
    QCOMPARE(StationFilePath(folder.path() + "/"), folder.path() + "/stations.ini");
}

QTEST_GUILESS_MAIN(StationFileTest)
#include "tst_station_file.moc"
