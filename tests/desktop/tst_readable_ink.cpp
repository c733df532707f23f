// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/ReadableInk.h"

#include <QtTest>

using namespace ambrelle;

namespace {

// The fixed colours that the scheme's ink is drawn on.
const QColor WindowColor(224, 251, 204);
// The expected ratios in the data rows follow from these exact colours. This green has a relative
// luminance of about 0.865, so black on it measures (0.865 + 0.05) / 0.05 = 18.31; a changed
// channel means new figures in the rows.
const QColor CellColor(192, 255, 192);
const QColor HeaderColor(112, 241, 183);

// Loops over this list cover the disabled group too. Checks that hold only for enabled controls
// name Active and Inactive themselves.
const QList<QPalette::ColorGroup> Groups{QPalette::Active, QPalette::Inactive, QPalette::Disabled};
// The roles that get the scheme's separate disabled ink. BrightText is not among them and keeps
// the normal text colour in all groups.
const QList<QPalette::ColorRole> TextRoles{QPalette::WindowText, QPalette::Text,
                                           QPalette::ButtonText};

// A scheme as a desktop gives it: its colours in pairs made to go together.
QPalette Scheme(const QColor& text, const QColor& window, const QColor& highlight,
                const QColor& highlightedText, const QColor& disabledText)
{
    // The arguments are window text, button, light, dark, mid, text, bright text, base and window,
    // and the constructor gives all three groups the same colours. The bevels are scaled from the
    // window colour, so a black window gives black bevels too.
    QPalette scheme(text, window, window.lighter(130), window.darker(130), window.darker(115), text,
                    text, window.darker(105), window);
    // The constructor takes no highlight colours, so the pair is set for each group here.
    for (QPalette::ColorGroup group : Groups) {
        scheme.setColor(group, QPalette::Highlight, highlight);
        scheme.setColor(group, QPalette::HighlightedText, highlightedText);
    }
    // This has to follow the constructor, which has already filled the disabled group with the
    // normal text colour.
    for (QPalette::ColorRole role : TextRoles)
        scheme.setColor(QPalette::Disabled, role, disabledText);
    return scheme;
}

// The navy text measures about 13.8:1 on WindowColor, so it can stay. The disabled grey measures
// only about 1.7:1 there, and the light scheme test still expects it unchanged.
QPalette LightScheme()
{
    return Scheme(QColor(0x1a, 0x1a, 0x60), QColor(0xef, 0xef, 0xef), QColor(0x30, 0x8c, 0xc6),
                  Qt::white, QColor(0xbe, 0xbe, 0xbe));
}

// The text is nearly as light as WindowColor, about 1.04:1, so it cannot be used there. The
// disabled grey reaches about 2.8:1, just under the 3:1 that the test asks of disabled ink.
QPalette DarkScheme()
{
    return Scheme(QColor(0xee, 0xee, 0xec), QColor(0x35, 0x35, 0x35), QColor(0x15, 0x53, 0x9e),
                  Qt::white, QColor(0x91, 0x91, 0x91));
}

// The extreme dark case: button, base and bevels all come out black, and the disabled green is
// only about 1.2:1 on WindowColor.
QPalette WhiteOnBlackScheme()
{
    return Scheme(Qt::white, Qt::black, QColor(0x00, 0xff, 0xff), Qt::black,
                  QColor(0x00, 0xff, 0x00));
}

QPalette BlackOnWhiteScheme()
{
    return Scheme(Qt::black, Qt::white, QColor(0x60, 0x00, 0x80), Qt::white,
                  QColor(0x60, 0x60, 0x60));
}

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data for its rows. The two names must therefore be changed together, or the test loses its
// data.
class ReadableInkTest : public QObject
{
    Q_OBJECT

private slots:
    void contrastRatioIsWcags_data();
    void contrastRatioIsWcags();
    void inkIsTheSchemesWhereItReadsAndBlackElsewhere_data();
    void inkIsTheSchemesWhereItReadsAndBlackElsewhere();
    void paletteOfALightSchemeIsTheSchemeOnTheBackground_data();
    void paletteOfALightSchemeIsTheSchemeOnTheBackground();
    void paletteOfAnyOtherSchemeIsLightAndReadable_data();
    void paletteOfAnyOtherSchemeIsLightAndReadable();
};

// The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so white and black give
// 1.05 / 0.05 = 21. Both orders are listed because the result must not depend on which colour
// comes first.
void ReadableInkTest::contrastRatioIsWcags_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("ratio");
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("black on black") << QColor(Qt::black) << QColor(Qt::black) << 1.0;
    QTest::newRow("a colour on itself") << CellColor << CellColor << 1.0;
    // This grey and the next lie on either side of 4.5:1, the limit for text, so a small error in
    // the formula shows up here.
    QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    QTest::newRow("#949494 on white") << QColor(0x94, 0x94, 0x94) << QColor(Qt::white) << 3.03;
    // Pure red and blue test the channel weights one at a time: red gives 1.05 / (0.2126 + 0.05),
    // which is 3.998.
    QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
    QTest::newRow("blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
    QTest::newRow("black on the cells") << QColor(Qt::black) << CellColor << 18.31;
    QTest::newRow("black on the header") << QColor(Qt::black) << HeaderColor << 14.95;
    QTest::newRow("white on the window") << QColor(Qt::white) << WindowColor << 1.11;
    QTest::newRow("alpha is ignored") << QColor(0, 0, 0, 10) << QColor(Qt::white) << 21.0;
}

void ReadableInkTest::contrastRatioIsWcags()
{
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, ratio);
    const double measured = ContrastRatio(first, second);
    // The expected ratios are rounded to two decimals, so the test allows half a unit of the last
    // one. Red on white, 3.998 against 4.0, passes only because of this.
    QVERIFY2(qAbs(measured - ratio) < 0.005, qPrintable(QString::number(measured, 'f', 4)));
}

// Text needs 4.5:1 and graphics need 3:1. A scheme colour that reaches its limit comes back
// unchanged, and one that falls short is replaced by black.
void ReadableInkTest::inkIsTheSchemesWhereItReadsAndBlackElsewhere_data()
{
    QTest::addColumn<QColor>("scheme");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<InkUse>("use");
    QTest::addColumn<QColor>("ink");
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor navy(0x1a, 0x1a, 0x60);
    const QColor grey(0x77, 0x77, 0x77); // 3.9:1 on the cells
    const QColor adwaitaDarkText(0xee, 0xee, 0xec);
    QTest::newRow("black text on the cells") << black << CellColor << InkUse::Text << black;
    QTest::newRow("navy text on the header") << navy << HeaderColor << InkUse::Text << navy;
    QTest::newRow("white text on the cells") << white << CellColor << InkUse::Text << black;
    QTest::newRow("dark scheme's text on the header")
        << adwaitaDarkText << HeaderColor << InkUse::Text << black;
    QTest::newRow("dark scheme's icon on the window")
        << adwaitaDarkText << WindowColor << InkUse::Graphics << black;
    // The same pair of colours with both uses: 3.9:1 is too little for text but enough for a
    // picture, so only the use decides.
    QTest::newRow("grey text on the cells") << grey << CellColor << InkUse::Text << black;
    QTest::newRow("grey picture on the cells") << grey << CellColor << InkUse::Graphics << grey;
    QTest::newRow("#767676 text on white, just enough")
        << QColor(0x76, 0x76, 0x76) << white << InkUse::Text << QColor(0x76, 0x76, 0x76);
    QTest::newRow("#777777 text on white, just short")
        << QColor(0x77, 0x77, 0x77) << white << InkUse::Text << black;
    QTest::newRow("#949494 picture on white, just enough")
        << QColor(0x94, 0x94, 0x94) << white << InkUse::Graphics << QColor(0x94, 0x94, 0x94);
    // This measures about 2.995:1, so rounding the ratio before comparing it with 3 would wrongly
    // let it pass.
    QTest::newRow("#959595 picture on white, just short")
        << QColor(0x95, 0x95, 0x95) << white << InkUse::Graphics << black;
    // The ink need not be dark: on a black background white reads at 21:1 and is kept.
    QTest::newRow("white text on black") << white << black << InkUse::Text << white;
}

void ReadableInkTest::inkIsTheSchemesWhereItReadsAndBlackElsewhere()
{
    QFETCH(QColor, scheme);
    QFETCH(QColor, background);
    QFETCH(InkUse, use);
    QFETCH(QColor, ink);
    QCOMPARE(ReadableInk(scheme, background, use), ink);
}

void ReadableInkTest::paletteOfALightSchemeIsTheSchemeOnTheBackground_data()
{
    QTest::addColumn<QPalette>("scheme");
    QTest::newRow("light") << LightScheme();
    QTest::newRow("black on white") << BlackOnWhiteScheme();
}

void ReadableInkTest::paletteOfALightSchemeIsTheSchemeOnTheBackground()
{
    QFETCH(QPalette, scheme);
    const QPalette palette = ReadablePalette(scheme, WindowColor);
    // Every role of every group is compared, so a change to a colour that no widget shows
    // prominently is still caught. Window is the one exception, and takes the background even when
    // disabled.
    for (QPalette::ColorGroup group : Groups) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            // The numbers in the failure message are the enum values of group and role, since one
            // data row covers all the combinations.
            const QColor expected = r == QPalette::Window ? WindowColor : scheme.color(group, r);
            QVERIFY2(palette.color(group, r) == expected,
                     qPrintable(QStringLiteral("group %1 role %2: %3")
                                    .arg(group)
                                    .arg(role)
                                    .arg(palette.color(group, r).name())));
        }
    }
}

void ReadableInkTest::paletteOfAnyOtherSchemeIsLightAndReadable_data()
{
    QTest::addColumn<QPalette>("scheme");
    QTest::newRow("dark") << DarkScheme();
    QTest::newRow("white on black") << WhiteOnBlackScheme();
}

void ReadableInkTest::paletteOfAnyOtherSchemeIsLightAndReadable()
{
    QFETCH(QPalette, scheme);
    const QPalette palette = ReadablePalette(scheme, WindowColor);
    // The disabled group is left out because its ink must not be black; it is checked after the
    // loop.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        QCOMPARE(palette.color(group, QPalette::Window), WindowColor);
        QCOMPARE(palette.color(group, QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(palette.color(group, QPalette::ButtonText), QColor(Qt::black));
        QCOMPARE(palette.color(group, QPalette::Text), QColor(Qt::black));
        // Buttons, fields and their bevels are light, as the window is.
        for (QPalette::ColorRole surface :
             {QPalette::Button, QPalette::Base, QPalette::Light, QPalette::Midlight})
            QVERIFY2(ContrastRatio(palette.color(group, surface), Qt::black) >= 4.5,
                     qPrintable(palette.color(group, surface).name()));
        // A control's outline stands out from the window.
        QVERIFY(ContrastRatio(palette.color(group, QPalette::Dark), WindowColor) >= 3.0);
    }
    // What is disabled is still seen, and told apart from what is not.
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    // Neither dark scheme's own disabled ink reaches this limit, so copying it from the scheme
    // would fail. The next check rules out plain black as the answer.
    QVERIFY(ContrastRatio(disabled, WindowColor) >= 3.0);
    QVERIFY(disabled != QColor(Qt::black));
    // Selected text is drawn on the highlight and not on the window, so the scheme's pair stays
    // readable as it is. Replacing only one of the two could break it.
    for (QPalette::ColorGroup group : Groups) {
        QCOMPARE(palette.color(group, QPalette::Highlight),
                 scheme.color(group, QPalette::Highlight));
        QCOMPARE(palette.color(group, QPalette::HighlightedText),
                 scheme.color(group, QPalette::HighlightedText));
    }
}

// No application object is created, as colours and palettes need neither a display nor an event
// loop.
QTEST_APPLESS_MAIN(ReadableInkTest)
#include "tst_readable_ink.moc"
