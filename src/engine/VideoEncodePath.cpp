#include "engine/VideoEncodePath.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "support/Error.h"

namespace kavori {

std::string AvErrorText(int errnum) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (av_strerror(errnum, buf, sizeof buf) < 0) return "error " + std::to_string(errnum);
    return buf;
}

AVRational SnappedFrameRate(const AVCodec* codec, const TVideoEncoderSettings& s) {
    TFraction wanted{s.RateNum, s.RateDen};
    if (codec && codec->supported_framerates) {
        std::vector<TFraction> rates;
        for (const AVRational* r = codec->supported_framerates; r->num; ++r) rates.push_back({r->num, r->den});
        wanted = NearestSupportedRate(wanted, rates.data(), int(rates.size()));
    }
    return AVRational{wanted.Num, wanted.Den};
}

bool ConfigureMpeg2Encoder(AVCodecContext* c, const TVideoEncoderSettings& s, double frameAspect, int threads,
                           std::string* error) {
    const AVCodec* codec = c->codec;
    AVRational rate = SnappedFrameRate(codec, s);
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->width = s.Width;
    c->height = s.Height;
    c->framerate = rate;
    c->time_base = av_inv_q(rate);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    if (codec && codec->pix_fmts) {
        bool found = false;
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == c->pix_fmt) found = true;
        if (!found) c->pix_fmt = codec->pix_fmts[0];
    }
    TFraction sar = SampleAspectFor(frameAspect, s.Width, s.Height);
    c->sample_aspect_ratio = AVRational{sar.Num, sar.Den};
    c->gop_size = s.GopSize;
    c->max_b_frames = s.MaxBFrames;
    c->bit_rate = s.BitRate;
    c->bit_rate_tolerance = s.BitRateTolerance;
    c->rc_max_rate = s.RcMaxRate;
    c->rc_min_rate = s.RcMinRate;
    c->rc_buffer_size = s.RcBufferSize;
    if (s.RcBufferSize > 0) c->rc_initial_buffer_occupancy = s.RcBufferSize * 3 / 4;
    c->qmin = s.QMin;
    c->qmax = s.QMax;
    c->max_qdiff = s.MaxQDiff;
    c->qblur = float(s.QBlur);
    c->qcompress = float(s.QCompress);
    c->b_quant_factor = float(s.BQuantFactor);
    c->b_quant_offset = float(s.BQuantOffset);
    c->i_quant_factor = float(s.IQuantFactor);
    c->i_quant_offset = float(s.IQuantOffset);
    c->me_cmp = FF_CMP_SAD;
    c->me_sub_cmp = FF_CMP_SAD;
    c->mb_cmp = FF_CMP_SAD;
    c->ildct_cmp = s.IldctCmp;
    c->intra_dc_precision = s.IntraDcPrecision - 8; // 0 means 8 bits
    c->strict_std_compliance = s.StrictCompliance;
    c->flags = 0;
    c->thread_count = threads < 1 ? 1 : threads;
    c->thread_type = FF_THREAD_SLICE;

    struct Opt {
        const char* name;
        std::string value;
    };
    const Opt opts[] = {
        {"b_strategy", std::to_string(s.BFrameStrategy)},
        {"rc_eq", s.RcEquation},
        {"rc_init_cplx", std::to_string(s.RcInitialComplexity)},
        {"rc_buf_aggressivity", std::to_string(s.RcBufferAggressivity)},
        {"lmin", std::to_string(s.LMin)},
        {"lmax", std::to_string(s.LMax)},
        {"mbd", std::to_string(s.MbDecision)},
        {"motion_est", "epzs"},
        {"ibias", std::to_string(s.IntraQuantBias)},
        {"pbias", std::to_string(s.InterQuantBias)},
    };
    if (c->priv_data) {
        for (const auto& o : opts) {
            int r = av_opt_set(c->priv_data, o.name, o.value.c_str(), 0);
            if (r < 0 && r != AVERROR_OPTION_NOT_FOUND) {
                if (error) *error = std::string(o.name) + ": " + AvErrorText(r);
                return false;
            }
        }
    }
    return true;
}

TVideoEncodePath::~TVideoEncodePath() { Close(); }

AVRational TVideoEncodePath::TimeBase() const { return enc_ ? enc_->time_base : AVRational{1, 25}; }

int TVideoEncodePath::Open(const TVideoPathSetup& setup) {
    Close();
    setup_ = setup;
    Preview = setup.Preview;
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.Encoder.CodecName.c_str());
    if (!codec) return 1;
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_) throw KavoriError("Out of memory");
    std::string err;
    if (!ConfigureMpeg2Encoder(enc_.get(), setup.Encoder, setup.FrameAspect, setup.Threads, &err)) {
        enc_.reset();
        return 2;
    }
    if (avcodec_open2(enc_.get(), codec, nullptr) < 0) {
        enc_.reset();
        return 2;
    }
    encFormat_ = enc_->pix_fmt;
    path_ = ChooseScalePath(setup.InWidth, setup.InHeight, enc_->width, enc_->height, setup.Bars);
    packet_.reset(av_packet_alloc());
    send_.reset(av_frame_alloc());
    work_.reset(av_frame_alloc());
    if (!packet_ || !send_ || !work_) throw KavoriError("Out of memory");
    work_->format = encFormat_;
    work_->width = enc_->width;
    work_->height = enc_->height;
    if (av_frame_get_buffer(work_.get(), 0) < 0) throw KavoriError("Out of memory");
    PaintBars(work_.get());
    return 0;
}

void TVideoEncodePath::Close() {
    enc_.reset();
    work_.reset();
    send_.reset();
    held_.reset();
    rateConverter_ = TFrameRateConverter();
    clockStarted_ = false;
    packet_.reset();
    if (sws_) sws_freeContext(sws_);
    if (previewSws_) sws_freeContext(previewSws_);
    sws_ = previewSws_ = nullptr;
    preview_.clear();
}

void TVideoEncodePath::PaintBars(AVFrame* f) {
    // Black: Y 16, Cb 128, Cr 128, chroma planes at half size.
    const int w = f->width, h = f->height;
    for (int y = 0; y < h; ++y) std::memset(f->data[0] + ptrdiff_t(y) * f->linesize[0], 16, size_t(w));
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < (h + 1) / 2; ++y)
            std::memset(f->data[p] + ptrdiff_t(y) * f->linesize[p], 128, size_t((w + 1) / 2));
}

const AVFrame* TVideoEncodePath::Prepare(const AVFrame* picture) {
    const bool sameFormat = picture->format == encFormat_;
    const bool sameSize = picture->width == enc_->width && picture->height == enc_->height;
    // A picture whose size differs from the one the path was chosen for is
    // scaled like any other.
    TScalePath path = path_;
    if (!sameSize && (path == TScalePath::sp_unchanged || path == TScalePath::sp_unchanged_nobars))
        path = TScalePath::sp_scale;
    if (path == TScalePath::sp_pad && (picture->width + setup_.Bars.Left + setup_.Bars.Right != enc_->width ||
                                       picture->height + setup_.Bars.Top + setup_.Bars.Bottom != enc_->height))
        path = TScalePath::sp_scale;
    if ((path == TScalePath::sp_unchanged || path == TScalePath::sp_unchanged_nobars) && sameFormat) return picture;

    // The encoder may still hold the previous work picture (B-frame delay):
    // writing into a shared buffer copies it first, bars included.
    if (av_frame_make_writable(work_.get()) < 0) throw KavoriError("Out of memory");

    TBars bars = (path == TScalePath::sp_pad || path == TScalePath::sp_scale) ? setup_.Bars : TBars{};
    const int dw = enc_->width - bars.Left - bars.Right;
    const int dh = enc_->height - bars.Top - bars.Bottom;
    // Bicubic resampling; swscale takes its unscaled paths when only the format differs.
    const int flags = SWS_BICUBIC;
    sws_ = sws_getCachedContext(sws_, picture->width, picture->height, AVPixelFormat(picture->format), dw, dh,
                                encFormat_, flags, nullptr, nullptr, nullptr);
    if (!sws_) {
        if (OnLog) OnLog(EVT_WARNING, "Pixel format conversion not handled", {});
        return nullptr;
    }
    uint8_t* dst[4] = {nullptr, nullptr, nullptr, nullptr};
    int dstStride[4] = {work_->linesize[0], work_->linesize[1], work_->linesize[2], 0};
    dst[0] = work_->data[0] + ptrdiff_t(bars.Top) * work_->linesize[0] + bars.Left;
    dst[1] = work_->data[1] + ptrdiff_t(bars.Top / 2) * work_->linesize[1] + bars.Left / 2;
    dst[2] = work_->data[2] + ptrdiff_t(bars.Top / 2) * work_->linesize[2] + bars.Left / 2;
    int r = sws_scale(sws_, picture->data, picture->linesize, 0, picture->height, dst, dstStride);
    if (r <= 0) {
        if (OnLog) OnLog(EVT_WARNING, "Pixel format conversion not handled", {});
        return nullptr;
    }
    return work_.get();
}

void TVideoEncodePath::MakePreview(const AVFrame* f) {
    const int w = enc_->width, h = enc_->height;
    previewSws_ = sws_getCachedContext(previewSws_, f->width, f->height, AVPixelFormat(f->format), w, h,
                                       AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!previewSws_) return;
    preview_.resize(size_t(w) * size_t(h) * 4);
    uint8_t* dst[4] = {preview_.data(), nullptr, nullptr, nullptr};
    int stride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(previewSws_, f->data, f->linesize, 0, f->height, dst, stride) > 0 && OnPreviewFrame)
        OnPreviewFrame(preview_.data(), SyncOutCounter);
}

int TVideoEncodePath::SendAndReceive(AVFrame* frame) {
    int lastSize = 0;
    int r = avcodec_send_frame(enc_.get(), frame);
    if (r < 0 && r != AVERROR_EOF) return 0;
    for (;;) {
        r = avcodec_receive_packet(enc_.get(), packet_.get());
        if (r < 0) break;
        size_t sdSize = 0;
        const uint8_t* sd = av_packet_get_side_data(packet_.get(), AV_PKT_DATA_QUALITY_STATS, &sdSize);
        if (sd && sdSize >= 4) QualitySum += int(uint32_t(sd[0]) | uint32_t(sd[1]) << 8 | uint32_t(sd[2]) << 16 |
                                                 uint32_t(sd[3]) << 24);
        lastSize = packet_->size;
        VideoBytes += packet_->size;
        if (OnPacket) OnPacket(packet_.get());
        av_packet_unref(packet_.get());
    }
    return lastSize;
}

int TVideoEncodePath::Encode(const AVFrame* picture, double syncTime) {
    if (!enc_) return 0;
    ++Pictures;
    if (!clockStarted_) {
        // The first picture since Open: the output clock starts.
        clockStarted_ = true;
        rateConverter_ = TFrameRateConverter(av_q2d(enc_->framerate));
        keySlots_ = KeyPictureSlots(KeyTimes, rateConverter_.Rate());
        nextKey_ = 0;
        if (!held_) held_.reset(av_frame_alloc());
        if (!held_) throw KavoriError("Out of memory");
    }
    // The previous picture's share of output slots is known now that this
    // picture's time is.
    int lastSize = 0;
    const int64_t copies = rateConverter_.Push(syncTime);
    if (copies >= 0) lastSize = EncodeHeld(copies);
    av_frame_unref(held_.get());
    if (av_frame_ref(held_.get(), picture) < 0) throw KavoriError("Out of memory");
    return lastSize;
}

int TVideoEncodePath::EncodeHeld(int64_t copies) {
    if (copies == 0) {
        ++Dropped;
        return 0;
    }
    const AVFrame* picture = held_.get();
    const AVFrame* f = Prepare(picture);
    if (!f) {
        ++Dropped; // Prepare has said why
        return 0;
    }
    Duplicated += copies - 1;
    if (Preview && OnPreviewFrame) MakePreview(f);
    if (OnPicture) OnPicture();

    int lastSize = 0;
    for (int64_t i = 0; i < copies; ++i) {
        if (av_frame_ref(send_.get(), f) < 0) throw KavoriError("Out of memory");
        send_->pts = SyncOutCounter;
        send_->pict_type = KeyPictureType();
        send_->quality = 0;
        send_->interlaced_frame = picture->interlaced_frame;
        send_->top_field_first = picture->top_field_first;
        send_->sample_aspect_ratio = enc_->sample_aspect_ratio;
        int n = SendAndReceive(send_.get());
        if (n > 0) lastSize = n;
        av_frame_unref(send_.get());
        ++SyncOutCounter;
        ++FrameNumber;
    }
    return lastSize;
}

// A group of pictures begins exactly at a key slot: an I picture there, and
// a P picture just before it so that no B picture of the previous group is
// coded after the I picture (the new group then needs nothing before it).
AVPictureType TVideoEncodePath::KeyPictureType() {
    while (nextKey_ < keySlots_.size() && keySlots_[nextKey_] < SyncOutCounter) ++nextKey_;
    if (nextKey_ == keySlots_.size()) return AV_PICTURE_TYPE_NONE;
    if (keySlots_[nextKey_] == SyncOutCounter) return AV_PICTURE_TYPE_I;
    if (keySlots_[nextKey_] == SyncOutCounter + 1) return AV_PICTURE_TYPE_P;
    return AV_PICTURE_TYPE_NONE;
}

void TVideoEncodePath::Flush() {
    if (!enc_) return;
    const int64_t copies = rateConverter_.Finish();
    if (copies >= 0) EncodeHeld(copies);
    if (held_) av_frame_unref(held_.get());
    SendAndReceive(nullptr);
}

} // namespace kavori
