// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvOptions.h"

namespace ambrelle {

std::vector<MpvOption> MpvOptions(const AudioOutput& output, const NetworkTrust& trust,
                                  StreamBuffer buffer)
{
    std::vector<MpvOption> options{
        // Nothing of the user's mpv set-up applies, and no external program runs.
        {"config", "no", true},
        {"load-scripts", "no", true},
        {"ytdl", "no", true},
        {"input-default-bindings", "no", true},
        {"input-vo-keyboard", "no", true},
        {"terminal", "no", true},
        // A playlist fetched over the network must not reach local files.
        {"load-unsafe-playlists", "no", true},
        // mpv believes any https server unless told otherwise. Without a CA file
        // of its own, ffmpeg's TLS layer (GnuTLS on Debian) reads the system's
        // store, /etc/ssl/certs/ca-certificates.crt.
        {"tls-verify", "yes", true},
        {"idle", "yes", true},
        // Pictures only ever go to the player's own view, never a window of mpv's.
        {"vo", "libmpv", true},
        {"osc", "no", false},
        {"load-stats-overlay", "no", false},
        {"load-osd-console", "no", false},
        {"load-auto-profiles", "no", false},
        {"audio-display", "no", false},
        {"vid", "no", false},
        {"hwdec", "no", false},
        {"osd-level", "0", false},
        // A connection that fails to open is tried again here. One that breaks
        // or goes silent ends the stream, and the player session reopens it:
        // ffmpeg's own reconnection opens the new connection while it still
        // holds the old one, two listeners at the server.
        {"stream-lavf-o", "reconnect_on_network_error=1,reconnect_delay_max=2", false},
        {"network-timeout", "10", false},
        // Without its caps, memory grows with what a server sends. Nothing is
        // lent from behind to ahead. The seekable cache stays on mpv's choice:
        // turned off, it loses ICY titles.
        {"cache-secs", std::to_string(buffer.aheadSeconds), true},
        {"demuxer-readahead-secs", std::to_string(buffer.aheadSeconds), false},
        {"demuxer-max-bytes", std::to_string(buffer.aheadBytes), true},
        {"demuxer-max-back-bytes", std::to_string(buffer.behindBytes), true},
        {"demuxer-donate-buffer", "no", false},
    };
    if (!trust.caFile.isEmpty())
        options.push_back({"tls-ca-file", trust.caFile.toStdString(), true});
    switch (output.kind) {
    case AudioOutput::Kind::System:
        // PulseAudio's buffer, chosen by the peer benchmark (bench/peer): mpv's
        // 100 ms wake it some 200 times a second. Pause and Stop act on the
        // server's stream at once, and so does the volume (see MpvEngine).
        // Together with mpv's own buffer it holds less than the half second a
        // server sends ahead on connecting, so what arrives waits undecoded
        // until the output asks, rather than waking the decoder for every
        // packet off the network.
        options.push_back({"pulse-buffer", "400", false});
        options.push_back({"audio-buffer", "0.02", false});
        break;
    case AudioOutput::Kind::PcmFile:
        options.insert(options.end(),
                       {{"ao", "pcm", true},
                        {"ao-pcm-file", output.pcmFile.toStdString(), true},
                        {"ao-pcm-waveheader", "no", true},
                        {"audio-format", "s16", true},
                        {"audio-channels", "mono", true},
                        {"audio-samplerate", std::to_string(AudioOutput::PcmSampleRate), true}});
        break;
    case AudioOutput::Kind::Discard:
        options.push_back({"ao", "null", true});
        break;
    }
    return options;
}

} // namespace ambrelle
