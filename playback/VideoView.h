#pragma once

#include <QOpenGLWidget>

struct mpv_render_context;

namespace ambrelle {

class MpvEngine;

// The player's display area. With OpenGL it draws the stream's picture through
// mpv's render API; without a picture, or without OpenGL, it is a plain panel
// for the texts laid over it.
class VideoView : public QOpenGLWidget
{
    Q_OBJECT

public:
    VideoView(MpvEngine& engine, QWidget* parent = nullptr);
    ~VideoView() override;

    void setVideoShown(bool shown);

signals:
    // Sent once the view knows whether it can draw pictures.
    void renderingAvailable(bool available);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseRenderer();
    void onRenderUpdate();

    MpvEngine& engine_;
    mpv_render_context* renderer_ = nullptr;
    bool videoShown_ = false;
};

} // namespace ambrelle
