// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/view/WM.h"
#include "tests/support/AccessibleName.h"
#include "tests/support/ShownPlayer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// The web-address label that the main window lays over the player's lower right
// corner, in the player's own pixels.
const QRect LabelOverPlayer(285, 260, 135, 25);

} // namespace

// Drives a real, shown player from four sides (properties, child widgets found by object name,
// context menu, keyboard) and checks that a change made on one side shows on the others. Each
// test, and each row of a data-driven one, gets a new player from init, so a volume or an address
// set by one cannot leak into the next. A slot ending in _data only fills the table for the test
// that shares its name.
class WmViewTest : public QObject
{
    Q_OBJECT

private:
    // Owned here and not by a Qt parent. Child pointers that a test looks up die with it in
    // cleanup, so they must stay local to the test.
    std::unique_ptr<WM> player_;

private slots:
    void init()
    {
        player_ = ShowPlayer();
        // The tests read visibility, map positions and open a popup, which need a window that is
        // really on screen. If this check fails, QtTest skips the test itself.
        QVERIFY(QTest::qWaitForWindowExposed(player_.get()));
    }
    // Runs even after a failed check has returned early from a test, so a broken test leaves no
    // window behind.
    void cleanup() { player_.reset(); }

    void starts_with_its_initial_settings_data()
    {
        // Names are byte arrays because QObject::property takes a C string; QVariant values let
        // one test body compare strings, numbers and booleans.
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("uiMode") << QByteArray("uiMode") << QVariant(QStringLiteral("mini"));
        QTest::newRow("URL") << QByteArray("URL") << QVariant(QString());
        QTest::newRow("autoStart") << QByteArray("autoStart") << QVariant(true);
        QTest::newRow("volume") << QByteArray("volume") << QVariant(50);
        QTest::newRow("mute") << QByteArray("mute") << QVariant(false);
        QTest::newRow("rate") << QByteArray("rate") << QVariant(1.0);
        QTest::newRow("balance") << QByteArray("balance") << QVariant(0);
        QTest::newRow("playCount") << QByteArray("playCount") << QVariant(1);
        QTest::newRow("stretchToFit") << QByteArray("stretchToFit") << QVariant(true);
        QTest::newRow("windowlessVideo") << QByteArray("windowlessVideo") << QVariant(false);
        QTest::newRow("enabled") << QByteArray("enabled") << QVariant(true);
        QTest::newRow("enableContextMenu") << QByteArray("enableContextMenu") << QVariant(true);
        QTest::newRow("enableErrorDialogs") << QByteArray("enableErrorDialogs") << QVariant(false);
        QTest::newRow("fullScreen") << QByteArray("fullScreen") << QVariant(false);
        QTest::newRow("invokeURLs") << QByteArray("invokeURLs") << QVariant(true);
        QTest::newRow("baseURL") << QByteArray("baseURL") << QVariant(QString());
        QTest::newRow("defaultFrame") << QByteArray("defaultFrame") << QVariant(QString());
        QTest::newRow("currentPosition") << QByteArray("currentPosition") << QVariant(0.0);
        QTest::newRow("currentMarker") << QByteArray("currentMarker") << QVariant(0);
        QTest::newRow("SAMIStyle") << QByteArray("SAMIStyle") << QVariant(QString());
        QTest::newRow("SAMILang") << QByteArray("SAMILang") << QVariant(QString());
        QTest::newRow("SAMIFilename") << QByteArray("SAMIFilename") << QVariant(QString());
        QTest::newRow("captioningID") << QByteArray("captioningID") << QVariant(QString());
    }
    void starts_with_its_initial_settings()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        // A name the player lacks gives an invalid QVariant, so a missing or misspelt property
        // fails its row as well.
        QCOMPARE(player_->property(property.constData()), value);
    }

    void settings_it_has_no_use_for_are_kept_data()
    {
        // Each value differs from the one the player starts with (balance goes from 0 to -40,
        // invokeURLs from true to false), so a setter that dropped the write would be caught on
        // reading back.
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("uiMode") << QByteArray("uiMode") << QVariant(QStringLiteral("full"));
        QTest::newRow("balance") << QByteArray("balance") << QVariant(-40);
        QTest::newRow("playCount") << QByteArray("playCount") << QVariant(3);
        QTest::newRow("fullScreen") << QByteArray("fullScreen") << QVariant(true);
        QTest::newRow("enableErrorDialogs") << QByteArray("enableErrorDialogs") << QVariant(true);
        QTest::newRow("invokeURLs") << QByteArray("invokeURLs") << QVariant(false);
        QTest::newRow("baseURL") << QByteArray("baseURL")
                                 << QVariant(QStringLiteral("http://base.example/"));
        QTest::newRow("currentMarker") << QByteArray("currentMarker") << QVariant(2);
        QTest::newRow("SAMILang") << QByteArray("SAMILang") << QVariant(QStringLiteral("en-GB"));
        QTest::newRow("captioningID")
            << QByteArray("captioningID") << QVariant(QStringLiteral("captions"));
    }
    void settings_it_has_no_use_for_are_kept()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        // setProperty returns false for an undeclared name but stores the value as a dynamic
        // property, which would then read back correctly. Only this check catches that.
        QVERIFY(player_->setProperty(property.constData(), value));
        QCOMPARE(player_->property(property.constData()), value);
    }

    void fits_its_place_and_leaves_the_labels_corner_free()
    {
        const QSize needed = player_->minimumSizeHint();
        QVERIFY2(needed.width() <= PlayerSize.width() && needed.height() <= PlayerSize.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(needed.width()).arg(needed.height())));
        // A control that is not found enters the list as null and is caught by the first check in
        // the loop, before it is used.
        const QList<QWidget*> controls{
            player_->findChild<QToolButton*>("playPause"), player_->findChild<QToolButton*>("stop"),
            player_->findChild<QToolButton*>("mute"), player_->findChild<QSlider*>("volume")};
        for (QWidget* control : controls) {
            QVERIFY(control);
            QVERIFY(control->isVisible());
            // A control's geometry is relative to its direct parent. Mapping its origin to the
            // player makes nested controls comparable with the label's rectangle.
            const QRect area(control->mapTo(player_.get(), QPoint()), control->size());
            // The label covers x 285 to 419 and y 260 to 284. Above it, a control whose last pixel
            // row is 259 passes and one that reaches 260 fails.
            QVERIFY2(!area.intersects(LabelOverPlayer), qPrintable(control->objectName()));
            QVERIFY(player_->rect().contains(area));
        }
    }

    void the_volume_slider_follows_the_volume()
    {
        auto* slider = player_->findChild<QSlider*>("volume");
        QVERIFY(slider);
        QCOMPARE(slider->value(), 50);
        player_->setVolume(80);
        QCOMPARE(slider->value(), 80);
        // A volume above the range is clamped, not refused: 150 reads back as 100, not as the
        // earlier 80.
        player_->setVolume(150);
        QCOMPARE(player_->volume(), 100);
        // Now the other way round: moving the slider must set the player's volume.
        slider->setValue(20);
        QCOMPARE(player_->volume(), 20);
    }

    void mute_from_the_menu_shows_on_the_button()
    {
        auto* mute = player_->findChild<QAction*>("muteAction");
        auto* button = player_->findChild<QToolButton*>("mute");
        QVERIFY(mute && button);
        QCOMPARE(AccessibleName(button), QStringLiteral("Mute"));
        mute->trigger();
        QVERIFY(player_->mute());
        QVERIFY(button->isChecked());
        // The name tells what the next press would do, so it turns to Unmute once the sound is
        // off.
        QCOMPARE(AccessibleName(button), QStringLiteral("Unmute"));
    }

    void copy_stream_address_in_the_menu_puts_the_address_on_the_clipboard()
    {
        const QString address = QStringLiteral("http://127.0.0.1:9/station.mp3");
        player_->setURL(address);
        // Without this, an address already on the clipboard could let the last check pass.
        QGuiApplication::clipboard()->clear();

        QStringList offered;
        bool clicked = false;
        QTimer poll;
        poll.setInterval(5);
        // The checks follow sendEvent directly, so the menu has to be handled while that call is
        // still running. The timer must therefore be started before the event is sent.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            // Stopped before the click, which may let further events run; a second timeout would
            // list the entries twice.
            poll.stop();
            for (QAction* action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                offered << action->objectName();
                if (action->text() == QStringLiteral("Copy stream address")) {
                    QTest::mouseClick(menu, Qt::LeftButton, {},
                                      menu->actionGeometry(action).center());
                    clicked = true;
                }
            }
            // If no entry was clicked the menu is still open. Closing it lets the test go on to
            // fail instead of waiting for a user.
            if (menu->isVisible())
                menu->close();
        });
        poll.start();
        const QPoint at(20, 20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, player_->mapToGlobal(at));
        QApplication::sendEvent(player_.get(), &event);

        QCOMPARE(offered, QStringList({"playPauseAction", "stopAction", "muteAction",
                                       "copyAddressAction", "copyTitleAction"}));
        QVERIFY(clicked);
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
    }

    void the_state_line_is_read_out_as_it_changes_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("said");
        // Setting an empty address differs from setting none: the first row leaves the player at
        // Ready, the second makes it complain.
        QTest::newRow("nothing yet") << false << ""
                                     << "Ready";
        QTest::newRow("empty address") << true << ""
                                       << "No station address";
        QTest::newRow("refused scheme") << true << "lavfi://sine"
                                        << "Unsupported address";
    }
    void the_state_line_is_read_out_as_it_changes()
    {
        QFETCH(bool, given);
        QFETCH(QString, address);
        QFETCH(QString, said);
        if (given)
            player_->setURL(address);
        auto* state = player_->findChild<QLabel*>("state");
        QVERIFY(state);
        // Nothing waits between setURL and this check, so the state line has to change before
        // setURL returns.
        QCOMPARE(AccessibleName(state), said);
        QCOMPARE(player_->stateText(), said);
    }

    void closing_an_idle_player_stops_nothing_and_says_so()
    {
        player_->close();
        QCOMPARE(player_->state(), PlayerState::Stopped);
        // Closing hides the widget without destroying it, so its label can still be read.
        QCOMPARE(AccessibleName(player_->findChild<QLabel*>("state")), QStringLiteral("Stopped"));
    }

    void its_keys_do_what_its_controls_do()
    {
        player_->setFocus();
        QTest::keyClick(player_.get(), Qt::Key_Up);
        // From the initial 50, Up gives 51, two Downs give 49, and Page Up adds ten to make 59.
        QCOMPARE(player_->volume(), 51);
        QTest::keyClick(player_.get(), Qt::Key_Down);
        QTest::keyClick(player_.get(), Qt::Key_Down);
        QCOMPARE(player_->volume(), 49);
        QTest::keyClick(player_.get(), Qt::Key_PageUp);
        QCOMPARE(player_->volume(), 59);
        QCOMPARE(player_->findChild<QSlider*>("volume")->value(), 59);
        QTest::keyClick(player_.get(), Qt::Key_M);
        QVERIFY(player_->mute());
        QVERIFY(player_->findChild<QToolButton*>("mute")->isChecked());
        QTest::keyClick(player_.get(), Qt::Key_M);
        QVERIFY(!player_->mute());
        QTest::keyClick(player_.get(), Qt::Key_S);
        QCOMPARE(player_->state(), PlayerState::Stopped);
        // With a modifier the keys are not the player's.
        QTest::keyClick(player_.get(), Qt::Key_Up, Qt::ControlModifier);
        // Had Ctrl+Up been taken as plain Up, this would read 60.
        QCOMPARE(player_->volume(), 59);
    }

    void the_player_takes_the_focus_and_its_controls_do_not()
    {
        QCOMPARE(player_->focusPolicy(), Qt::StrongFocus);
        // The search covers nested children too. Only the Tab bit is tested, so a child that
        // accepts focus by click alone would pass.
        for (QWidget* child : player_->findChildren<QWidget*>())
            QVERIFY2(!(child->focusPolicy() & Qt::TabFocus), qPrintable(child->objectName()));
    }
};

QTEST_MAIN(WmViewTest)
#include "tst_wm_view.moc"
