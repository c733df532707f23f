// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/LocationOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace ambrelle;

// Runs the desktop opener with a stand-in for xdg-open that records its arguments.
class DesktopOpenerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QTest calls this before every test function and every data row, so each one starts without a
    // record.
    void init();
    void cleanupTestCase();
    void startsTheOpenerWithTheLocationAsItsOnlyArgument_data();
    void startsTheOpenerWithTheLocationAsItsOnlyArgument();
    void refusesWhatCannotBeOpened_data();
    void refusesWhatCannotBeOpened();
    void reportsAnOpenerThatCannotStart();

private:
    QStringList recordedArguments();

    // Deleted with its contents when the test object is destroyed, so cleanupTestCase has to leave
    // the folder before that.
    QTemporaryDir folder_;
    QString previousFolder_;
    QString record_;
    // The macro must expand to a string literal, because it is joined to the file name when the
    // code is compiled.
    QString standIn_ = QStringLiteral(AMBRELLE_TEST_DATA_DIR "/record-arguments");
};

void DesktopOpenerTest::initTestCase()
{
    QVERIFY(folder_.isValid());
    previousFolder_ = QDir::currentPath();
    // The relative file names in the rows are looked up from here.
    QVERIFY(QDir::setCurrent(folder_.path()));
    for (const QString& name :
         {QStringLiteral("read me.txt"), QStringLiteral("-v"), QStringLiteral("Émissions.m3u")}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    record_ = folder_.filePath(QStringLiteral("record.txt"));
    // Child processes inherit the environment, so this must be set before any opener is started.
    qputenv("AMBRELLE_OPENER_RECORD", QFile::encodeName(record_));
}

void DesktopOpenerTest::init()
{
    // A record left by an earlier row would end the wait in recordedArguments at once and be taken
    // for the new one.
    QFile::remove(record_);
}

void DesktopOpenerTest::cleanupTestCase()
{
    QDir::setCurrent(previousFolder_);
}

QStringList DesktopOpenerTest::recordedArguments()
{
    if (!QTest::qWaitFor([this] { return QFile::exists(record_); }, 10000))
        return {};
    QFile file(record_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 2 || lines.takeFirst().toInt() != lines.size() - 1)
        return {QStringLiteral("<malformed record>")};
    // Splitting a text that ends in a newline leaves an empty last piece, which is not an
    // argument.
    lines.removeLast();
    return lines;
}

void DesktopOpenerTest::startsTheOpenerWithTheLocationAsItsOnlyArgument_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("expectedArgument");

    const QString folder = QDir::currentPath();
    // In a shell, the semicolon would end the command and touch would create files whose names
    // begin with "injected". Splitting at the space would produce a second argument.
    const QString hostile =
        QStringLiteral("https://www.tavrinel.org/a b;touch injected-$(id -u)`id -u`|cat&");
    QTest::newRow("web address with shell characters") << hostile << hostile;
    QTest::newRow("relative file name with a space")
        << QStringLiteral("read me.txt") << folder + QStringLiteral("/read me.txt");
    // Expected as a full path, so the argument begins with a slash and cannot be read as an
    // option.
    QTest::newRow("file named like an option")
        << QStringLiteral("-v") << folder + QStringLiteral("/-v");
    QTest::newRow("absolute file name outside ASCII")
        << folder + QStringLiteral("/Émissions.m3u") << folder + QStringLiteral("/Émissions.m3u");
    const QString fileAddress =
        QUrl::fromLocalFile(folder + QStringLiteral("/read me.txt")).toString();
    QTest::newRow("file address") << fileAddress << fileAddress;
    QTest::newRow("mail address") << QStringLiteral("mailto:radio@tavrinel.org")
                                  << QStringLiteral("mailto:radio@tavrinel.org");
}

void DesktopOpenerTest::startsTheOpenerWithTheLocationAsItsOnlyArgument()
{
    QFETCH(QString, location);
    QFETCH(QString, expectedArgument);

    DesktopLocationOpener opener(standIn_);
    QCOMPARE(opener.open("open", location.toLocal8Bit(), 1), OpenSucceeded);
    // Comparing whole lists also catches an argument that was split or an extra one that was
    // added.
    QCOMPARE(recordedArguments(), QStringList{expectedArgument});
    const QStringList injected = QDir().entryList({QStringLiteral("injected*")});
    QVERIFY2(injected.isEmpty(), qPrintable(injected.join(QLatin1Char(' '))));
}

void DesktopOpenerTest::refusesWhatCannotBeOpened_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("location");
    QTest::addColumn<qint32>("expectedResult");

    QTest::newRow("empty location") << QByteArray("open") << QString() << OpenFileNotFound;
    QTest::newRow("missing file") << QByteArray("open") << QStringLiteral("no such file.txt")
                                  << OpenFileNotFound;
    // Without a scheme the text counts as a relative file name, and there is no such file.
    QTest::newRow("host name without a scheme")
        << QByteArray("open") << QStringLiteral("www.tavrinel.org") << OpenFileNotFound;
    QTest::newRow("file address of a missing file")
        << QByteArray("open") << QStringLiteral("file:///no/such/file.txt") << OpenFileNotFound;
    // This file exists, so only the verb can be the reason for the refusal.
    QTest::newRow("another verb") << QByteArray("print") << QStringLiteral("read me.txt")
                                  << OpenNoAssociation;
}

void DesktopOpenerTest::refusesWhatCannotBeOpened()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, location);
    QFETCH(qint32, expectedResult);

    DesktopLocationOpener opener(standIn_);
    QCOMPARE(opener.open(verb, location.toLocal8Bit(), 1), expectedResult);
}

void DesktopOpenerTest::reportsAnOpenerThatCannotStart()
{
    // A web address needs no file on disk, which leaves the missing program as the only reason to
    // fail.
    DesktopLocationOpener opener(folder_.filePath(QStringLiteral("no-such-opener")));
    QCOMPARE(opener.open("open", "https://www.tavrinel.org/", 1), OpenNoAssociation);
}

QTEST_MAIN(DesktopOpenerTest)
#include "tst_desktop_opener.moc"
