/*
 * Draws mpv's picture into an OpenGL widget. initializeGL() creates the renderer once there is a
 * context; mpv then signals new frames from its own threads, a queued call brings that to the GUI
 * thread, and paintGL() renders. The renderer must be freed while its context still exists, so
 * both the destructor and the context's end lead to releaseRenderer().
 */
#include "playback/VideoView.h"

#include "playback/MpvEngine.h"

#include <mpv/render_gl.h>

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace ambrelle {

namespace {

void* GetProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

VideoView::VideoView(MpvEngine& engine, QWidget* parent) : QOpenGLWidget(parent), engine_(engine) {}

VideoView::~VideoView()
{
    // The base class destroys the context after this object is gone; its
    // aboutToBeDestroyed must not reach a half-destroyed VideoView.
    if (QOpenGLContext* current = context())
        disconnect(current, nullptr, this, nullptr);
    releaseRenderer();
}

void VideoView::releaseRenderer()
{
    if (!renderer_)
        return;
    // mpv frees its OpenGL objects here, so the context must be current. The callback goes first,
    // so that mpv's threads stop calling into this view.
    makeCurrent();
    mpv_render_context_set_update_callback(renderer_, nullptr, nullptr);
    mpv_render_context_free(renderer_);
    renderer_ = nullptr;
    doneCurrent();
}

void VideoView::setVideoShown(bool shown)
{
    videoShown_ = shown;
    update();
}

void VideoView::initializeGL()
{
    // Qt may give the widget a new context, for instance on a change of window, and call this
    // again. The direct connection frees the old renderer before its context is gone.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VideoView::releaseRenderer,
            Qt::DirectConnection);
    renderer_ = engine_.createRenderContext(GetProcAddress, nullptr);
    if (renderer_) {
        // Called from mpv's threads: only ask the GUI thread to look.
        mpv_render_context_set_update_callback(
            renderer_,
            [](void* self) {
                auto* view = static_cast<VideoView*>(self);
                QMetaObject::invokeMethod(
                    view, [view] { view->onRenderUpdate(); }, Qt::QueuedConnection);
            },
            this);
    }
    emit renderingAvailable(renderer_ != nullptr);
}

void VideoView::onRenderUpdate()
{
    // mpv expects this call after each update callback; a repaint is asked for only when it
    // reports a frame.
    if (renderer_ && (mpv_render_context_update(renderer_) & MPV_RENDER_UPDATE_FRAME))
        update();
}

void VideoView::paintGL()
{
    // mpv wants device pixels: a width of 400 at a ratio of 1.5 gives 600.
    const qreal ratio = devicePixelRatioF();
    if (renderer_ && videoShown_) {
        mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()),
                           static_cast<int>(width() * ratio), static_cast<int>(height() * ratio),
                           0};
        // OpenGL counts rows from the bottom, so the picture is turned over.
        int flipY = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(renderer_, params);
        return;
    }
    const QColor background = palette().color(QPalette::Window);
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(background.redF(), background.greenF(), background.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace ambrelle
