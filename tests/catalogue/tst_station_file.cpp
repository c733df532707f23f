// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/StationFile.h"
#include "tests/support/NoStationFile.h"
#include "tests/support/ProcessMemory.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace ambrelle;
using namespace ambrelle::testing;

Q_DECLARE_METATYPE(std::optional<ambrelle::testing::NoStationFile>)

class StationFileTest : public QObject
{
    Q_OBJECT

private slots:
    void splitsExactlyOnTheSeparator_data();
    void splitsExactlyOnTheSeparator();
    void recordsAreFoundBeforeFields();
    void decodesTheWholeFileInOneEncoding_data();
    void decodesTheWholeFileInOneEncoding();
    void everyWindows1252ByteIsACharacter_data();
    void everyWindows1252ByteIsACharacter();
    void noByteIsLost();
    void refusesWhatCannotBeRead_data();
    void refusesWhatCannotBeRead();
    void readsToTheEndNotToTheSizeGiven();
    void joinsTheFolderAndTheFileName_data();
    void joinsTheFolderAndTheFileName();
};

void StationFileTest::splitsExactlyOnTheSeparator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");

    // Text with n separators gives n + 1 pieces, but empty text gives none, where QString::split
    // would give one empty string.
    QTest::newRow("empty text has no pieces") << QString() << QStringList{};
    QTest::newRow("no separator is one piece") << "abc" << QStringList{"abc"};
    QTest::newRow("two pieces") << "a$*^*$b" << QStringList{"a", "b"};
    QTest::newRow("separator at the start") << "$*^*$a" << QStringList{"", "a"};
    QTest::newRow("separator at the end") << "a$*^*$" << QStringList{"a", ""};
    QTest::newRow("separator alone") << "$*^*$" << QStringList{"", ""};
    QTest::newRow("adjacent separators") << "a$*^*$$*^*$b" << QStringList{"a", "", "b"};
    // The search goes on after a whole match, so the "$" that closes the first separator cannot
    // open a second one, and "*^*$b" is left as text.
    QTest::newRow("matches do not overlap") << "a$*^*$*^*$b" << QStringList{"a", "*^*$b"};
    // The first candidate has a space inside and the second lacks its closing "$", so the text
    // stays in one piece.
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
    // The record separator stands directly between "stream-1" and "Second Station", without quotes
    // or a field separator around it. Cutting records first therefore leaves five clean fields on
    // either side.
    const QString text = "First Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'stream-1$*^*$"
                         "Second Station'#^#'Valley City'#^#'News'#^#'XY'#^#'stream-2";
    const QStringList records = SplitOn(text, RecordSeparator);
    QCOMPARE(records.size(), 2);
    QCOMPARE(SplitOn(records[0], FieldSeparator),
             (QStringList{"First Station", "Harbour Town", "Music", "RD", "stream-1"}));
    QCOMPARE(SplitOn(records[1], FieldSeparator),
             (QStringList{"Second Station", "Valley City", "News", "XY", "stream-2"}));
    // An empty record has no fields at all, not one empty field; code that indexes the fields must
    // check the size first.
    QCOMPARE(SplitOn(u"", FieldSeparator), QStringList{});
}

void StationFileTest::decodesTheWholeFileInOneEncoding_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");

    // Each accented letter here, and the dash, also exists in Windows-1252, so the same text can
    // be expected from both encodings.
    const QString stations = QString::fromUtf16(
        u"Zürich FM'#^#'Zürich'#^#'Music'#^#'RD'#^#'http://127.0.0.1/zürich.mp3$*^*$"
        u"Radio España'#^#'Málaga'#^#'News – Talk'#^#'XY'#^#'http://127.0.0.1/españa.pls");
    QTest::newRow("Windows-1252") << "windows-1252.ini" << stations;
    QTest::newRow("UTF-8") << "utf-8.ini" << stations;
    // The byte-order mark is an ordinary first character.
    QTest::newRow("UTF-8 with a byte-order mark")
        << "utf-8-with-bom.ini" << QChar(0xFEFF) + stations;
    // One byte that is not UTF-8 makes the whole file Windows-1252, the UTF-8 part too.
    QTest::newRow("UTF-8 and Windows-1252 mixed")
        << "utf-8-and-windows-1252.ini"
        << QString::fromUtf16(u"ZÃ¼rich FM'#^#'ZÃ¼rich$*^*$Radio España'#^#'Málaga");
    // A byte-order mark before bytes that are not UTF-8 is three characters of
    // Windows-1252, and a NUL does not end the text.
    QTest::newRow("byte-order mark and invalid bytes")
        << "bom-and-invalid-bytes.ini"
        << QString::fromUtf16(u"ï»¿BOM Stationÿþ'#^#'Na") + QChar(0) + QStringLiteral("me");
    // A sequence cut off by the end of the file is not UTF-8 either.
    QTest::newRow("UTF-8 cut off at the end")
        << "cut-utf8-at-end.ini" << QString::fromUtf16(u"Cut Stationâ");
    // A file without bytes is readable and gives empty text; it is not an error like a missing
    // file.
    QTest::newRow("empty") << "empty.ini" << QString();
}

void StationFileTest::decodesTheWholeFileInOneEncoding()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    // The folder macro is joined to "/" by the compiler, so it must be defined as a string
    // literal.
    QCOMPARE(ReadStationFile(AMBRELLE_TEST_DATA_DIR "/" + file), text);
}

void StationFileTest::everyWindows1252ByteIsACharacter_data()
{
    // Each byte string below starts with a byte from 0x80 to 0xBF. Such a byte cannot begin a
    // UTF-8 sequence, so the cases all reach the Windows-1252 reading.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("euro sign") << QByteArray("\x80!") << QString::fromUtf16(u"€!");
    QTest::newRow("quotes and dashes") << QByteArray("\x93\x94\x96\x97\x85!")
                                       << QString::fromUtf16(u"\u201C\u201D\u2013\u2014\u2026!");
    QTest::newRow("letters above Latin-1")
        << QByteArray("\x8A\x8C\x8E\x9A\x9C\x9E\x9F\x83!") << QString::fromUtf16(u"ŠŒŽšœžŸƒ!");
    // Windows reads the five unassigned bytes as the C1 controls of the same number.
    QTest::newRow("unassigned bytes") << QByteArray("\x81\x8D\x8F\x90\x9D!")
                                      << QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D!");
    QTest::newRow("Latin-1 range")
        << QByteArray("\xA0\xC0\xE9\xFF!") << QString::fromUtf16(u"\u00A0Àéÿ!");
}

void StationFileTest::everyWindows1252ByteIsACharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(DecodeStationText(bytes), text);
}

void StationFileTest::noByteIsLost()
{
    QByteArray bytes;
    // In this order 0x80 follows 0x7F, which is not valid UTF-8, so the whole array is read as
    // Windows-1252. The zero byte comes first and must not end the text.
    for (int byte = 0; byte < 256; ++byte)
        bytes.append(static_cast<char>(byte));
    const QString text = DecodeStationText(bytes);
    QCOMPARE(text.size(), 256);
    // One character a byte, and no two bytes alike: the bytes can be told from the text.
    QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
    // One replacement character would still be distinct from the other 255 and pass the count
    // above, so it is ruled out separately.
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    // Windows-1252 agrees with Latin-1 below 0x80 and from 0xA0 on. The 32 characters between, at
    // positions 128 to 159, are covered by the converter comparison below.
    QCOMPARE(text.left(128), QString::fromLatin1(bytes.left(128)));
    QCOMPARE(text.mid(160), QString::fromLatin1(bytes.mid(160)));
    // The system's own converter reads the code page the same way, byte for byte.
    QStringDecoder windows1252("windows-1252");
    // A decoder made by name is invalid where Qt has no converter for that name, and its output
    // would then prove nothing.
    QVERIFY(windows1252.isValid());
    QCOMPARE(text, windows1252.decode(bytes));
}

void StationFileTest::refusesWhatCannotBeRead_data()
{
    QTest::addColumn<std::optional<NoStationFile>>("standing");
    QTest::newRow("missing file") << std::optional<NoStationFile>();
    QTest::newRow("a folder by that name") << std::optional(NoStationFile::Folder);
    QTest::newRow("a link to /dev/zero") << std::optional(NoStationFile::ZeroDevice);
    QTest::newRow("a FIFO with no writer") << std::optional(NoStationFile::Fifo);
    QTest::newRow("a socket") << std::optional(NoStationFile::Socket);
    QTest::newRow("a file over the bound") << std::optional(NoStationFile::OverTheBound);
}

void StationFileTest::refusesWhatCannotBeRead()
{
    QFETCH(std::optional<NoStationFile>, standing);
    QTemporaryDir folder;
    const QString path = StationFilePath(folder.path());
    if (standing) {
        const QString error = MakeNoStationFile(*standing, path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Refused before any of it is read: no wait, and no memory taken for it.
    const DataCeiling ceiling(64 * 1024 * 1024);
    QVERIFY_THROWS_EXCEPTION(StationFileError, ReadStationFile(path));
}

void StationFileTest::readsToTheEndNotToTheSizeGiven()
{
    // A file that says it is empty but has text, as the kernel's files do: read
    // to its end, not to the size it was given.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QCOMPARE(ReadStationFile(QStringLiteral("/proc/self/comm")), program.left(15) + u'\n');
}

void StationFileTest::joinsTheFolderAndTheFileName_data()
{
    // Both spellings must give the same path, so a trailing slash is not doubled.
    QTest::addColumn<QString>("folder");
    QTest::newRow("folder") << "/opt/ambrelle";
    QTest::newRow("folder with a trailing slash") << "/opt/ambrelle/";
}

void StationFileTest::joinsTheFolderAndTheFileName()
{
    QFETCH(QString, folder);
    QCOMPARE(StationFilePath(folder), QString("/opt/ambrelle/stations.ini"));
}

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(StationFileTest)
#include "tst_station_file.moc"
