// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QOpenGLWidget>

namespace ambrelle {

class MediaEngine;

// The stream's picture, drawn by the engine into this widget's OpenGL context.
// It is made only for a stream that brings a picture, and it hands its render
// context back to the engine, with its own context current, before it goes.
class VideoView : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit VideoView(MediaEngine& engine, QWidget* parent = nullptr);
    ~VideoView() override;

    void setVideoShown(bool shown);
    // Gives the engine's render context back now, so that a view that comes
    // next can take it, and is hidden at once: this one draws nothing more,
    // and what it last drew must not stay on the screen until it is deleted.
    void releaseRenderer();

signals:
    // Sent once the view knows whether it can draw pictures.
    void renderingAvailable(bool available);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    // With this view's OpenGL context current: its context is going, or the view.
    void giveBackRenderContext();
    void onRenderUpdate();

    MediaEngine& engine_;
    bool rendering_ = false;
    bool videoShown_ = false;
};

} // namespace ambrelle
