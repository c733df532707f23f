// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/SpokenNotice.h"

#include <QAccessible>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace ambrelle;

namespace {

using Topic = SpokenNotice::Topic;
// What is said within one turn, in order.
using Said = QList<std::pair<Topic, QString>>;

// Each showing of the notice is one notification a screen reader speaks.
class ShowingsHeard : public QObject
{
public:
    QStringList heard;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter is installed on the notice alone, so the watched object is a widget and the
        // cast holds. Returning false lets the event go on to the notice.
        if (event->type() == QEvent::Show)
            heard << static_cast<QWidget*>(watched)->accessibleName();
        return false;
    }
};

} // namespace

// QTest carries a data column in a QVariant, which needs the type declared. The alias also keeps
// the comma of the pair's type out of the macro's argument.
Q_DECLARE_METATYPE(Said)

class SpokenNoticeTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window_;
    SpokenNotice* notice_ = nullptr;
    ShowingsHeard showings_;

private slots:
    void init()
    {
        window_ = std::make_unique<QWidget>();
        notice_ = new SpokenNotice(window_.get());
        notice_->installEventFilter(&showings_);
        // Cleared before the window is shown, so a notice that appeared merely because its window
        // did would be counted and fail the test.
        showings_.heard.clear();
        window_->show();
    }
    void cleanup() { window_.reset(); }

    void is_a_notification_to_a_screen_reader()
    {
        QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(notice_);
        QVERIFY(notice);
        QCOMPARE(notice->role(), QAccessible::Notification);
    }

    // Texts of one turn of the event loop, and what the one notice then says.
    void says_one_notice_a_turn_data()
    {
        QTest::addColumn<Said>("said");
        QTest::addColumn<QString>("heard");
        QTest::newRow("a state") << Said{{Topic::State, "Playing"}} << "Playing";
        QTest::newRow("a later state takes the earlier one's place")
            << Said{{Topic::State, "Stopped"}, {Topic::State, "Connecting…"}} << "Connecting…";
        // The station's first title comes with its Playing: both are heard.
        QTest::newRow("a title and a state")
            << Said{{Topic::Title, "First title"}, {Topic::State, "Playing"}}
            << "First title. Playing";
        // Here State is said first and leads, while in the row above Title is said first and
        // leads. Together the two rows show that the order follows the turn and is not fixed by
        // topic.
        QTest::newRow("the last of each topic, in the order of the topics")
            << Said{{Topic::State, "Connecting…"},
                    {Topic::Title, "One"},
                    {Topic::State, "Playing"},
                    {Topic::Title, "Two"}}
            << "Playing. Two";
        QTest::newRow("nothing to say") << Said{{Topic::State, ""}} << "";
    }
    void says_one_notice_a_turn()
    {
        QFETCH(Said, said);
        QFETCH(QString, heard);
        for (const auto& [topic, text] : said)
            notice_->say(text, topic);
        // say() must not show anything by itself. Were the first text shown at once, a later one
        // of the same turn could no longer take its place.
        QVERIFY(showings_.heard.isEmpty());
        QCoreApplication::processEvents();
        // An empty text expects no showing at all, not one showing with an empty name.
        QCOMPARE(showings_.heard, heard.isEmpty() ? QStringList() : QStringList{heard});
    }

    void each_turn_is_a_notice_of_its_own()
    {
        notice_->say(QStringLiteral("Playing"));
        QCoreApplication::processEvents();
        // Qt sends no Show event to a widget that is already visible, so hearing the same text
        // twice also proves that the notice was hidden in between.
        notice_->say(QStringLiteral("Playing"));
        QCoreApplication::processEvents();
        QCOMPARE(showings_.heard, QStringList({"Playing", "Playing"}));
    }
};

QTEST_MAIN(SpokenNoticeTest)
#include "tst_spoken_notice.moc"
