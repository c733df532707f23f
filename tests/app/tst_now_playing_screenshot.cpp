// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/ScreenInk.h"
#include "tests/support/StationList.h"
#include "tests/support/WindowShot.h"

#include "app/FrmFM.h"
#include "app/WebAddressLabel.h"
#include "catalogue/FlexGrid.h"
#include "playback/view/WM.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Takes one main window, kept for the whole run, through four player states and examines each by
// widget geometry and by the pixels of a screen grab. Two local servers and a station list that
// points at them are set up before the window opens. Each data row sets an address, waits for its
// state and for ink on the screen, and then measures. The idle row has to come first, because it
// sets no address and relies on a player that has not been used yet.
constexpr int WaitMs = 15000;
// Object names of the player's labels. A label that is missing fails the test, while a hidden or
// empty one is skipped.
const QStringList TextLines{"stationName", "nowPlaying", "streamFacts", "state", "elapsed"};

// A widget's whole rectangle in its window's coordinates.
QRect InWindow(const QWidget& widget, const QWidget& window)
{
    return ambrelle::testing::InWindow(widget, widget.rect(), window);
}

// Corner and size are rounded separately: at a ratio of 1.5 a rectangle at 3,3 of 5 by 5 becomes
// one at 5,5 of 8 by 8.
QRect Scaled(const QRect& logical, double ratio)
{
    return QRect((QPointF(logical.topLeft()) * ratio).toPoint(),
                 (QSizeF(logical.size()) * ratio).toSize());
}

} // namespace

// The player's now-playing view on a real X server, in each state a user meets:
// its texts stay inside the view, clear of the web-address label that the main
// window lays over the player's corner. QT_SCALE_FACTOR=2 runs the same at twice
// the pixels. With AMBRELLE_SCREENSHOT_DIR set, each state's picture is kept there.
class NowPlayingScreenshotTest : public QObject
{
    Q_OBJECT

private:
    IcecastServer icecast_;
    LocalHttpServer http_;
    QTemporaryDir folder_;
    RecordingMessageBox messages_;
    RecordingOpener opener_;
    // Built in initTestCase, after the servers and the station list. Declared last, it is also
    // destroyed before the members it was given.
    std::optional<FrmFM> window_;

    // Valid only once initTestCase has filled window_.
    WM& player() { return window_->player(); }
    void keepShot(const QImage& shot, const QString& state) const;

private slots:
    void initTestCase();
    // Also runs when initTestCase failed early; resetting an empty optional does nothing.
    void cleanupTestCase() { window_.reset(); }
    void textsStayInTheViewAndOffTheLabelsCorner_data();
    void textsStayInTheViewAndOffTheLabelsCorner();
};

void NowPlayingScreenshotTest::initTestCase()
{
    QString error;
    // The station name and the title below are long on purpose and hold non-ASCII dashes, so that
    // the fitting of text to its label is put to the test.
    QVERIFY2(icecast_.start({{"/radio.mp3",
                              ToneCodec::Mp3,
                              440,
                              "Harbour Town Community Radio — Music all night long",
                              {},
                              {}}},
                            &error),
             qPrintable(error));
    QVERIFY(icecast_.setTitle("/radio.mp3", "The Night Owls – A Song Whose Title Goes On and On "
                                            "Far Past the Edge of Any Player"));
    // The servers have to be running before their addresses are written into the station list.
    QVERIFY(http_.start());
    http_.hang("/hangs.mp3");
    // The two stations of the file format's example, the first one on the rig's server.
    QVERIFY(WriteStationList(folder_.path(),
                             "First Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'" +
                                 icecast_.url("/radio.mp3").toUtf8() +
                                 "$*^*$Second Station'#^#'Valley City'#^#'News'#^#'XY'#^#'" +
                                 http_.url("/hangs.mp3").toUtf8()));
    // The list must be in the folder before the window is opened on it.
    window_.emplace(FrmFMServices{messages_, opener_, folder_.path(), QString(),
                                  QStringLiteral("www.tavrinel.org"),
                                  MpvEngineFactory(AudioOutput::discard())});
    window_->Open();
    QVERIFY(QTest::qWaitForWindowExposed(&*window_));
}

void NowPlayingScreenshotTest::keepShot(const QImage& shot, const QString& state) const
{
    const QString dir = qEnvironmentVariable("AMBRELLE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // A grab may carry no pixel ratio of its own and report 1; the window's ratio is used then.
    const double ratio =
        shot.devicePixelRatio() > 1 ? shot.devicePixelRatio() : window_->devicePixelRatioF();
    const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
    // The directory must exist already, since saving an image does not create it. A failure is
    // recorded but returns from this method alone.
    QVERIFY(shot.save(QDir(dir).filePath(QStringLiteral("player-%1%2.png").arg(state, suffix))));
}

void NowPlayingScreenshotTest::textsStayInTheViewAndOffTheLabelsCorner_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<PlayerState>("state");
    QTest::addColumn<QString>("shown");
    // The last column names the label whose ink shows that the view has been drawn.
    QTest::newRow("idle") << QString() << PlayerState::Idle << "state";
    QTest::newRow("connecting") << http_.url("/hangs.mp3") << PlayerState::Connecting << "state";
    QTest::newRow("playing") << icecast_.url("/radio.mp3") << PlayerState::Playing << "nowPlaying";
    // Nothing is expected to listen on a port that was just found free, so the connection fails
    // without any outside server.
    QTest::newRow("failed")
        << QStringLiteral("http://127.0.0.1:%1/gone.mp3").arg(FreeLoopbackPort())
        << PlayerState::Failed << "state";
}

void NowPlayingScreenshotTest::textsStayInTheViewAndOffTheLabelsCorner()
{
    QFETCH(QString, address);
    QFETCH(PlayerState, state);
    QFETCH(QString, shown);
    if (!address.isEmpty()) {
        // The player still holds the address of the row before, so it is closed before it gets the
        // next one.
        player().close();
        player().setURL(address);
    }
    QTRY_COMPARE_WITH_TIMEOUT(player().state(), state, WaitMs);
    if (state == PlayerState::Playing) {
        // Playing can be reached before the title and the stream facts arrive. Without these waits
        // their labels might still be empty and be skipped by the geometry checks.
        QTRY_VERIFY_WITH_TIMEOUT(!player().nowPlaying().isEmpty(), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            !player().findChild<QLabel*>("streamFacts")->accessibleName().isEmpty(), WaitMs);
    }
    // The view has been drawn once the text it shows has ink on the screen.
    const QImage shot = WindowShotShowing(*window_, [&](const QImage& grab) {
        // The ratio comes from the grab itself: 1200 pixels for a window 600 wide give 2.
        const double scale = double(grab.width()) / window_->width();
        const auto* label = player().findChild<QLabel*>(shown);
        return label &&
               ScreenInk::strongestContrast(grab, Scaled(InWindow(*label, *window_), scale)) >= 3.0;
    });

    const QWidget* display = player().findChild<QWidget*>("display");
    QVERIFY(display);
    const QRect view = InWindow(*display, *window_);
    const QRect corner = window_->Label3().geometry();
    for (const QString& name : TextLines) {
        const auto* line = player().findChild<QLabel*>(name);
        QVERIFY2(line, qPrintable(name));
        if (!line->isVisible() || line->text().isEmpty())
            continue;
        const QRect area = InWindow(*line, *window_);
        QVERIFY2(view.contains(area), qPrintable(name));
        QVERIFY2(!area.intersects(corner), qPrintable(name));
        // The label's current text must fit its width, so a long title has to be shortened in the
        // text itself and not just cut off when painted.
        QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <=
                     line->contentsRect().width(),
                 qPrintable(name));
    }

    keepShot(shot, QString::fromLatin1(QTest::currentDataTag()));
    const double ratio = double(shot.width()) / window_->width();
    const QRect viewPixels = Scaled(view, ratio);
    const QColor background = ScreenInk::background(shot, viewPixels);
    // Ink of the view's own text is where that text's label is ...
    const QRect line = Scaled(InWindow(*player().findChild<QLabel*>(shown), *window_), ratio);
    QVERIFY2(ScreenInk::strongestContrast(shot, line) >= 3.0, qPrintable(shown));
    // ... and none of it is next to the label: a band round the label inside the
    // view shows the view's background alone.
    const QRect labelPixels = Scaled(corner, ratio);
    // The label's rectangle grows by 8 to the left and upwards only, since it lies in a corner,
    // and is then clipped to the view. A label at 200,100 of 80 by 20 gives a band from 192,92 of
    // 88 by 28.
    const QRect band = Scaled(corner.adjusted(-8, -8, 0, 0) & view, ratio);
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            // The label's own ink is meant to be there.
            if (labelPixels.contains(x, y))
                continue;
            // Pixels are compared by contrast and not for equality, so slight shades of the
            // background pass while text does not.
            const QColor pixel(shot.pixel(x, y));
            QVERIFY2(ScreenInk::contrast(pixel, background) < 1.2,
                     qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
        }
    }
}

QTEST_MAIN(NowPlayingScreenshotTest)
#include "tst_now_playing_screenshot.moc"
