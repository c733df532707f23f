#include "playback/WM.h"

#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ambrelle;

namespace {

// Distinct colours down one column of the picture, a few pixels in from the edge.
int ColoursInColumn(const QImage& image, int x)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

class TestWmVideo : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString video_;
    std::unique_ptr<WM> player_;

    QImage picture()
    {
        auto* display = player_->findChild<QOpenGLWidget*>("display");
        return display ? display->grabFramebuffer() : QImage();
    }

private slots:
    void initTestCase()
    {
        QOpenGLContext probe;
        if (!probe.create())
            QSKIP("no OpenGL on this display: the player plays sound alone, as tested elsewhere");
        // A 4:3 test picture, narrower than the player's view, with a tone.
        video_ = dir_.filePath("testsrc.mkv");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
                     {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                      "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=440",
                      "-t", "30", "-c:v", "mpeg4", "-c:a", "libmp3lame", video_});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
    }

    void init()
    {
        player_ = std::make_unique<WM>(AudioOutput::discard());
        player_->resize(433, 294);
        player_->show();
        QVERIFY(QTest::qWaitForWindowExposed(player_.get()));
    }
    void cleanup() { player_.reset(); }

    void a_picture_fills_the_view_in_place_of_the_texts()
    {
        player_->setURL(video_);
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Playing, 15000);
        auto* name = player_->findChild<QLabel*>("stationName");
        QVERIFY(name);
        QTRY_VERIFY_WITH_TIMEOUT(!name->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ColoursInColumn(picture(), 2) > 1, 10000);
        const QImage image = picture();
        QVERIFY(ColoursInColumn(image, image.width() - 3) > 1);
    }

    void without_stretching_the_picture_keeps_its_shape()
    {
        player_->setStretchToFit(false);
        player_->setURL(video_);
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Playing, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(ColoursInColumn(picture(), picture().width() / 2) > 1, 10000);
        // A 4:3 picture in a wider view leaves bars at the sides.
        QCOMPARE(ColoursInColumn(picture(), 2), 1);
    }

    void closing_goes_back_to_the_texts()
    {
        player_->setURL(video_);
        QTRY_COMPARE_WITH_TIMEOUT(player_->state(), PlayerState::Playing, 15000);
        auto* name = player_->findChild<QLabel*>("stationName");
        QTRY_VERIFY_WITH_TIMEOUT(!name->isVisible(), 10000);
        player_->close();
        QTRY_VERIFY_WITH_TIMEOUT(name->isVisible(), 10000);
    }
};

QTEST_MAIN(TestWmVideo)
#include "tst_wm_video.moc"
