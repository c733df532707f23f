// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SoundServerWatch.h"

#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ambrelle;

namespace {

constexpr int WaitMs = 5000;

} // namespace

// A stand-in for the sound server: a socket of its own in a folder of its own.
class SoundServerWatchTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir folder_;
    std::unique_ptr<QLocalServer> server_;

    QString socket() const { return folder_.filePath(QStringLiteral("native")); }
    // A server that starts makes its socket anew.
    void startServer()
    {
        server_ = std::make_unique<QLocalServer>();
        QLocalServer::removeServer(socket());
        QVERIFY(server_->listen(socket()));
    }

private slots:
    void init() { startServer(); }
    void cleanup() { server_.reset(); }

    void aServerThatStartsIsHeard()
    {
        SoundServerWatch watch(socket());
        QSignalSpy answering(&watch, &SoundServerWatch::answering);
        startServer();
        QVERIFY(answering.wait(WaitMs));
    }

    // The player asks when its output fails. A server already back is told once;
    // asked again about the same server, the watch waits for a new one, so an
    // output that fails beside a server that answers is not retried on end.
    void anAskingPlayerIsToldOnceForEachServer()
    {
        SoundServerWatch watch(socket());
        QSignalSpy answering(&watch, &SoundServerWatch::answering);
        // A local socket that is listened at connects within the call, so an
        // answer the watch owes has come once the posted events are done.
        watch.ask();
        QCoreApplication::processEvents();
        QCOMPARE(answering.size(), 1);

        watch.ask();
        QCoreApplication::processEvents();
        QCOMPARE(answering.size(), 1);

        startServer();
        QTRY_VERIFY_WITH_TIMEOUT(answering.size() >= 2, WaitMs);
        const qsizetype heard = answering.size();
        watch.ask();
        QTRY_COMPARE_WITH_TIMEOUT(answering.size(), heard + 1, WaitMs);
    }

    // The socket is made, and listened at a moment later: a probe between the
    // two is refused, and the server must still be heard.
    void aServerIsHeardOnceItListensAtTheSocketItMade()
    {
        server_.reset();
        QLocalServer::removeServer(socket());
        SoundServerWatch watch(socket());
        QSignalSpy answering(&watch, &SoundServerWatch::answering);
        const int made = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(made >= 0);
        const std::unique_ptr<int, void (*)(int*)> closed(new int(made), [](int* fd) {
            ::close(*fd);
            delete fd;
        });
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socket());
        std::copy(path.begin(), path.end(), address.sun_path);
        QVERIFY(::bind(made, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        // A head start for the watch to see the new socket and be refused: if
        // it comes to look only later, the case passes without a refusal, and
        // never fails for it.
        QTest::qWait(300);
        QVERIFY(answering.isEmpty());
        QVERIFY(::listen(made, 4) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!answering.isEmpty(), WaitMs);
    }

    void noServerNoAnswer()
    {
        server_.reset();
        QLocalServer::removeServer(socket());
        SoundServerWatch watch(socket());
        QSignalSpy answering(&watch, &SoundServerWatch::answering);
        watch.ask();
        QCoreApplication::processEvents();
        QVERIFY(answering.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SoundServerWatchTest)
#include "tst_sound_server_watch.moc"
