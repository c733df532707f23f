// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace ambrelle::testing;

namespace {

constexpr int WindowTimeoutMs = 15000;
// The address is a plain word, which will do because the cases using this list look at the window
// and never play the station.
const QByteArray OnlyStation = "Only Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'stream-1";

QString LoaderBoxPattern()
{
    // Anchored at both ends, so a longer title that merely contains the word is not taken for the
    // box.
    return QStringLiteral("^Tavrinel$");
}

// XCB hands out replies and events allocated with malloc, which the caller must release with
// free(). A null pointer is fine here: unique_ptr calls no deleter for it.
template <typename T> std::unique_ptr<T, decltype(&std::free)> Owned(T* pointer)
{
    return {pointer, &std::free};
}

// Watches the screen's top-level windows, the window manager's frames among them, from
// a connection of its own: everywhere each one was while it could be seen.
class ScreenWatch
{
public:
    // Make the watch before the program starts: windows that appeared earlier send no creation
    // event, and their places would be unknown.
    explicit ScreenWatch(const QString& display)
        : connection_(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        // xcb_connect returns an object even when it fails, so the error has to be asked for.
        // root_ then stays XCB_WINDOW_NONE, which watching() reports, and the destructor still
        // releases the connection.
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // On the root window this mask reports the creation, moves, mapping and unmapping of its
        // direct children only, which are the frames and any unframed windows. Several clients may
        // select it at once, so the window manager is not disturbed.
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
        // A round trip: once it is answered, the server reports every change from here on.
        Owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~ScreenWatch() { xcb_disconnect(connection_); }
    // A copy would disconnect the same connection a second time.
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // To be checked after construction, before the other methods are used.
    bool watching() const { return root_ != XCB_WINDOW_NONE; }

    // The top-level window that holds a client window: its frame, or itself without one.
    xcb_window_t topLevelOf(xcb_window_t window) const
    {
        // Climbs from parent to parent until the next one up is the root. With client 3 in frame 2
        // under root 1, the first query gives 2, the second gives the root, and 2 is returned.
        // Frames nested deeper work the same way.
        for (;;) {
            const auto tree = Owned(
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
            // No reply, as for a window already destroyed, ends the climb with the last window
            // reached.
            if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
    }

    // Every place the window took while mapped, in order.
    QList<QRect> shownPlaces(xcb_window_t window)
    {
        // Events wait in the connection until someone asks, so the queue is emptied before
        // answering. A window never seen mapped gives an empty list.
        read();
        return shown_.value(window);
    }

private:
    void read()
    {
        // Polling returns null once nothing is queued, so this loop ends without waiting for
        // further events.
        while (const auto event = Owned(xcb_poll_for_event(connection_))) {
            // The top bit marks events sent by another client; masking it off leaves the event's
            // type.
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto* created =
                    reinterpret_cast<const xcb_create_notify_event_t*>(event.get());
                // Kept even though the window is not visible yet, because the later map event
                // carries no position.
                places_[created->window] =
                    QRect(created->x, created->y, created->width, created->height);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* moved =
                    reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
                places_[moved->window] = QRect(moved->x, moved->y, moved->width, moved->height);
                // Moves made while unmapped only update the last known place. A frame created at
                // 0,0, moved to 300,200 and then mapped has a single shown place, 300,200; mapped
                // first and then moved, it would have both.
                if (mapped_.value(moved->window))
                    shown_[moved->window] << places_[moved->window];
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* shown = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
                mapped_[shown->window] = true;
                shown_[shown->window] << places_.value(shown->window);
                break;
            }
            case XCB_UNMAP_NOTIFY:
                // Later moves no longer count as seen, but the places already shown are kept, and
                // mapping the window again adds its place once more.
                mapped_[reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get())->window] =
                    false;
                break;
            }
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    QHash<xcb_window_t, QRect> places_;
    QHash<xcb_window_t, bool> mapped_;
    // A history, not a set: the same place can stand in it several times.
    QHash<xcb_window_t, QList<QRect>> shown_;
};

} // namespace

// Starting the installed program when its station list is not beside it.
class ProgramStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingStationListShowsTheLoaderBoxFirst_data();
    void missingStationListShowsTheLoaderBoxFirst();
    void mainWindowHasAFixedFrame();
    void mainWindowAppearsCentredByItsFrame();
    void readsTheStationListThroughALink();

private:
    // One desktop for all the cases, so files left in its home folder outlast the case that wrote
    // them.
    DesktopSession session_;
};

void ProgramStartupTest::initTestCase()
{
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
}

void ProgramStartupTest::missingStationListShowsTheLoaderBoxFirst_data()
{
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::newRow("nowhere") << false;
    // The list is looked for beside the program, never where it was started from.
    QTest::newRow("only in the working folder") << true;
}

void ProgramStartupTest::missingStationListShowsTheLoaderBoxFirst()
{
    QFETCH(bool, inWorkingFolder);
    InstalledProgram program;
    QString error;
    // Only the program is installed here, with no station list put beside it; the cases that need
    // one in place pass it to StartProgram() instead.
    QVERIFY2(program.install(&error), qPrintable(error));
    const QProcessEnvironment environment = session_.programEnvironment();
    const QString misplaced =
        QDir(environment.value(QStringLiteral("HOME"))).filePath(QStringLiteral("stations.ini"));
    // Clears a list left from an earlier run of this case, so that the row "nowhere" really has
    // none. A missing file is the usual case, hence the result is not checked.
    QFile::remove(misplaced);
    if (inWorkingFolder) {
        // The file is closed at the end of this block, so its text is on disk before the program
        // starts.
        QFile file(misplaced);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("Misplaced'#^#'Nowhere'#^#'Music'#^#'RD'#^#'http://127.0.0.1:9/") > 0);
    }
    QVERIFY2(program.start(environment, &error), qPrintable(error));

    const QString box = session_.waitForWindow(program.process(), LoaderBoxPattern());
    QVERIFY2(!box.isEmpty(), "no box titled Tavrinel");
    // Checked while the box is still unanswered; after Return it would say nothing about the
    // order.
    QVERIFY2(session_.findWindows(program.pid(), MainWindowShot::captionPattern()).isEmpty(),
             "the main window is shown before the loader's box is answered");

    // Return presses the box's only button, OK.
    QVERIFY(session_.key(box, QStringLiteral("Return")));
    const QString window =
        session_.waitForWindow(program.process(), MainWindowShot::captionPattern());
    QVERIFY2(!window.isEmpty(), "no main window after OK");
    QVERIFY(session_.findWindows(program.pid(), LoaderBoxPattern()).isEmpty());

    // The header row only: no station was read from anywhere.
    QImage shot;
    QVERIFY(QTest::qWaitFor(
        [&] {
            shot = session_.screenshot(window);
            return MainWindowShot::rowShown(shot, 0);
        },
        WindowTimeoutMs));
    // In the second row this is the real test: had the misplaced list been read, its station would
    // be drawn in row 1.
    QVERIFY2(MainWindowShot::rowEmpty(shot, 1), "a station row is drawn");
    QVERIFY(program.running());
}

void ProgramStartupTest::mainWindowHasAFixedFrame()
{
    InstalledProgram program;
    QString error;
    const QString window =
        StartProgram(program, session_, OnlyStation, session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));

    // What the window manager lets the user do to the window, once it manages it.
    QString actions;
    QVERIFY(QTest::qWaitFor(
        [&] {
            actions = session_.properties(window, {QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
            // The window manager sets this property, so an empty answer means it has not got there
            // yet. Waiting for the close action matters for the refusals below, which would all
            // pass on empty text.
            return actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE"));
        },
        WindowTimeoutMs));
    QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_MOVE")), qPrintable(actions));
    for (const char* refused :
         {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        QVERIFY2(!actions.contains(QLatin1String(refused)), qPrintable(actions));
    const QString state = session_.properties(window, {QStringLiteral("_NET_WM_STATE")});
    QVERIFY2(!state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(state));
    QCOMPARE(session_.clientGeometry(window).size(),
             QSize(MainWindowShot::ClientWidth, MainWindowShot::ClientHeight));
}

void ProgramStartupTest::mainWindowAppearsCentredByItsFrame()
{
    // Listening before the program starts, so that the frame's creation and first mapping are not
    // missed.
    ScreenWatch screen(session_.programEnvironment().value(QStringLiteral("DISPLAY")));
    QVERIFY2(screen.watching(), "cannot watch the X server");
    InstalledProgram program;
    QString error;
    const QString window =
        StartProgram(program, session_, OnlyStation, session_.programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    const QMargins frame = session_.waitForFrame(window);
    QVERIFY2(frame.top() > 0, "the window manager put no frame round the main window");

    // The whole frame, title bar included, is centred on the screen.
    QRect outer;
    QPoint offCentre;
    const bool centred = QTest::qWaitFor(
        [&] {
            // Read afresh on each try, as the window may still be settling. The last value is what
            // the recorded places are compared with.
            outer = session_.clientGeometry(window).marginsAdded(frame);
            offCentre =
                outer.center() -
                QRect(0, 0, DesktopSession::ScreenWidth, DesktopSession::ScreenHeight).center();
            // Both centres come from QRect and round alike: on a screen 1280 wide the centre is
            // 639, and a frame 400 wide at 440 also gives 639. One pixel is left for odd
            // differences.
            return qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1;
        },
        WindowTimeoutMs);
    QVERIFY2(centred, qPrintable(QStringLiteral("the frame is %1, %2 off the centre")
                                     .arg(offCentre.x())
                                     .arg(offCentre.y())));

    // And it was there from the moment it could be seen: it was never shown elsewhere
    // and moved afterwards.
    const QList<QRect> places = screen.shownPlaces(screen.topLevelOf(window.toUInt()));
    QVERIFY2(!places.isEmpty(), "the window's frame was never seen mapped");
    for (const QRect& place : places)
        QVERIFY2(place == outer, qPrintable(QStringLiteral("shown at %1,%2 %3x%4, settled at %5,%6")
                                                .arg(place.x())
                                                .arg(place.y())
                                                .arg(place.width())
                                                .arg(place.height())
                                                .arg(outer.x())
                                                .arg(outer.y())));
}

// As the package installs it: beside the program, a link to the list in /etc.
void ProgramStartupTest::readsTheStationListThroughALink()
{
    InstalledProgram program;
    QString error;
    QVERIFY2(program.install(&error), qPrintable(error));
    QTemporaryDir configuration;
    const QString list = configuration.filePath(QStringLiteral("stations.ini"));
    {
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("Linked Station'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'stream-1") > 0);
    }
    // Made after install(), which provides the folder, and before start(), so that the program
    // finds the link when it looks for its list.
    QVERIFY(QFile::link(list, QDir(program.folder()).filePath(QStringLiteral("stations.ini"))));
    QVERIFY2(program.start(session_.programEnvironment(), &error), qPrintable(error));

    // Were the link not followed, the loader's box would come first and this wait would end with
    // no main window.
    const QString window =
        session_.waitForWindow(program.process(), MainWindowShot::captionPattern());
    QVERIFY2(!window.isEmpty(), "no main window: the loader's box may be in the way");
    QImage shot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = session_.screenshot(window);
                     return MainWindowShot::rowShown(shot, 1);
                 },
                 WindowTimeoutMs),
             "the station of the linked list is not shown");
    // Exactly one station, so the row shown above is the linked list's only entry.
    QVERIFY(MainWindowShot::rowEmpty(shot, 2));
    QVERIFY(session_.findWindows(program.pid(), LoaderBoxPattern()).isEmpty());
}

QTEST_GUILESS_MAIN(ProgramStartupTest)
#include "tst_e2e_startup.moc"
