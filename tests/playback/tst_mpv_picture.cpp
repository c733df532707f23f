// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/view/VideoView.h"

#include <QOpenGLContext>
#include <QTest>

#include <memory>
#include <vector>

using namespace ambrelle;

namespace {

// A picture view on the screen, as the player makes one for a stream with a
// picture, and whether it could take the render context.
struct ShownView {
    explicit ShownView(MediaEngine& engine) : view(std::make_unique<VideoView>(engine))
    {
        QObject::connect(view.get(), &VideoView::renderingAvailable,
                         [this](bool available) { answers.push_back(available); });
        view->resize(160, 120);
        view->show();
    }
    std::unique_ptr<VideoView> view;
    std::vector<bool> answers;
};

} // namespace

// The real engine's render context against the real picture views.
class MpvPictureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QOpenGLContext probe;
        if (!probe.create())
            QSKIP("no OpenGL on this display: the player makes no picture view");
    }

    // mpv's render context lives in the OpenGL context of the view that made
    // it: a second view that drew with it would draw through another
    // context's objects. It is refused until the first view gives it back, and
    // a view that gives it back leaves the screen at once.
    void one_view_at_a_time_holds_the_render_context()
    {
        MpvEngine engine(AudioOutput::discard(), NetworkTrust::system());

        ShownView first(engine);
        QTRY_COMPARE(first.answers, std::vector<bool>{true});
        ShownView second(engine);
        QTRY_COMPARE(second.answers, std::vector<bool>{false});

        first.view->releaseRenderer();
        QVERIFY(!first.view->isVisible());
        ShownView third(engine);
        QTRY_COMPARE(third.answers, std::vector<bool>{true});

        // A view that goes without a word gives it back too.
        third.view.reset();
        ShownView fourth(engine);
        QTRY_COMPARE(fourth.answers, std::vector<bool>{true});
    }
};

QTEST_MAIN(MpvPictureTest)
#include "tst_mpv_picture.moc"
