// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/ScreenInk.h"

#include <QDir>
#include <QLibraryInfo>
#include <QTest>

using namespace ambrelle::testing;

namespace {

const QColor WindowColor(224, 251, 204);
const QColor CellColor(192, 255, 192);
const QColor HeaderColor(112, 241, 183);

// The station name column, 500 to 2500 twips, in a row of the table.
QRect NameCell(int row)
{
    return QRect(34, MainWindowShot::TableTop + row * MainWindowShot::RowHeight, 131,
                 MainWindowShot::RowHeight - 1);
}

} // namespace

// The installed program under GTK's own Adwaita theme, as a GNOME user runs it:
// Qt's GTK platform theme gives it GTK's palette, and its icons come from the
// Adwaita icon theme, whose media icons are light grey.
class ProgramThemesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readableUnderGtkAdwaita_data();
    void readableUnderGtkAdwaita();

private:
    DesktopSession session_;
};

void ProgramThemesTest::initTestCase()
{
    const QString plugin = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath))
                               .filePath(QStringLiteral("platformthemes/libqgtk3.so"));
    QVERIFY2(QFile::exists(plugin),
             "Qt's GTK platform theme (qt6-gtk-platformtheme) is not installed");
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
}

void ProgramThemesTest::readableUnderGtkAdwaita_data()
{
    QTest::addColumn<QString>("gtkTheme");
    // The scheme's selection, as Qt's GTK theme gives it.
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("highlightedText");
    QTest::newRow("dark") << "Adwaita:dark" << QColor(0x30, 0x8c, 0xc6) << QColor(0xf0, 0xf0, 0xf0);
    QTest::newRow("light") << "Adwaita" << QColor(0x30, 0x8c, 0xc6) << QColor(Qt::white);
}

void ProgramThemesTest::readableUnderGtkAdwaita()
{
    QFETCH(QString, gtkTheme);
    QFETCH(QColor, highlight);
    QFETCH(QColor, highlightedText);
    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    environment.insert(QStringLiteral("GTK_THEME"), gtkTheme);
    InstalledProgram program;
    QString error;
    const QString window = StartProgram(
        program, session_,
        "Radio Wide Name'#^#'Somewhere Far'#^#'Ambient (MP3)'#^#'RD'#^#'http://127.0.0.1:9/a$*^*$"
        "Web Stream Name'#^#'Elsewhere Town'#^#'Eclectic (AAC)'#^#'WEB'#^#'http://127.0.0.1:9/b",
        environment, &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));

    QImage shot;
    QVERIFY(QTest::qWaitFor(
        [&] {
            shot = session_.screenshot(window);
            return MainWindowShot::rowShown(shot, 2);
        },
        15000));
    shot.save(
        QDir::temp().filePath(QStringLiteral("ambrelle-gtk-%1.png").arg(QTest::currentDataTag())));

    // The loader leaves the last row selected, in the scheme's own pair: the
    // theme did reach the program.
    const QColor selected = ScreenInk::background(shot, NameCell(2));
    QCOMPARE(selected, highlight);
    const QColor highlighted = ScreenInk::strongestInk(shot, NameCell(2), selected);
    QVERIFY2(ScreenInk::distance(highlighted, highlightedText) <= 12,
             qPrintable(highlighted.name()));

    // A dark scheme's light text would vanish on the fixed light colours; black
    // is drawn. The icon theme's light icons are drawn in the player's dark ink.
    const struct {
        const char* what;
        QRect area;
        QColor background;
        double required;
    } marks[] = {
        {"station cell", NameCell(1), CellColor, 4.5},
        {"header cell", NameCell(0), HeaderColor, 4.5},
        // The player, left of the web-address label: its state line.
        {"player", QRect(3, 4, 284, 294), WindowColor, 4.5},
        {"play button", MainWindowShot::playButton(), WindowColor, 3.0},
        {"stop button", MainWindowShot::stopButton(), WindowColor, 3.0},
    };
    for (const auto& mark : marks) {
        const QColor back = ScreenInk::background(shot, mark.area);
        QVERIFY2(back == mark.background,
                 qPrintable(QStringLiteral("%1 on %2").arg(mark.what, back.name())));
        const QColor ink = ScreenInk::strongestInk(shot, mark.area, back);
        const double ratio = ScreenInk::contrast(ink, back);
        QVERIFY2(ratio >= mark.required, qPrintable(QStringLiteral("%1: %2 on %3, %4:1")
                                                        .arg(mark.what, ink.name(), back.name())
                                                        .arg(ratio, 0, 'f', 2)));
    }
}

QTEST_GUILESS_MAIN(ProgramThemesTest)
#include "tst_e2e_themes.moc"
