// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Station files as they come from anywhere: each is written at test time, then
// the real main window loads it. The window must open with the stations before
// any fault, the loader's own message for a fault, and never crash or hang.
// What stands in the file's place and is no file to read (a device, a FIFO, a
// socket, a folder, a file too large) gets the message at once, memory untouched.
#include "playback/engine/MpvEngine.h"
#include "tests/support/NoStationFile.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StationFileBytes.h"

#include "app/FrmFM.h"
#include "catalogue/FlexGrid.h"
#include "catalogue/StationFile.h"
#include "catalogue/StationLoader.h"
#include "catalogue/StationTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

#include <iterator>
#include <limits>
#include <optional>
#include <random>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

const QString DownloadPage = QStringLiteral("https://download.example/ambrelle");

// Longer than anyone waits for a window to answer a click; a healthy repaint of
// the table takes a few tens of milliseconds, even under the sanitizers.
constexpr qint64 NotRespondingMs = 2000;

struct Probe {
    int row;
    int col;
    QString text;
};

// What loading a file must give: the station rows below the header, whether the
// loader's message comes, and some cells to read back.
struct Expectation {
    bool fails = false;
    qint64 stationRows = 0;
    QList<Probe> probes;
};

using WriteStationFile = Expectation (*)(QFile& file);

const QByteArray RecordBytes = QStringView(RecordSeparator).toUtf8();
const QByteArray FieldBytes = QStringView(FieldSeparator).toUtf8();

Expectation ExpectFromBytes(const QByteArray& bytes)
{
    const ExpectedLoad load = ExpectedLoadOf(bytes);
    Expectation expected{load.fails, load.rows.size(), {}};
    for (int row = 0; row < load.rows.size(); ++row) {
        for (int col = 0; col < StationColumnCount; ++col)
            expected.probes << Probe{row + 1, col, load.rows[row][col]};
    }
    return expected;
}

Expectation WriteBytes(QFile& file, const QByteArray& bytes)
{
    file.write(bytes);
    return ExpectFromBytes(bytes);
}

QByteArray RandomBytes(std::mt19937& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& b : bytes)
        b = static_cast<char>(byte(random));
    return bytes;
}

Expectation BinaryGarbage(QFile& file)
{
    std::mt19937 random(7);
    return WriteBytes(file, RandomBytes(random, 4 * 1024 * 1024));
}

// Garbage that keeps hitting the separators and their near misses, so that the
// file falls apart into many records, some of them with too many fields.
Expectation GarbageAmongSeparators(QFile& file)
{
    const QByteArray fragments[] = {RecordBytes,        FieldBytes,          QByteArray("$*^*"),
                                    QByteArray("'#^#"), QByteArray(1, '\0'), QByteArray("\xFF"),
                                    QByteArray("RD")};
    std::mt19937 random(11);
    const int fragmentCount = static_cast<int>(std::size(fragments));
    std::uniform_int_distribution<int> pick(0, fragmentCount);
    std::uniform_int_distribution<int> runLength(0, 12);
    QByteArray bytes;
    while (bytes.size() < 512 * 1024) {
        const int chosen = pick(random);
        bytes +=
            chosen < fragmentCount ? fragments[chosen] : RandomBytes(random, runLength(random));
    }
    return WriteBytes(file, bytes);
}

Expectation NulBytes(QFile& file)
{
    const QByteArray nul(1, '\0');
    const QByteArray first = nul + "First" + nul + "Station" + FieldBytes + "Harbour" + nul +
                             FieldBytes + nul + FieldBytes + "RD" + FieldBytes +
                             "http://127.0.0.1/" + nul + "stream";
    const QByteArray second = "Second" + FieldBytes + nul + nul + nul + FieldBytes + "News" +
                              FieldBytes + "RD" + nul + FieldBytes + "stream-2" + nul;
    return WriteBytes(file, first + RecordBytes + second + RecordBytes + nul);
}

Expectation OnlyNulBytes(QFile& file)
{
    return WriteBytes(file, QByteArray(1024 * 1024, '\0'));
}

Expectation InvalidUtf8(QFile& file)
{
    // A byte-order mark, a lone continuation byte, bytes UTF-8 never uses, an
    // encoded surrogate, an overlong slash, and sequences cut short right before
    // a separator and at the very end of the file.
    const QByteArray first = QByteArray("\xEF\xBB\xBF\x80Station\xFF\xFE") + FieldBytes +
                             "\xED\xA0\x80Town" + FieldBytes + "\xC0\xAF" + FieldBytes + "RD" +
                             FieldBytes + "http://127.0.0.1/\xE2\x82";
    const QByteArray second = QByteArray("Caf\xC3") + FieldBytes + "\xF4\x90\x80\x80" + FieldBytes +
                              "\xF0\x9F" + FieldBytes + "R\xC4" + FieldBytes + "\xC3\xA9t\xC3\xA9";
    return WriteBytes(file, first + RecordBytes + second + RecordBytes + "\xE2");
}

Expectation SingleHugeField(QFile& file)
{
    QByteArray name;
    name.reserve(10 * 1024 * 1024);
    while (name.size() < 10 * 1024 * 1024)
        name += "A very long station name ";
    name.truncate(10 * 1024 * 1024);
    return WriteBytes(file, name + FieldBytes + "Town" + FieldBytes + "Talk" + FieldBytes + "RD" +
                                FieldBytes + "http://127.0.0.1/long");
}

Expectation EmptyRecords(QFile& file)
{
    return WriteBytes(file, RecordBytes.repeated(100000 - 1));
}

// A real-looking station: every other one a radio type, with an address on
// this machine. Extra text pads the broadcast type when a size is wanted.
QStringList Station(int number, const QString& padding = {})
{
    return {QStringLiteral("Station %1").arg(number),
            QStringLiteral("Town %1 – Ville").arg(number % 977), QStringLiteral("Music") + padding,
            number % 2 ? QStringLiteral("RD") : QStringLiteral("XY"),
            QStringLiteral("http://127.0.0.1:8000/stream-%1").arg(number)};
}

QList<Probe> StationProbes(int row, const QStringList& fields)
{
    QList<Probe> probes{{row, NumberColumn, QString::number(row)}};
    for (int field = 0; field < fields.size(); ++field)
        probes << Probe{row, field + 1,
                        field + 1 == GlyphColumn ? ExpectedGlyph(fields[field].toUtf8())
                                                 : fields[field]};
    return probes;
}

// Stations written one at a time until the file holds at least minimumBytes or
// the count reaches maximumStations, whichever comes first.
Expectation ManyStations(QFile& file, qint64 minimumBytes, int maximumStations,
                         const QString& padding)
{
    Expectation expected;
    QByteArray chunk;
    QStringList last;
    int number = 0;
    qint64 written = 0;
    while (written < minimumBytes && number < maximumStations) {
        last = Station(++number, padding);
        const QByteArray record =
            (number > 1 ? RecordBytes : QByteArray()) + last.join(FieldSeparator).toUtf8();
        chunk += record;
        written += record.size();
        if (chunk.size() > 4 * 1024 * 1024) {
            file.write(chunk);
            chunk.clear();
        }
        if (number == 1 || number == 500000)
            expected.probes << StationProbes(number, last);
    }
    file.write(chunk);
    expected.stationRows = number;
    expected.probes << StationProbes(number, last);
    return expected;
}

Expectation MillionStations(QFile& file)
{
    return ManyStations(file, std::numeric_limits<qint64>::max(), 1000000, {});
}

Expectation TwoHundredMegabytes(QFile& file)
{
    QString padding = QStringLiteral(", jazz, blues, späti, 日本の音楽");
    padding = padding.repeated(16);
    return ManyStations(file, 200LL * 1000 * 1000, std::numeric_limits<int>::max(), padding);
}

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

QString Shorten(const QString& text)
{
    return text.size() <= 60 ? text
                             : text.left(60) + QStringLiteral("… (%1 characters)").arg(text.size());
}

} // namespace

Q_DECLARE_METATYPE(WriteStationFile)
Q_DECLARE_METATYPE(ambrelle::testing::NoStationFile)

class HostileStationFilesTest : public QObject
{
    Q_OBJECT

private slots:
    // First, so that the memory other cases took and gave back is not this one's.
    void noFileGetsTheLoadersMessage_data();
    void noFileGetsTheLoadersMessage();
    void windowOpensWithWhatLoads_data();
    void windowOpensWithWhatLoads();
};

void HostileStationFilesTest::noFileGetsTheLoadersMessage_data()
{
    QTest::addColumn<NoStationFile>("standing");

    QTest::newRow("link to /dev/zero") << NoStationFile::ZeroDevice;
    QTest::newRow("FIFO with no writer") << NoStationFile::Fifo;
    QTest::newRow("socket") << NoStationFile::Socket;
    QTest::newRow("directory") << NoStationFile::Folder;
    QTest::newRow("sparse file over the bound") << NoStationFile::OverTheBound;
}

void HostileStationFilesTest::noFileGetsTheLoadersMessage()
{
    QFETCH(NoStationFile, standing);
    // The program, mpv and Qt included, in well under what a desktop has to spare.
    constexpr qint64 MostResidentBytes = 200LL * 1024 * 1024;

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString made = MakeNoStationFile(standing, StationFilePath(folder.path()));
    QVERIFY2(made.isEmpty(), qPrintable(made));

    // Should the loader read without end again, the case fails on an allocation
    // rather than take the machine's memory.
    const DataCeiling ceiling(1024LL * 1024 * 1024);
    // A kernel that keeps no resettable peak leaves the memory unjudged, and says so.
    const bool peakFromHere = ResetPeakResident();
    RecordingMessageBox messages;
    RecordingOpener opener;
    std::optional<FrmFM> window;
    window.emplace(FrmFMServices{messages, opener, folder.path(), DownloadPage,
                                 QStringLiteral("www.maker.example"),
                                 MpvEngineFactory(AudioOutput::discard())});
    messages.mainWindow = &*window;
    QElapsedTimer clock;
    clock.start();
    window->Open();
    const qint64 openMs = clock.elapsed();
    const qint64 peak = PeakResidentBytes();

    QVERIFY(window->isVisible());
    QCOMPARE(messages.shown.size(), 1);
    const RecordingMessageBox::Shown& box = messages.shown.front();
    QCOMPARE(box.message.title, QString::fromUtf16(LoaderFailureTitle));
    QCOMPARE(box.message.text, LoaderFailureText(DownloadPage));
    QCOMPARE(box.message.icon, MessageIcon::Critical);
    QCOMPARE(box.message.buttons, MessageButtons::Ok);
    QVERIFY(!box.mainWindowVisible);
    QCOMPARE(window->mfg1().cells().rows(), 1);
    qInfo("outcome: loader message, window open after %lld ms, peak %.0f MiB resident%s", openMs,
          static_cast<double>(peak) / (1024 * 1024),
          peakFromHere ? "" : " (since the test began: no reset of the peak)");
    if (PaceAndMemoryMeasurable && peakFromHere) {
        QVERIFY2(peak > 0 && peak < MostResidentBytes,
                 qPrintable(QStringLiteral("%1 MiB resident at the peak").arg(peak >> 20)));
    }
    QVERIFY(window->close());
}

void HostileStationFilesTest::windowOpensWithWhatLoads_data()
{
    QTest::addColumn<WriteStationFile>("write");

    QTest::newRow("binary garbage") << &BinaryGarbage;
    QTest::newRow("garbage among separators") << &GarbageAmongSeparators;
    QTest::newRow("NUL bytes") << &NulBytes;
    QTest::newRow("only NUL bytes") << &OnlyNulBytes;
    QTest::newRow("invalid UTF-8") << &InvalidUtf8;
    QTest::newRow("200 MB file") << &TwoHundredMegabytes;
    QTest::newRow("single 10 MB field") << &SingleHugeField;
    QTest::newRow("100,000 empty records") << &EmptyRecords;
    QTest::newRow("1,000,000 stations") << &MillionStations;
}

void HostileStationFilesTest::windowOpensWithWhatLoads()
{
    QFETCH(WriteStationFile, write);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Expectation expected;
    {
        QFile file(StationFilePath(folder.path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        expected = write(file);
        QVERIFY2(file.error() == QFileDevice::NoError, qPrintable(file.errorString()));
    }

    RecordingMessageBox messages;
    RecordingOpener opener;
    std::optional<FrmFM> window;
    window.emplace(FrmFMServices{messages, opener, folder.path(), DownloadPage,
                                 QStringLiteral("www.maker.example"),
                                 MpvEngineFactory(AudioOutput::discard())});
    messages.mainWindow = &*window;

    QElapsedTimer clock;
    clock.start();
    window->Open();
    const qint64 openMs = clock.elapsed();
    QVERIFY(window->isVisible());

    if (expected.fails) {
        QCOMPARE(messages.shown.size(), 1);
        const RecordingMessageBox::Shown& box = messages.shown.front();
        QCOMPARE(box.message.title, QString::fromUtf16(LoaderFailureTitle));
        QCOMPARE(box.message.text, LoaderFailureText(DownloadPage));
        QCOMPARE(box.message.icon, MessageIcon::Critical);
        QCOMPARE(box.message.buttons, MessageButtons::Ok);
        QVERIFY(!box.mainWindowVisible);
    } else {
        QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.value(0).message.text));
    }

    // The window still answers: queued work runs and the rows in view repaint,
    // scrolled to either end, each before a user would take the window for hung.
    QElapsedTimer stall;
    qint64 longestStallMs = 0;
    const auto noteStall = [&stall, &longestStallMs] {
        longestStallMs = std::max(longestStallMs, stall.elapsed());
    };
    bool answered = false;
    stall.start();
    QTimer::singleShot(0, &*window, [&answered] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10 * NotRespondingMs);
    noteStall();
    FlexGrid& table = window->mfg1();
    for (const auto scroll : {&FlexGrid::scrollToBottom, &FlexGrid::scrollToTop}) {
        stall.restart();
        (table.*scroll)();
        QVERIFY(!window->grab().isNull());
        noteStall();
    }
    QVERIFY2(longestStallMs < NotRespondingMs,
             qPrintable(QStringLiteral("the window stalled for %1 ms").arg(longestStallMs)));

    FlexGridModel& grid = table.cells();
    QCOMPARE(qint64{grid.rows()}, expected.stationRows + 1);
    QCOMPARE(table.model()->rowCount(), grid.rows());
    grid.setRow(0);
    grid.setCol(NameColumn);
    QCOMPARE(grid.text(), QStringLiteral("Station Name"));
    for (const Probe& probe : expected.probes) {
        grid.setRow(probe.row);
        grid.setCol(probe.col);
        const QString actual = grid.text();
        QVERIFY2(actual == probe.text,
                 qPrintable(QStringLiteral("row %1, column %2: \"%3\", expected \"%4\"")
                                .arg(probe.row)
                                .arg(probe.col)
                                .arg(Shorten(actual), Shorten(probe.text))));
    }

    // One line the robustness table reads.
    qInfo("outcome: %s, %lld station rows, window open after %lld ms, longest stall %lld ms, "
          "peak %.0f MiB",
          messages.shown.isEmpty() ? "loaded" : "loader message", expected.stationRows, openMs,
          longestStallMs, PeakMiB());

    QVERIFY(window->close());
}

QTEST_MAIN(HostileStationFilesTest)
#include "tst_hostile_station_files.moc"
