/*
 * Turns decoded sound frames into encoder packets. Push resamples each frame to the encoder's
 * format and layout and lines it up with its position: it pads gaps with silence, drops samples
 * that run ahead, and absorbs large jumps. Queue then writes the samples into a FIFO, and
 * EncodeQueued cuts encoder-sized frames from it. Open must come first, since Push and PushSilence
 * do nothing without an encoder. At the end, Flush drains the resampler, the FIFO's partial frame
 * and the encoder. nextPos_ counts samples handed in, encodedPos_ is the date stamped on the next
 * frame, and OnPacket receives the packets.
 */
#include "engine/AudioEncodePath.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "support/Error.h"
#include "support/LogEvent.h"

namespace kavori {

// Fills m as a 6-row by inChannels-column matrix, where the row is the output channel, in the
// stride layout swr_set_matrix reads, so m needs room for 6 * inChannels values. Returns false,
// leaving m untouched, for counts outside 2..4. For stereo, the FC row gets 0.5 and 0.5, making
// the centre the mean of L and R, while BL, BR and LFE stay silent.
bool WideningMatrix(int inChannels, double* m) {
    // Output order of FFmpeg's 5.1 layout: FL FR FC LFE BL BR.
    enum { FL, FR, FC, LFE, BL, BR };
    if (inChannels < 2 || inChannels > 4) return false;
    // Zeroed first because only the used weights are set below.
    std::fill(m, m + 6 * inChannels, 0.0);
    auto at = [&](int out, int in) -> double& { return m[out * inChannels + in]; };
    if (inChannels == 2) { // L, R -> L, (L + R) / 2, R
        at(FL, 0) = 1;
        at(FR, 1) = 1;
        at(FC, 0) = 0.5;
        at(FC, 1) = 0.5;
    } else { // a, b, c (, d) -> left a, centre b, right c (, LFE d)
        at(FL, 0) = 1;
        at(FC, 1) = 1;
        at(FR, 2) = 1;
        if (inChannels == 4) at(LFE, 3) = 1;
    }
    return true;
}

TAudioEncodePath::~TAudioEncodePath() { Close(); }

// Runs from the destructor and at the start of Open, so Open can be repeated. Setting the
// remembered input to rate 0 and format -1 makes the next SetupResampler build a fresh converter.
void TAudioEncodePath::Close() {
    enc_.reset();
    swr_.reset();
    fifo_.reset();
    frame_.reset();
    packet_.reset();
    av_channel_layout_uninit(&swrInLayout_);
    if (convBuf_) {
        av_freep(&convBuf_[0]);
        av_freep(&convBuf_);
    }
    convCapacity_ = 0;
    swrInRate_ = 0;
    swrInFormat_ = -1;
}

// Counters restart with each open. The encoder takes the first sample format the codec lists, or
// FLTP when it lists none. A missing or unopenable codec returns a failed status, while failed
// allocations throw.
TStatus TAudioEncodePath::Open(const TAudioPathSetup& setup) {
    Close();
    setup_ = setup;
    RemixedFrames = FrameNumber = AudioBytes = DroppedSamples = InsertedSamples = 0;
    changeReported_ = started_ = widening_ = false;
    nextPos_ = encodedPos_ = 0;
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.CodecName.c_str());
    if (!codec) return ff::EncoderNotFound(setup.OutputStream);
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_) throw KavoriError("Out of memory");
    enc_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    if (codec->sample_fmts) enc_->sample_fmt = codec->sample_fmts[0];
    enc_->sample_rate = setup.OutSampleRate;
    av_channel_layout_default(&enc_->ch_layout, setup.OutChannels);
    enc_->bit_rate = setup.BitRate;
    enc_->strict_std_compliance = 1;
    enc_->thread_count = 1;
    enc_->time_base = AVRational{1, setup.OutSampleRate};
    if (TStatus opened = ff::OpenCodec(enc_.get(), codec); !opened) {
        enc_.reset();
        return ff::EncoderOpenFailed(setup.OutputStream, opened.Cause());
    }
    // The FIFO starts at 8192 samples; av_audio_fifo_write grows it as needed.
    fifo_.reset(av_audio_fifo_alloc(enc_->sample_fmt, enc_->ch_layout.nb_channels, 8192));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!fifo_ || !frame_ || !packet_) throw KavoriError("Out of memory");
    return {};
}

// Keeps the current converter while the input rate, format, layout and widening choice all match.
// Otherwise it builds a new one. An unspecified or empty layout is treated as the default layout
// for its channel count, with at least 1 channel. Widening applies when both the declared and the
// encoder layout have 6 channels and the input has 2..4; it replaces swr's default remix with
// WideningMatrix.
bool TAudioEncodePath::SetupResampler(const AVFrame* f) {
    AVChannelLayout inLayout{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(1, f->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inLayout, &f->ch_layout);
    const bool widen = setup_.DeclaredChannels == 6 && enc_->ch_layout.nb_channels == 6 &&
                       inLayout.nb_channels >= 2 && inLayout.nb_channels <= 4;
    if (swr_ && swrInRate_ == f->sample_rate && swrInFormat_ == f->format && widen == widening_ &&
        av_channel_layout_compare(&inLayout, &swrInLayout_) == 0) {
        av_channel_layout_uninit(&inLayout);
        return true;
    }
    // Flush what the previous converter still holds into the queue.
    if (swr_) {
        int pending = swr_get_out_samples(swr_.get(), 0);
        if (pending > 0) {
            uint8_t** out = nullptr;
            if (av_samples_alloc_array_and_samples(&out, nullptr, enc_->ch_layout.nb_channels, pending,
                                                   enc_->sample_fmt, 0) >= 0) {
                int n = swr_convert(swr_.get(), out, pending, nullptr, 0);
                if (n > 0) Queue(out, n);
                av_freep(&out[0]);
                av_freep(&out);
            }
        }
    }
    swr_.reset();
    SwrContext* s = nullptr;
    if (swr_alloc_set_opts2(&s, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate, &inLayout,
                            AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0) {
        av_channel_layout_uninit(&inLayout);
        return false;
    }
    swr_.reset(s);
    if (widen) {
        double m[6 * 4];
        WideningMatrix(inLayout.nb_channels, m);
        swr_set_matrix(s, m, inLayout.nb_channels);
    }
    if (swr_init(s) < 0) {
        swr_.reset();
        av_channel_layout_uninit(&inLayout);
        return false;
    }
    // swrInLayout_ takes over inLayout, so only the old layout is released here.
    av_channel_layout_uninit(&swrInLayout_);
    swrInLayout_ = inLayout;
    swrInRate_ = f->sample_rate;
    swrInFormat_ = f->format;
    widening_ = widen;
    return true;
}

// Example: initial_padding 256, nextPos_ 0, 1536 samples in. skip becomes 256, nextPos_ becomes
// 1536, and 1280 samples reach the FIFO. nextPos_ advances by the full count even when everything
// is skipped.
void TAudioEncodePath::Queue(uint8_t** planes, int samples) {
    if (samples <= 0) return;
    // The encoder dates its packets the encoder delay (256 samples for AC-3)
    // before their first sample; samples that would end up in a packet dated
    // before the title's first picture are left out.
    const int64_t first = enc_->initial_padding;
    int skip = 0;
    if (nextPos_ < first) skip = int(std::min<int64_t>(first - nextPos_, samples));
    DroppedSamples += skip;
    nextPos_ += samples;
    if (skip >= samples) return;
    const int channels = enc_->ch_layout.nb_channels;
    const int bytesPerSample = av_get_bytes_per_sample(enc_->sample_fmt);
    const bool planar = av_sample_fmt_is_planar(enc_->sample_fmt);
    void* data[8] = {};
    // Planar formats need one pointer per channel advanced by skip samples; packed formats need
    // one pointer advanced by skip * channels. data holds at most 8 channels.
    for (int c = 0; c < (planar ? channels : 1); ++c)
        data[c] = planes[c] + ptrdiff_t(skip) * bytesPerSample * (planar ? 1 : channels);
    // When the FIFO is empty, the next frame is dated at the first kept sample. This date only
    // ever moves forward.
    if (av_audio_fifo_size(fifo_.get()) == 0 && encodedPos_ < nextPos_ - samples + skip)
        encodedPos_ = nextPos_ - samples + skip;
    if (av_audio_fifo_write(fifo_.get(), data, samples - skip) < samples - skip) throw KavoriError("Out of memory");
    EncodeQueued(false);
}

// Silence is written in chunks of at most 4096 samples. It passes through Queue, so it also
// advances nextPos_ and is subject to the padding skip.
void TAudioEncodePath::QueueSilence(int64_t samples) {
    if (samples <= 0) return;
    InsertedSamples += samples;
    const int channels = enc_->ch_layout.nb_channels;
    while (samples > 0) {
        int n = int(std::min<int64_t>(samples, 4096));
        uint8_t** buf = nullptr;
        if (av_samples_alloc_array_and_samples(&buf, nullptr, channels, n, enc_->sample_fmt, 0) < 0)
            throw KavoriError("Out of memory");
        av_samples_set_silence(buf, 0, n, channels, enc_->sample_fmt);
        Queue(buf, n);
        av_freep(&buf[0]);
        av_freep(&buf);
        samples -= n;
    }
}

void TAudioEncodePath::Push(const AVFrame* decoded, int64_t position) {
    if (!enc_ || !decoded || decoded->nb_samples <= 0) return;
    const int now = decoded->ch_layout.nb_channels;
    // Each frame whose channel count differs from the declared one is counted. The callback fires
    // only once per Open.
    if (now != setup_.DeclaredChannels) {
        ++RemixedFrames;
        if (!changeReported_) {
            changeReported_ = true;
            if (OnChannelChange) OnChannelChange(setup_.DeclaredChannels, now);
        }
    }
    if (!SetupResampler(decoded))
        throw KavoriError(FormatOrRaw("Cannot resample input audio %d channels, %d kb/s to output audio %d channels, %d kb/s",
                                      Args(now, decoded->sample_rate, enc_->ch_layout.nb_channels, enc_->sample_rate)));

    int64_t drop = 0;
    // The first frame anchors the timeline. Its position becomes nextPos_, and its first encoded
    // date is no earlier than the encoder padding.
    if (!started_) {
        started_ = true;
        nextPos_ = position;
        encodedPos_ = std::max<int64_t>(position, enc_->initial_padding);
    } else if (position != INT64_MIN) {
        // A drift beyond kAudioJumpSamples in either direction is treated as a jump. It is folded
        // into jumpShift_, so later frames are measured against the shifted timeline and nothing
        // is inserted or dropped. Example: a frame dated 2000 samples past nextPos_, with
        // kAudioResyncSamples below 2000 and kAudioJumpSamples above it, first gets 2000 samples
        // of silence.
        int64_t drift = position + jumpShift_ - nextPos_;
        if (drift > kAudioJumpSamples || drift < -kAudioJumpSamples) {
            jumpShift_ -= drift;
            drift = 0;
            ++BridgedJumps;
        }
        if (drift > kAudioResyncSamples) QueueSilence(drift);
        else if (drift < -kAudioResyncSamples) drop = -drift;
    }

    const int channels = enc_->ch_layout.nb_channels;
    int capacity = swr_get_out_samples(swr_.get(), decoded->nb_samples);
    // The conversion buffer grows to swr's upper bound for this frame and never shrinks.
    if (capacity > convCapacity_) {
        if (convBuf_) {
            av_freep(&convBuf_[0]);
            av_freep(&convBuf_);
        }
        if (av_samples_alloc_array_and_samples(&convBuf_, nullptr, channels, capacity, enc_->sample_fmt, 0) < 0)
            throw KavoriError("Out of memory");
        convCapacity_ = capacity;
    }
    int n = swr_convert(swr_.get(), convBuf_, convCapacity_, const_cast<const uint8_t**>(decoded->extended_data),
                        decoded->nb_samples);
    if (n <= 0) return;
    // The drop covers only this frame's output. Any remainder is not carried to the next frame,
    // whose drift is measured anew.
    if (drop > 0) {
        // Ahead of the timestamps: leave out samples until they line up again.
        int d = int(std::min<int64_t>(drop, n));
        DroppedSamples += d;
        if (d >= n) return;
        const int bps = av_get_bytes_per_sample(enc_->sample_fmt);
        uint8_t* shifted[8] = {};
        for (int c = 0; c < channels && c < 8; ++c) shifted[c] = convBuf_[c] + ptrdiff_t(d) * bps;
        Queue(shifted, n - d);
        return;
    }
    Queue(convBuf_, n);
}

void TAudioEncodePath::PushSilence(int64_t samples) {
    if (!enc_) return;
    // Capped at kAudioJumpSamples. It is ignored before the first frame, because nextPos_ has no
    // anchor yet.
    if (!started_) return; // nothing to line up with yet
    QueueSilence(std::min(samples, kAudioJumpSamples));
}

void TAudioEncodePath::EncodeQueued(bool final) {
    // Falls back to 1536 samples when the encoder reports no frame size. Without final, a partial
    // frame stays queued. With final, the last partial frame is padded with silence.
    const int frameSize = enc_->frame_size > 0 ? enc_->frame_size : 1536;
    const int channels = enc_->ch_layout.nb_channels;
    for (;;) {
        int avail = av_audio_fifo_size(fifo_.get());
        if (avail <= 0 || (avail < frameSize && !final)) break;
        av_frame_unref(frame_.get());
        frame_->nb_samples = frameSize;
        frame_->format = enc_->sample_fmt;
        frame_->sample_rate = enc_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout);
        if (av_frame_get_buffer(frame_.get(), 0) < 0) throw KavoriError("Out of memory");
        int n = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->extended_data), frameSize);
        if (n < frameSize) av_samples_set_silence(frame_->extended_data, n, frameSize - n, channels, enc_->sample_fmt);
        // Each frame is dated encodedPos_, which then advances by a whole frame. FrameNumber
        // counts frames even when sending fails.
        frame_->pts = encodedPos_;
        encodedPos_ += frameSize;
        if (avcodec_send_frame(enc_.get(), frame_.get()) >= 0) Receive();
        ++FrameNumber;
    }
}

void TAudioEncodePath::Receive() {
    while (avcodec_receive_packet(enc_.get(), packet_.get()) >= 0) {
        // AudioBytes includes held-back packets whose pts is negative.
        AudioBytes += packet_->size;
        // Packets before the title's first picture are not written.
        if (packet_->pts == AV_NOPTS_VALUE || packet_->pts >= 0) {
            if (OnPacket) OnPacket(packet_.get());
        }
        av_packet_unref(packet_.get());
    }
}

// The order matters: resampler leftovers go into the FIFO, the FIFO's tail is encoded, and then a
// null frame drains the encoder. The resampler's leftovers are taken only when they fit convBuf_.
void TAudioEncodePath::Flush() {
    if (!enc_) return;
    if (swr_) {
        int pending = swr_get_out_samples(swr_.get(), 0);
        if (pending > 0 && pending <= convCapacity_) {
            int n = swr_convert(swr_.get(), convBuf_, convCapacity_, nullptr, 0);
            if (n > 0) Queue(convBuf_, n);
        }
    }
    EncodeQueued(true);
    if (avcodec_send_frame(enc_.get(), nullptr) >= 0) Receive();
}

} // namespace kavori
