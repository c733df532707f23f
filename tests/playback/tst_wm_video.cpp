// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"

#include <QFile>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Checks when the player shows an OpenGL picture, how it fits the view and when the view is
// removed again. A test video and a plain tone are made once and served over local HTTP; each data
// row gets a new player whose sound is discarded. playVideo brings the player to the point where
// the picture has replaced the texts, and the tests then read the view's pixels. Without OpenGL
// the whole class is skipped.
constexpr int WaitMs = 15000;

// Distinct colours down one column of the picture, a few pixels in from the edge.
int ColoursInColumn(const QImage& image, int x)
{
    // A plain bar gives 1 and a column of the test picture gives more. An image without rows gives
    // 0, so a wait for more than 1 also holds out while there is no view yet.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

class WmVideoTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;
    LocalHttpServer http_;
    std::unique_ptr<WM> player_;

    // Looks the view up anew each time, since the player makes and removes it as stations change;
    // null means that there is none.
    QOpenGLWidget* pictureView() const { return player_->findChild<QOpenGLWidget*>("picture"); }
    QImage picture() const
    {
        QOpenGLWidget* view = pictureView();
        return view ? view->grabFramebuffer() : QImage();
    }
    void playVideo()
    {
        player_->setURL(http_.url("/testsrc.mkv"));
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Playing, WaitMs);
        auto* name = player_->findChild<QLabel*>("stationName");
        QVERIFY(name);
        // Playing alone is not enough: the station name disappears only when the picture takes
        // over, which can be later.
        QTRY_VERIFY_WITH_TIMEOUT(!name->isVisible(), WaitMs);
    }

private slots:
    void initTestCase()
    {
        QOpenGLContext probe;
        // A skip in initTestCase skips every test of the class.
        if (!probe.create())
            QSKIP("no OpenGL on this display: the player plays sound alone, as tested elsewhere");
        // A 4:3 test picture, narrower than the player's view, with a tone.
        const QString video = dir_.filePath("testsrc.mkv");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
                     {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                      "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=440",
                      "-t", "30", "-c:v", "mpeg4", "-c:a", "libmp3lame", video});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        QFile file(video);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(http_.start());
        http_.serve("/testsrc.mkv", file.readAll(), "video/x-matroska");
        const QByteArray tone = EncodeTone(660, 30, ToneCodec::Mp3);
        QVERIFY(!tone.isEmpty());
        http_.serve("/tone.mp3", tone, "audio/mpeg");
    }

    void init()
    {
        player_ = std::make_unique<WM>(MpvEngineFactory(AudioOutput::discard()));
        // Wider than 4:3: a picture 294 high would be 392 wide and leave about 20 pixels on each
        // side of 433.
        player_->resize(433, 294);
        player_->show();
        QVERIFY(QTest::qWaitForWindowExposed(player_.get()));
    }
    void cleanup() { player_.reset(); }

    void a_picture_fills_the_view_in_place_of_the_texts()
    {
        playVideo();
        QTRY_VERIFY_WITH_TIMEOUT(ColoursInColumn(picture(), 2) > 1, 10000);
        const QImage image = picture();
        // Both edges are checked, two pixels in from each: in a view 433 wide these are columns 2
        // and 430.
        QVERIFY(ColoursInColumn(image, image.width() - 3) > 1);
    }

    void without_stretching_the_picture_keeps_its_shape()
    {
        player_->setStretchToFit(false);
        playVideo();
        // The middle is awaited first, because an empty view is of one colour too and would pass
        // the check for bars before any picture came.
        QTRY_VERIFY_WITH_TIMEOUT(ColoursInColumn(picture(), picture().width() / 2) > 1, 10000);
        // A 4:3 picture in a wider view leaves bars at the sides.
        QCOMPARE(ColoursInColumn(picture(), 2), 1);
    }

    void an_audio_station_makes_no_opengl_view()
    {
        bool everMade = false;
        QTimer watch;
        // Looks every 5 ms, so a view that is made and soon removed is likely to be noticed as
        // well, which a single look at the end would miss.
        connect(&watch, &QTimer::timeout, this, [&] { everMade |= pictureView() != nullptr; });
        watch.start(5);
        player_->setURL(http_.url("/tone.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Playing, WaitMs);
        QTest::qWait(1000);
        QVERIFY(!everMade);
        QVERIFY(player_->findChildren<QOpenGLWidget*>().isEmpty());
    }

    void the_view_goes_with_the_picture_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("closed") << QString();
        QTest::newRow("audio station after a video one") << QStringLiteral("/tone.mp3");
        QTest::newRow("video station after a video one") << QStringLiteral("/testsrc.mkv");
    }
    void the_view_goes_with_the_picture()
    {
        QFETCH(QString, next);
        playVideo();
        QVERIFY(pictureView());
        // Fetched while the video plays and used after the close, as the label is only hidden and
        // not destroyed.
        auto* name = player_->findChild<QLabel*>("stationName");
        player_->close();
        if (next.isEmpty()) {
            QCOMPARE(player_->state(), PlayerState::Stopped);
            // The state changes at once on close, but the view may go a little later, so it is
            // polled.
            QTRY_VERIFY_WITH_TIMEOUT(!pictureView(), WaitMs);
            QVERIFY(name->isVisible());
            return;
        }
        player_->setURL(http_.url(next));
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Playing, WaitMs);
        if (next.endsWith(".mp3")) {
            QTRY_VERIFY_WITH_TIMEOUT(!pictureView(), WaitMs);
            QVERIFY(name->isVisible());
        } else {
            // The picture has to be drawn again for the second video; finding a view would not
            // show that.
            QTRY_VERIFY_WITH_TIMEOUT(ColoursInColumn(picture(), 2) > 1, WaitMs);
            QVERIFY(!name->isVisible());
        }
    }

    void the_player_can_go_while_a_picture_plays()
    {
        playVideo();
        QTRY_VERIFY_WITH_TIMEOUT(ColoursInColumn(picture(), 2) > 1, 10000);
        // Destroys the player in the middle of drawing. The server must then see its connection
        // close.
        player_.reset();
        QTRY_COMPARE_WITH_TIMEOUT(http_.openConnections(), 0, WaitMs);
    }
};

QTEST_MAIN(WmVideoTest)
#include "tst_wm_video.moc"
