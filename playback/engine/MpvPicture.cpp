// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvPicture.h"

#include <mpv/render_gl.h>

#include <array>

namespace ambrelle {

MpvPicture::MpvPicture(std::function<void()> frameWaiting) : frameWaiting_(std::move(frameWaiting))
{
}

std::unique_ptr<MpvPicture> MpvPicture::create(mpv_handle* handle,
                                               MediaEngine::GetProcAddress getProcAddress,
                                               std::function<void()> frameWaiting) noexcept
{
    std::unique_ptr<MpvPicture> picture(new MpvPicture(std::move(frameWaiting)));
    // As mpv's own Qt example: no advanced control, so that mpv never makes its
    // decoder wait for this thread, which also makes blocking calls.
    mpv_opengl_init_params gl{getProcAddress, nullptr};
    std::array<mpv_render_param, 3> params{{
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    }};
    if (mpv_render_context_create(&picture->context_, handle, params.data()) < 0)
        return nullptr;
    // Called from mpv's threads: the callback only posts.
    mpv_render_context_set_update_callback(
        picture->context_, [](void* self) { static_cast<MpvPicture*>(self)->frameWaiting_(); },
        picture.get());
    return picture;
}

MpvPicture::~MpvPicture()
{
    if (!context_)
        return;
    mpv_render_context_set_update_callback(context_, nullptr, nullptr);
    mpv_render_context_free(context_);
}

bool MpvPicture::takeUpdate() noexcept
{
    return mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME;
}

void MpvPicture::draw(int framebuffer, int width, int height) noexcept
{
    mpv_opengl_fbo fbo{framebuffer, width, height, 0};
    int flipY = 1;
    std::array<mpv_render_param, 3> params{{
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    }};
    mpv_render_context_render(context_, params.data());
}

} // namespace ambrelle
