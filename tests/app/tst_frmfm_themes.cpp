// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"

#include "app/FrmFM.h"
#include "app/WebAddressLabel.h"
#include "catalogue/FlexGrid.h"
#include "catalogue/StationFile.h"
#include "playback/view/WM.h"
#include "tests/support/ScreenInk.h"
#include "tests/support/WindowShot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace ambrelle;
using namespace ambrelle::testing;
using ambrelle::testing::ScreenInk;

namespace {

// Grabs the main window from the screen under five colour schemes and measures whether the text,
// glyphs and controls drawn over its fixed light colours can be read. Every scheme goes through
// the same check, which waits until a grab shows the scheme's colours and then compares ink with
// background, area by area. Before the first test the starting palette is stored and a two-station
// file is written for each window to load; the palette is put back after each test. A second test
// keeps one window open while the palette changes from light to dark and back.
const QColor WindowColor(224, 251, 204);
// Backgrounds are compared with these values exactly, without the tolerance that ink gets, so a
// change of a fixed colour in the program has to be made here too.
const QColor CellColor(192, 255, 192);
const QColor HeaderColor(112, 241, 183);

// Needed for roles that the QPalette constructors below do not take, such as Highlight. A group
// left out would keep its default, and an inactive window would then differ from an active one.
void SetForEveryGroup(QPalette& palette, QPalette::ColorRole role, const QColor& color)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, role, color);
}

// A light scheme whose text is not black, so that keeping it can be told from
// falling back to black.
QPalette NavyOnLight(const QPalette& light)
{
    QPalette scheme = light;
    // The disabled group keeps the light scheme's text; the expected ink is read from the active
    // group.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        scheme.setColor(QPalette::Active, role, QColor(0x1a, 0x1a, 0x60));
        scheme.setColor(QPalette::Inactive, role, QColor(0x1a, 0x1a, 0x60));
    }
    return scheme;
}

// What Qt's GTK 3 platform theme gives under GTK_THEME=Adwaita:dark.
QPalette AdwaitaDark()
{
    // The constructor takes its colours in the order window text, button, light, dark, mid, text,
    // bright text, base, window. Swapping two of them still compiles.
    QPalette scheme(QColor(0xf0, 0xf0, 0xf0), QColor(0x32, 0x32, 0x32), QColor(0x4b, 0x4b, 0x4b),
                    QColor(0x21, 0x21, 0x21), QColor(0x26, 0x26, 0x26), QColor(0xf0, 0xf0, 0xf0),
                    QColor(0x4b, 0x4b, 0x4b), QColor(0x24, 0x24, 0x24), QColor(0x32, 0x32, 0x32));
    SetForEveryGroup(scheme, QPalette::Midlight, QColor(0x2a, 0x2a, 0x2a));
    SetForEveryGroup(scheme, QPalette::Shadow, QColor(0x19, 0x19, 0x19));
    SetForEveryGroup(scheme, QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    SetForEveryGroup(scheme, QPalette::HighlightedText, QColor(0xf0, 0xf0, 0xf0));
    SetForEveryGroup(scheme, QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2b));
    SetForEveryGroup(scheme, QPalette::PlaceholderText, QColor(0xf0, 0xf0, 0xf0));
    return scheme;
}

QPalette WhiteOnBlack()
{
    QPalette scheme(Qt::white, Qt::black, QColor(0x80, 0x80, 0x80), QColor(0xc0, 0xc0, 0xc0),
                    QColor(0xa0, 0xa0, 0xa0), Qt::white, Qt::white, Qt::black, Qt::black);
    SetForEveryGroup(scheme, QPalette::Highlight, QColor(0x1a, 0xeb, 0xff));
    SetForEveryGroup(scheme, QPalette::HighlightedText, Qt::black);
    return scheme;
}

// Here the scheme's text is black, the same as the fallback, so this scheme tests the highlight
// pair and the fixed backgrounds but cannot show which of the two rules chose the ink. The navy
// scheme does that.
QPalette BlackOnWhite()
{
    QPalette scheme(Qt::black, Qt::white, Qt::white, QColor(0x40, 0x40, 0x40),
                    QColor(0x60, 0x60, 0x60), Qt::black, Qt::black, Qt::white, Qt::white);
    SetForEveryGroup(scheme, QPalette::Highlight, QColor(0x60, 0x00, 0x80));
    SetForEveryGroup(scheme, QPalette::HighlightedText, Qt::white);
    return scheme;
}

} // namespace

// The window's fixed light colours under the user's colour scheme: light, dark
// and high-contrast schemes, each set as the application's palette.
class FrmFMThemesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void readableUnderEveryScheme_data();
    void readableUnderEveryScheme();
    void paletteChangeRecoloursTheOpenWindow();

private:
    // Returns null if the window is not exposed in time, so the caller has to check the pointer
    // before using it.
    std::unique_ptr<FrmFM> openWindow();
    // Checks every place where the scheme's ink meets a fixed colour. Where the
    // scheme's text reads there it must be what is drawn, otherwise black.
    void checkReadable(FrmFM& window, const QPalette& scheme, bool schemeTextKept,
                       const QString& name);

    // The palette from before any test changed it.
    QPalette light_;
    // Members of the fixture outlive each window, which is a local of its test, so the folder is
    // still there for as long as a window may read from it.
    QTemporaryDir folder_;
    RecordingMessageBox messages_;
    RecordingOpener opener_;
};

void FrmFMThemesTest::initTestCase()
{
    // Has to be read before the first setPalette, or cleanup would restore a test scheme.
    light_ = QApplication::palette();
    QFile file(StationFilePath(folder_.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Two records with $*^*$ between them, which become rows 1 and 2 below header row 0; the
    // checks address them by these numbers. The file is flushed and closed when it goes out of
    // scope, before any window opens.
    file.write(
        "Radio Wide Name'#^#'Somewhere Far'#^#'Ambient (MP3)'#^#'RD'#^#'http://127.0.0.1:9/a$*^*$"
        "Web Stream Name'#^#'Elsewhere Town'#^#'Eclectic (AAC)'#^#'WEB'#^#'http://127.0.0.1:9/b");
}

void FrmFMThemesTest::cleanup()
{
    // This also runs after a data row that failed and returned early, so the next row still starts
    // from the same palette.
    QApplication::setPalette(light_);
}

std::unique_ptr<FrmFM> FrmFMThemesTest::openWindow()
{
    auto window = std::make_unique<FrmFM>(FrmFMServices{messages_, opener_, folder_.path(),
                                                        QString(), "www.maker.example",
                                                        MpvEngineFactory(AudioOutput::discard())});
    window->Open();
    // The check reads pixels from the screen, so the window must really be there. QVERIFY cannot
    // be used here because it returns no value.
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

void FrmFMThemesTest::checkReadable(FrmFM& window, const QPalette& scheme, bool schemeTextKept,
                                    const QString& name)
{
    // The active group is the one that counts, for the text as well as for the highlight.
    const QColor schemeText = scheme.color(QPalette::Active, QPalette::WindowText);
    const QColor expectedInk = schemeTextKept ? schemeText : QColor(Qt::black);
    FlexGrid& grid = window.mfg1();
    // visualRect is in viewport coordinates and is moved into the window's. It is worked out anew
    // at each call, because the layout may still change while the window is being drawn. The last
    // pixel column and row are left out, so that nothing drawn on the edge counts as ink.
    const auto cell = [&](int row, int col) {
        return InWindow(*grid.viewport(), grid.visualRect(grid.cells().index(row, col)), window)
            .adjusted(0, 0, -1, -1);
    };
    // The scheme has reached the screen once the selected row shows its highlight
    // and the station cell its ink.
    const QImage shot = WindowShotShowing(window, [&](const QImage& grab) {
        // The tolerance of 24 allows for smoothed glyph strokes, whose darkest pixels may not
        // quite reach the text colour.
        const QRect station = cell(1, 1);
        return ScreenInk::background(grab, cell(2, 1)) ==
                   scheme.color(QPalette::Active, QPalette::Highlight) &&
               ScreenInk::distance(
                   ScreenInk::strongestInk(grab, station, ScreenInk::background(grab, station)),
                   expectedInk) <= 24;
    });
    // The name tells the schemes and stages apart. A picture that cannot be written does not fail
    // the test.
    shot.save(QDir::temp().filePath(QStringLiteral("ambrelle-theme-%1.png").arg(name)));

    // A text area: on its own background, its strongest ink is readable and is
    // the scheme's text colour or black, as the rule says.
    const auto checkText = [&](const char* what, const QRect& area, const QColor& background) {
        // The background is found first because ink is measured against it. A failure in this
        // lambda leaves the lambda alone: it is recorded, and the areas after it are still
        // checked.
        const QColor back = ScreenInk::background(shot, area);
        QVERIFY2(back == background,
                 qPrintable(QStringLiteral("%1: background %2").arg(what, back.name())));
        const QColor ink = ScreenInk::strongestInk(shot, area, back);
        const double ratio = ScreenInk::contrast(ink, back);
        // 4.5:1 is the WCAG minimum for normal text. Readable ink can still be of the wrong
        // colour, hence the separate comparison with the expected ink.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                              .arg(what, ink.name(), back.name())
                                              .arg(ratio, 0, 'f', 2)));
        QVERIFY2(
            ScreenInk::distance(ink, expectedInk) <= 24,
            qPrintable(
                QStringLiteral("%1: ink %2, not %3").arg(what, ink.name(), expectedInk.name())));
    };

    // A selected row would show the highlight instead of CellColor, and the two checks of row 1
    // would measure the wrong pair.
    QVERIFY(!grid.selectionModel()->isRowSelected(1, {}));
    checkText("station cell", cell(1, 1), CellColor);
    checkText("location cell", cell(1, 2), CellColor);
    checkText("header cell", cell(0, 1), HeaderColor);

    // Row 1 has the fixed cell colour and row 2 is selected, so the glyph is measured on both
    // backgrounds. Graphics need 3:1 rather than the 4.5:1 of text.
    for (int row : {1, 2}) {
        const QRect glyph = cell(row, 4);
        const double ratio = ScreenInk::strongestContrast(shot, glyph);
        QVERIFY2(ratio >= 3.0,
                 qPrintable(QStringLiteral("glyph of row %1: %2:1").arg(row).arg(ratio)));
    }

    // The loader leaves the last station row selected: it keeps the scheme's pair.
    QVERIFY(grid.selectionModel()->isRowSelected(2, {}));
    const QRect selected = cell(2, 1);
    const QColor highlight = ScreenInk::background(shot, selected);
    QCOMPARE(highlight, scheme.color(QPalette::Active, QPalette::Highlight));
    const QColor highlighted = ScreenInk::strongestInk(shot, selected, highlight);
    QVERIFY2(ScreenInk::distance(highlighted,
                                 scheme.color(QPalette::Active, QPalette::HighlightedText)) <= 24,
             qPrintable(highlighted.name()));

    // The player: one light window, whatever the scheme.
    WM& player = window.player();
    auto* state = player.findChild<QLabel*>(QStringLiteral("state"));
    auto* play = player.findChild<QAbstractButton*>(QStringLiteral("playPause"));
    auto* volume = player.findChild<QSlider*>(QStringLiteral("volume"));
    // The children are looked up by object name, so renaming one in the player stops the test here
    // instead of on a null pointer.
    QVERIFY(state && play && volume);
    // An empty label would leave no ink to measure.
    QVERIFY(!state->text().isEmpty());
    // The web-address label, always black, lies over the line's right end.
    QRect stateLine = InWindow(*state, state->rect(), window);
    // With the label's left edge at x = 300 the line is cut to end at 299; a line that ends
    // earlier keeps its own end. The label's geometry serves as window coordinates, which holds
    // while the window is its parent.
    stateLine.setRight(std::min(stateLine.right(), window.Label3().geometry().left() - 1));
    checkText("state line", stateLine, WindowColor);

    const QRect button = InWindow(*play, play->rect(), window);
    QCOMPARE(ScreenInk::background(shot, button), WindowColor);
    const double iconRatio = ScreenInk::strongestContrast(shot, button);
    QVERIFY2(iconRatio >= 3.0, qPrintable(QStringLiteral("play button: %1:1").arg(iconRatio)));

    // QSlider's own initStyleOption is protected, so the option is filled by hand. The style
    // places the handle from the range, position and orientation, and a missing one would move the
    // measured area off the handle.
    QStyleOptionSlider option;
    option.initFrom(volume);
    option.orientation = volume->orientation();
    option.minimum = volume->minimum();
    option.maximum = volume->maximum();
    option.sliderPosition = volume->value();
    option.sliderValue = volume->value();
    const QRect handle = volume->style()->subControlRect(QStyle::CC_Slider, &option,
                                                         QStyle::SC_SliderHandle, volume);
    // Two pixels are taken off each side to keep the handle's border out of the colour.
    const QColor handleColor =
        ScreenInk::background(shot, InWindow(*volume, handle.adjusted(2, 2, -2, -2), window));
    // Black serves as a yardstick for lightness: by the WCAG formula 4.5:1 needs a relative
    // luminance of at least 0.175, which a dark handle does not reach.
    QVERIFY2(ScreenInk::contrast(handleColor, Qt::black) >= 4.5,
             qPrintable(QStringLiteral("slider handle %1").arg(handleColor.name())));
}

void FrmFMThemesTest::readableUnderEveryScheme_data()
{
    QTest::addColumn<QPalette>("scheme");
    QTest::addColumn<bool>("schemeTextKept");
    // No scheme has been set yet when the rows are built, so this is still the starting palette.
    const QPalette light = QApplication::palette();
    QTest::newRow("default light") << light << true;
    QTest::newRow("navy on light") << NavyOnLight(light) << true;
    // By the WCAG formula this scheme's text on CellColor would have a contrast of about 1.01:1,
    // and white about 1.15:1, so black is expected for both.
    QTest::newRow("Adwaita dark") << AdwaitaDark() << false;
    QTest::newRow("white on black") << WhiteOnBlack() << false;
    QTest::newRow("black on white") << BlackOnWhite() << true;
}

void FrmFMThemesTest::readableUnderEveryScheme()
{
    QFETCH(QPalette, scheme);
    QFETCH(bool, schemeTextKept);
    // Set before the window exists, so this test covers colours chosen at construction; the test
    // below covers a later change.
    QApplication::setPalette(scheme);
    const std::unique_ptr<FrmFM> window = openWindow();
    QVERIFY(window);
    // The tag becomes part of a file name: "navy on light" is saved as
    // ambrelle-theme-navy-on-light.png.
    checkReadable(*window, scheme, schemeTextKept,
                  QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
}

void FrmFMThemesTest::paletteChangeRecoloursTheOpenWindow()
{
    const QPalette navy = NavyOnLight(light_);
    QApplication::setPalette(navy);
    const std::unique_ptr<FrmFM> window = openWindow();
    QVERIFY(window);
    checkReadable(*window, navy, true, "before");
    // A failed check returns from checkReadable alone, so the test has to stop itself before it
    // changes the palette again.
    if (QTest::currentTestFailed())
        return;
    QApplication::setPalette(AdwaitaDark());
    checkReadable(*window, AdwaitaDark(), false, "dark-while-open");
    if (QTest::currentTestFailed())
        return;
    // Going back shows that the black chosen for the dark scheme is not kept. Navy can be told
    // from black, which the default light scheme might not allow.
    QApplication::setPalette(navy);
    checkReadable(*window, navy, true, "light-again");
}

QTEST_MAIN(FrmFMThemesTest)
#include "tst_frmfm_themes.moc"
