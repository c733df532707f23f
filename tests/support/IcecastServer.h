// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace ambrelle::testing {

enum class ToneCodec { Mp3, Aac, Opus };

// One mount of the test server: a sine tone encoded by ffmpeg in real time.
struct ToneStream {
    QString mount; // "/tone.mp3"
    ToneCodec codec = ToneCodec::Mp3;
    int frequency = 440;
    QString name;     // what the server announces as the stream's name
    QString oggTitle; // Opus only: the title comment carried in the stream
    QString oggArtist;
};

// An Icecast server of the tests' own, on 127.0.0.1 and a free port, run from
// the configuration kept beside this file. As root it drops to the icecast2
// user, as Icecast insists. Everything stops when the object goes.
class IcecastServer
{
public:
    IcecastServer();
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Starts the server and one ffmpeg source per stream, and waits until every
    // mount is up. On failure, says why in *error.
    bool start(const std::vector<ToneStream>& streams, QString* error);
    // The sound every source sends from then on; the tone itself is made at
    // 48 kHz in one channel, as it is sent unless told otherwise.
    void setSound(int channels, int sampleRate)
    {
        channels_ = channels;
        sampleRate_ = sampleRate;
    }
    // What a listener is sent at once on connecting, before the live edge:
    // small by default, so that a title change is heard soon after.
    void setBurstBytes(int bytes) { burstBytes_ = bytes; }

    QString url(const QString& mount) const;
    int port() const { return port_; }

    // Listeners across all mounts, from the server's status page; -1 if unreadable.
    int listeners() const;
    // Sets the ICY StreamTitle of an MP3 or AAC mount through the admin interface.
    bool setTitle(const QString& mount, const QString& title) const;

    // Cuts one source off; its listeners are dropped. startSource brings it back.
    void stopSource(const QString& mount);
    bool startSource(const QString& mount, QString* error);

    // Requests for the mount that the server answered with 404 Not Found, as its
    // access log has them so far.
    int notFoundRequests(const QString& mount) const;

    // Ends the server and every source, as a crash or a restart does.
    void stopServer();
    // Starts the server again on its port, with no source: a restart, before
    // the sources have reconnected.
    bool restartServer(QString* error);

private:
    QByteArray statusPage() const;
    bool waitForMounts(const QStringList& mounts, int timeoutMs) const;
    bool waitForStatusPage(int timeoutMs) const;
    std::unique_ptr<QProcess> launchSource(const ToneStream& stream) const;

    QTemporaryDir dir_;
    int port_ = 0;
    QString sourcePassword_;
    QString adminPassword_;
    QProcess server_;
    std::vector<ToneStream> streams_;
    int channels_ = 1;
    int sampleRate_ = 48000;
    int burstBytes_ = 8192;
    std::vector<std::unique_ptr<QProcess>> sources_;
};

// ffmpeg's encoding of a sine tone, for servers that play a file.
QByteArray EncodeTone(int frequency, double seconds, ToneCodec codec);

// A tone's sound other than the rig's streams have (their rate, 48 kHz mono).
struct ToneFormat {
    int kilobits = 128;
    int channels = 1;
    int sampleRate = 48000;
};
QByteArray EncodeTone(int frequency, double seconds, ToneCodec codec, const ToneFormat& format);

// A port that was free on 127.0.0.1 a moment ago, below the range the kernel
// gives outgoing connections: a server stopped and started again on it would
// otherwise find it taken, in between, by any connection on the machine.
int FreeLoopbackPort();

} // namespace ambrelle::testing
