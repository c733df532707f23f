// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/engine/MediaEngine.h"

#include <functional>
#include <memory>

struct mpv_handle;
struct mpv_render_context;

namespace ambrelle {

// mpv's render context: the stream's picture, drawn into the OpenGL context of
// the view that asked for it (VideoView). It lives while that context does:
// made, asked and drawn, and let go, each with the view's context current. It
// must go before the mpv handle it was made from.
class MpvPicture
{
public:
    // Null when mpv cannot draw in the current context. frameWaiting is called
    // from mpv's threads whenever a frame may wait, and must only post.
    static std::unique_ptr<MpvPicture> create(mpv_handle* handle,
                                              MediaEngine::GetProcAddress getProcAddress,
                                              std::function<void()> frameWaiting) noexcept;
    ~MpvPicture();
    MpvPicture(const MpvPicture&) = delete;
    MpvPicture& operator=(const MpvPicture&) = delete;

    // Whether a new frame waits since frameWaiting was last called.
    bool takeUpdate() noexcept;
    void draw(int framebuffer, int width, int height) noexcept;

private:
    explicit MpvPicture(std::function<void()> frameWaiting);

    std::function<void()> frameWaiting_;
    mpv_render_context* context_ = nullptr;
};

} // namespace ambrelle
