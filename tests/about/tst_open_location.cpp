// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/FrmAbout.h"
#include "tests/support/RecordingOpener.h"

#include <QApplication>
#include <QTest>

#include <limits>
#include <stdexcept>

using namespace ambrelle;
using namespace ambrelle::testing;

class OpenLocationTest : public QObject
{
    Q_OBJECT

private slots:
    void asksTheOpenerOnceAndReturnsItsAnswer_data();
    void asksTheOpenerOnceAndReturnsItsAnswer();
    void resultIsReturnedUnchanged_data();
    void resultIsReturnedUnchanged();
    void openerFailurePassesOnAndLeavesTheLocation();
};

namespace {

// Two halves of surrogate pairs that do not belong together. The x between them matters: side by
// side, 0xD83D and 0xDC00 would form the valid character U+1F400.
QString withLoneSurrogates()
{
    return QStringLiteral("https://www.tavrinel.org/") + QChar(0xD83D) + QStringLiteral("x") +
           QChar(0xDC00);
}

} // namespace

void OpenLocationTest::asksTheOpenerOnceAndReturnsItsAnswer_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<qint32>("windowState");
    QTest::addColumn<qint32>("openerAnswer");
    // The bytes that the opener must receive, while expectedAfter is the text the caller's string
    // must hold once the call is over.
    QTest::addColumn<QByteArray>("expectedNarrow");
    QTest::addColumn<QString>("expectedAfter");

    QTest::newRow("web address")
        << QStringLiteral("https://www.tavrinel.org/ambrelle/download?lang=en&v=1.0.1") << 1
        << OpenSucceeded << QByteArray("https://www.tavrinel.org/ambrelle/download?lang=en&v=1.0.1")
        << QStringLiteral("https://www.tavrinel.org/ambrelle/download?lang=en&v=1.0.1");
    // The accented letter is U+00C9, which is C3 89 in UTF-8. The m after it is no hexadecimal
    // digit, so the escape ends where it should.
    QTest::newRow("file with spaces and accents")
        << QStringLiteral("/home/listener/Émissions/read me.txt") << 3 << qint32(33)
        << QByteArray("/home/listener/\xc3\x89missions/read me.txt")
        << QStringLiteral("/home/listener/Émissions/read me.txt");
    QTest::newRow("program") << QStringLiteral("/usr/bin/xterm") << 0 << qint32(42)
                             << QByteArray("/usr/bin/xterm") << QStringLiteral("/usr/bin/xterm");
    // An empty text is not turned away early; the opener is asked and its answer is returned.
    QTest::newRow("empty location still asks")
        << QString() << 1 << OpenFileNotFound << QByteArray() << QString();
    // Each lone surrogate becomes the replacement character U+FFFD, or EF BF BD in UTF-8, and the
    // caller's string is changed to match what was sent.
    QTest::newRow("text outside the encoding comes back converted")
        << withLoneSurrogates() << 1 << OpenSucceeded
        << QByteArray("https://www.tavrinel.org/\xef\xbf\xbdx\xef\xbf\xbd")
        << QStringLiteral("https://www.tavrinel.org/\uFFFDx\uFFFD");
}

void OpenLocationTest::asksTheOpenerOnceAndReturnsItsAnswer()
{
    QFETCH(QString, location);
    QFETCH(qint32, windowState);
    QFETCH(qint32, openerAnswer);
    QFETCH(QByteArray, expectedNarrow);
    QFETCH(QString, expectedAfter);

    RecordingOpener opener(openerAnswer);
    FrmAbout about(opener);
    QString clickWhat = location;

    const qint32 result = about.OpenLocation(clickWhat, windowState);

    QCOMPARE(result, openerAnswer);
    QCOMPARE(opener.calls.size(), 1);
    QCOMPARE(opener.calls[0].verb, QByteArray("open"));
    QCOMPARE(opener.calls[0].location, expectedNarrow);
    QCOMPARE(opener.calls[0].showCommand, windowState);
    // The location is both input and output, so the text left in the variable is part of the
    // result.
    QCOMPARE(clickWhat, expectedAfter);
    // Neither a success nor a failure shows anything.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// The rows lie on both sides of the step from 32 to 33 and at the extremes, so clamping or
// reducing the answer to success or failure would show.
void OpenLocationTest::resultIsReturnedUnchanged_data()
{
    QTest::addColumn<qint32>("openerAnswer");

    QTest::newRow("out of resources") << qint32(0);
    QTest::newRow("file not found") << OpenFileNotFound;
    QTest::newRow("no association") << OpenNoAssociation;
    QTest::newRow("32, the last failure code") << qint32(32);
    QTest::newRow("33, the first success code") << qint32(33);
    QTest::newRow("largest") << std::numeric_limits<qint32>::max();
    QTest::newRow("negative") << qint32(-7);
}

void OpenLocationTest::resultIsReturnedUnchanged()
{
    QFETCH(qint32, openerAnswer);

    RecordingOpener opener(openerAnswer);
    FrmAbout about(opener);
    // An address without a scheme, which must not be completed or altered either.
    QString clickWhat = QStringLiteral("www.tavrinel.org");

    QCOMPARE(about.OpenLocation(clickWhat, 1), openerAnswer);
    QCOMPARE(clickWhat, QStringLiteral("www.tavrinel.org"));
}

void OpenLocationTest::openerFailurePassesOnAndLeavesTheLocation()
{
    RecordingOpener opener;
    opener.throws = true;
    FrmAbout about(opener);
    // Ordinary text would look the same converted or not. The lone surrogates reveal whether the
    // string was written to before the exception left the call.
    QString clickWhat = withLoneSurrogates();

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, about.OpenLocation(clickWhat, 1));
    // The opener was reached once and was not asked again after it failed.
    QCOMPARE(opener.calls.size(), 1);
    QCOMPARE(clickWhat, withLoneSurrogates());
}

QTEST_MAIN(OpenLocationTest)
#include "tst_open_location.moc"
