// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/view/VideoView.h"

#include "playback/engine/MediaEngine.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace ambrelle {

namespace {

// Lets the engine draw into a Qt OpenGL widget. initializeGL starts the engine's rendering and
// reports whether that worked; from then on an update request is looked at with the context
// current, and leads to a repaint only when it brings a frame. rendering_ guards the engine's
// drawing calls until giveBackRenderContext ends them.
void* GetProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

VideoView::VideoView(MediaEngine& engine, QWidget* parent) : QOpenGLWidget(parent), engine_(engine)
{
    connect(&engine_, &MediaEngine::renderUpdateRequested, this, &VideoView::onRenderUpdate);
}

VideoView::~VideoView()
{
    // The base class destroys the context after this object is gone; its
    // aboutToBeDestroyed must not reach a half-destroyed VideoView.
    if (QOpenGLContext* current = context())
        disconnect(current, nullptr, this, nullptr);
    giveBackRenderContext();
}

void VideoView::releaseRenderer()
{
    giveBackRenderContext();
    hide();
}

void VideoView::giveBackRenderContext()
{
    if (!rendering_)
        return;
    // Cleared before the engine is called: the destructor, releaseRenderer and the dying context
    // all come here, and a second call must do nothing.
    rendering_ = false;
    makeCurrent();
    engine_.stopRendering();
    doneCurrent();
}

void VideoView::setVideoShown(bool shown)
{
    videoShown_ = shown;
    update();
}

void VideoView::initializeGL()
{
    // A direct call, since the context can be used only until this signal's handlers return.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VideoView::giveBackRenderContext,
            Qt::DirectConnection);
    rendering_ = engine_.startRendering(GetProcAddress);
    emit renderingAvailable(rendering_);
}

// mpv wants its render context updated with the OpenGL context current.
void VideoView::onRenderUpdate()
{
    if (!rendering_)
        return;
    makeCurrent();
    const bool frame = engine_.takeRenderUpdate();
    doneCurrent();
    if (frame)
        update();
}

void VideoView::paintGL()
{
    // Widget sizes are logical and the framebuffer's are device pixels: 400 wide at a ratio of 1.5
    // is 600.
    const qreal ratio = devicePixelRatioF();
    if (rendering_ && videoShown_) {
        engine_.renderFrame(static_cast<int>(defaultFramebufferObject()),
                            static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
        return;
    }
    const QColor background = palette().color(QPalette::Window);
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(background.redF(), background.greenF(), background.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace ambrelle
