#include "engine/VideoEncodePath.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/Pulldown.h"
#include "dvd/mux/TimeCode.h"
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

// Bits in the decoder buffer when the first picture is decoded, as the rate
// control assumes them: what the multiplexer brings in before then. FFmpeg's
// rate control lets one picture take at most a third of the bits it counts in
// the buffer and raises the step of every picture while the buffer is less
// than half full, so a low start starves the first I picture (on film grain
// 600,000 bits left it 1.4 dB below the same picture coded from a buffer
// three quarters full). (A smaller buffer starts three quarters full.)
constexpr int64_t kInitialVbvOccupancy = TDvdMuxer::kStartVideoBits;

TStatus ConfigureMpeg2Encoder(AVCodecContext* c, const TVideoEncoderSettings& s, double frameAspect, int threads) {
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
    // No rate-control minimum: with one set, FFmpeg's one-pass rate control
    // keeps the decoder buffer half full instead of holding the average, and
    // the stream comes out far above the rate asked for.
    c->rc_min_rate = 0;
    c->rc_buffer_size = s.RcBufferSize;
    if (s.RcBufferSize > 0)
        c->rc_initial_buffer_occupancy =
            s.RcInitialOccupancy > 0 ? int(std::min<int64_t>(s.RcInitialOccupancy, s.RcBufferSize))
                                     : int(std::min<int64_t>(kInitialVbvOccupancy, s.RcBufferSize * 3 / 4));
    c->qmin = s.QMin;
    c->qmax = s.NonLinearQuant ? std::min(s.QMax, s.NonLinearQMax) : s.QMax;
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
    // B macroblocks take the forward and backward vectors each found on its
    // own: refining the pair together costs a third of the encoder's time for
    // about a hundredth of a decibel.
    av_opt_set_int(c, "bidir_refine", 0, 0);
    // The motion search is not seeded with the previous picture's vectors
    // (last_pred): with slice threads a slice reads them from the rows below
    // its own, which the next slice may already have overwritten, and the
    // same pictures would code differently from one run to the next.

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
        {"lmax", std::to_string(s.NonLinearQuant ? std::max(s.LMax, s.NonLinearLMax) : s.LMax)},
        {"non_linear_quant", s.NonLinearQuant ? "1" : "0"},
        // No scene-change I pictures: groups of pictures keep their DVD
        // length and start only where the stream asks for one. A P picture at
        // a cut codes its blocks intra anyway, and noise no longer turns every
        // P picture into a costly I picture.
        {"sc_threshold", "1000000000"},
        {"mbd", std::to_string(s.MbDecision)},
        {"motion_est", "epzs"},
        {"ibias", std::to_string(s.IntraQuantBias)},
        {"pbias", std::to_string(s.InterQuantBias)},
    };
    // Some of these belong to the encoder (rc_eq, lmin, ...), others to every
    // codec context (mbd): both are searched. FFmpeg 5.1's MPEG-2
    // encoder offers neither ibias nor pbias; they are skipped.
    for (const auto& o : opts) {
        int r = av_opt_set(c, o.name, o.value.c_str(), AV_OPT_SEARCH_CHILDREN);
        if (r < 0 && r != AVERROR_OPTION_NOT_FOUND) return TStatus::Failed(std::string(o.name) + ": " + AvErrorText(r));
    }
    return {};
}

TVideoEncodePath::~TVideoEncodePath() { Close(); }

AVRational TVideoEncodePath::TimeBase() const { return enc_ ? enc_->time_base : AVRational{1, 25}; }

TStatus TVideoEncodePath::Open(const TVideoPathSetup& setup) {
    Close();
    setup_ = setup;
    Preview = setup.Preview;
    codec_ = avcodec_find_encoder_by_name(setup.Encoder.CodecName.c_str());
    if (!codec_) return ff::EncoderNotFound(setup.OutputStream);
    // The linear scale; the first picture may still choose the other (Encode).
    if (TStatus opened = OpenEncoder(TQuantiserRange::qr_linear, 0); !opened)
        return ff::EncoderOpenFailed(setup.OutputStream, opened.Cause());
    encFormat_ = enc_->pix_fmt;
    path_ = ChooseScalePath(setup.InWidth, setup.InHeight, enc_->width, enc_->height, setup.Bars);
    packet_.reset(av_packet_alloc());
    send_.reset(av_frame_alloc());
    if (!packet_ || !send_) throw KavoriError("Out of memory");
    workPictures_.clear();

    const double rate = av_q2d(enc_->framerate);
    // Key pictures: the first output picture whose start on the 90 kHz clock
    // of the DVD is not before the time, compared as the multiplexer assigns
    // VOBUs to chapters (days against ticks / 7,776,000,000).
    const int64_t tick = int64_t(std::llround(90000 / rate));
    vobuPictures_ = int(std::ceil(36000.0 / double(tick)));
    // Pulldown film pictures start at their first field.
    auto start = [&](int64_t slot) { return setup.Pulldown ? PulldownTicks(slot) : slot * tick; };
    for (double days : setup.KeyTimesDays) {
        if (!(days > 0)) continue;
        int64_t slot = int64_t(std::ceil(days * 86400 * rate - 1e-6));
        while (double(start(slot)) / 7.776e9 < days) ++slot;
        while (slot > 1 && double(start(slot - 1)) / 7.776e9 >= days) --slot;
        keySlots_.push_back(slot);
    }
    std::sort(keySlots_.begin(), keySlots_.end());
    keySlots_.erase(std::unique(keySlots_.begin(), keySlots_.end()), keySlots_.end());
    const double buffer = double(enc_->rc_buffer_size);
    if (buffer > 0 && enc_->rc_max_rate > 0) {
        vbv_ = std::make_unique<TVbvModel>(double(enc_->rc_max_rate), buffer, rate,
                                           double(enc_->rc_initial_buffer_occupancy));
        policy_ = std::make_unique<TQuantiserScalePolicy>(double(enc_->bit_rate), double(enc_->rc_max_rate), rate);
        policy_->Changed(scale_);
    }
    return {};
}

TStatus TVideoEncodePath::OpenEncoder(TQuantiserRange scale, int64_t initialOccupancy) {
    enc_.reset(avcodec_alloc_context3(codec_));
    if (!enc_) throw KavoriError("Out of memory");
    TVideoEncoderSettings s = setup_.Encoder;
    s.NonLinearQuant = scale != TQuantiserRange::qr_linear;
    s.RcInitialOccupancy = initialOccupancy;
    if (TStatus configured = ConfigureMpeg2Encoder(enc_.get(), s, setup_.FrameAspect, setup_.Threads); !configured) {
        enc_.reset();
        return configured;
    }
    if (TStatus opened = ff::OpenCodec(enc_.get(), codec_); !opened) {
        enc_.reset();
        return opened;
    }
    scale_ = wanted_ = scale;
    return {};
}

void TVideoEncodePath::Restart(TQuantiserRange scale) {
    // The pictures coded so far that complete a run in display order stay;
    // the new encoder takes over from the first picture after them (the
    // pictures held back are coded again) and starts a closed group of
    // pictures. Its rate control starts from the buffer fullness the stream
    // has reached.
    held_.clear();
    std::deque<TSent> again;
    again.swap(sent_);
    const int64_t occupancy = vbv_ ? std::max<int64_t>(1, int64_t(vbv_->Fullness())) : 0;
    if (TStatus opened = OpenEncoder(scale, occupancy); !opened)
        throw KavoriError("Error while opening the video encoder again with another quantiser scale: " + opened.Cause());
    // FFmpeg's one-pass rate control measures what it may spend by the
    // pictures' time stamps (the bit rate times the time stamp). The new
    // encoder's pictures are numbered so that this budget is what the stream
    // really has left: bits spent above the average count as time already
    // used, bits saved as time still to come.
    const double perPicture = double(enc_->bit_rate) / av_q2d(enc_->framerate);
    const double owed = double(VideoBytes) * 8 - perPicture * double(delivered_);
    const int64_t first = perPicture > 0 ? -int64_t(std::llround(owed / perPicture)) : 0;
    ptsBase_ = delivered_ - first;
    lastKey_ = delivered_;
    ++ScaleChanges;
    if (policy_) policy_->Changed(scale);
    for (auto& item : again) Send(item.frame.get(), item.index);
}

void TVideoEncodePath::Log(TSeverity severity, const std::string& format, const TLogArgs& args) {
    if (OnLog) OnLog(severity, format, args);
}

void TVideoEncodePath::Close() {
    enc_.reset();
    vbv_.reset();
    policy_.reset();
    sent_.clear();
    held_.clear();
    delivered_ = 0;
    ptsBase_ = 0;
    keySlots_.clear();
    lastKey_ = 0;
    workPictures_.clear();
    send_.reset();
    heldPicture_.reset();
    rateConverter_ = TFrameRateConverter();
    clockStarted_ = false;
    packet_.reset();
    sws_.reset();
    previewSws_.reset();
    downSws_.reset();
    upSws_.reset();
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

    AVFrame* work = NextWorkPicture();
    TBars bars = (path == TScalePath::sp_pad || path == TScalePath::sp_scale) ? setup_.Bars : TBars{};
    const int dw = enc_->width - bars.Left - bars.Right;
    const int dh = enc_->height - bars.Top - bars.Bottom;
    if (!ScalerFor(picture, dw, dh)) {
        if (OnLog) OnLog(EVT_WARNING, "Pixel format conversion not handled", {});
        return nullptr;
    }
    // The scaler writes into the area between the bars of the work picture.
    ff::FramePtr area(av_frame_alloc());
    if (!area) throw KavoriError("Out of memory");
    area->format = encFormat_;
    area->width = dw;
    area->height = dh;
    const int offsetX[3] = {bars.Left, bars.Left / 2, bars.Left / 2};
    const int offsetY[3] = {bars.Top, bars.Top / 2, bars.Top / 2};
    for (int p = 0; p < 3; ++p) {
        area->buf[p] = work->buf[p] ? av_buffer_ref(work->buf[p]) : nullptr;
        area->data[p] = work->data[p] + ptrdiff_t(offsetY[p]) * work->linesize[p] + offsetX[p];
        area->linesize[p] = work->linesize[p];
    }
    if (!area->buf[0] || sws_scale_frame(sws_.get(), area.get(), picture) < 0) {
        if (OnLog) OnLog(EVT_WARNING, "Pixel format conversion not handled", {});
        return nullptr;
    }
    return work;
}

AVFrame* TVideoEncodePath::NextWorkPicture() {
    // The encoder keeps references to the pictures it has not coded yet (B
    // pictures wait for their next reference): a picture it has let go of is
    // written again, bars and all; otherwise one more joins the set.
    for (auto& f : workPictures_)
        if (av_frame_is_writable(f.get())) return f.get();
    ff::FramePtr f(av_frame_alloc());
    if (!f) throw KavoriError("Out of memory");
    f->format = encFormat_;
    f->width = enc_->width;
    f->height = enc_->height;
    if (av_frame_get_buffer(f.get(), 0) < 0) throw KavoriError("Out of memory");
    PaintBars(f.get());
    workPictures_.push_back(std::move(f));
    return workPictures_.back().get();
}

bool TVideoEncodePath::ScalerFor(const AVFrame* picture, int width, int height) {
    // Bicubic resampling, sliced over the machine's cores; swscale takes its
    // unscaled paths when only the format differs.
    if (sws_ && scalerIn_[0] == picture->width && scalerIn_[1] == picture->height && scalerIn_[2] == picture->format &&
        scalerOut_[0] == width && scalerOut_[1] == height)
        return true;
    sws_.reset(sws_alloc_context());
    if (!sws_) return false;
    SwsContext* c = sws_.get();
    av_opt_set_int(c, "srcw", picture->width, 0);
    av_opt_set_int(c, "srch", picture->height, 0);
    av_opt_set_int(c, "src_format", picture->format, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_int(c, "dst_format", encFormat_, 0);
    av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(c, "threads", setup_.Threads > 1 ? 0 : 1, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        sws_.reset();
        return false;
    }
    scalerIn_[0] = picture->width;
    scalerIn_[1] = picture->height;
    scalerIn_[2] = picture->format;
    scalerOut_[0] = width;
    scalerOut_[1] = height;
    return true;
}

void TVideoEncodePath::MakePreview(const AVFrame* f) {
    const int w = enc_->width, h = enc_->height;
    previewSws_.reset(sws_getCachedContext(previewSws_.release(), f->width, f->height, AVPixelFormat(f->format), w, h,
                                       AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (!previewSws_) return;
    preview_.resize(size_t(w) * size_t(h) * 4);
    uint8_t* dst[4] = {preview_.data(), nullptr, nullptr, nullptr};
    int stride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(previewSws_.get(), f->data, f->linesize, 0, f->height, dst, stride) > 0 && OnPreviewFrame)
        OnPreviewFrame(preview_.data(), SyncOutCounter);
}

namespace {

// The picture statistics FFmpeg attaches to a coded picture: its quantiser
// in Lagrange units (32 bits, little-endian), then its picture type.
void QualityStats(const AVPacket* packet, int& quality, int& pictType) {
    quality = 0;
    pictType = AV_PICTURE_TYPE_NONE;
    size_t size = 0;
    const uint8_t* sd = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (sd && size >= 4)
        quality = int(uint32_t(sd[0]) | uint32_t(sd[1]) << 8 | uint32_t(sd[2]) << 16 | uint32_t(sd[3]) << 24);
    if (sd && size >= 5) pictType = sd[4];
}

} // namespace

void TVideoEncodePath::Deliver(THeld& h) {
    int quality = 0, pictType = 0;
    QualityStats(h.packet.get(), quality, pictType);
    QualitySum += quality;
    AVPacket* packet = h.packet.get();
    const int64_t bits = int64_t(packet->size) * 8;
    if (vbv_) {
        const double before = vbv_->Fullness();
        if (!vbv_->Remove(bits)) {
            ++PicturesOverPeak;
            // Only the non-linear scale's coarsest steps failed to hold it.
            constexpr int kReported = 10;
            if (PicturesOverPeak <= kReported)
                Log(EVT_WARNING,
                    "Picture %d needs %d bytes but the decoder buffer holds %d at the peak rate of %d kbit/s: "
                    "the video exceeds the DVD limits there",
                    Args(h.index, int64_t(packet->size), int64_t(before / 8), int64_t(enc_->rc_max_rate / 1000)));
        }
        if (policy_ && wanted_ == scale_) {
            TQuantiserScalePolicy::TPicture p;
            p.Bits = bits;
            p.QScale = (quality + FF_QP2LAMBDA / 2) / FF_QP2LAMBDA;
            p.Bidirectional = pictType == AV_PICTURE_TYPE_B;
            p.Fullness = vbv_->Fullness();
            p.BufferBits = vbv_->BufferBits();
            wanted_ = policy_->Next(p);
        }
    }
    VideoBytes += packet->size;
    lastSize_ = packet->size;
    // Back on the title's picture count (see Restart).
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += ptsBase_;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += ptsBase_;
    if (setup_.Pulldown) {
        // The picture's place in display order sets its fields.
        if (av_packet_make_writable(packet) < 0) throw KavoriError("Out of memory");
        if (SetPulldownFlags(packet->data, size_t(packet->size), h.index) != 1)
            throw KavoriError("Picture " + std::to_string(h.index) +
                              ": the coded picture's headers do not take the pulldown flags");
    } else if (packet->flags & AV_PKT_FLAG_KEY) {
        // A group's time code counts the title's pictures, also after the
        // encoder was opened again (which starts its own count at zero).
        if (av_packet_make_writable(packet) < 0) throw KavoriError("Out of memory");
        SetGopTimeCode(packet->data, size_t(packet->size), h.index, av_q2d(enc_->framerate) < 26 ? 25 : 30);
    }
    if (OnPacket) OnPacket(packet);
}

void TVideoEncodePath::DeliverRun(bool all) {
    if (held_.empty()) return;
    // Coded pictures leave once they complete a run in display order (a
    // reference picture and the B pictures before it): up to then a change
    // of encoder can still take them back.
    int64_t last = delivered_ - 1;
    for (const auto& h : held_) last = std::max(last, h.index);
    if (!all && last != delivered_ + int64_t(held_.size()) - 1) return;
    for (auto& h : held_) Deliver(h);
    held_.clear();
    delivered_ = last + 1;
    while (!sent_.empty() && sent_.front().index < delivered_) sent_.pop_front();
}

void TVideoEncodePath::Receive() {
    for (;;) {
        ff::PacketPtr packet(av_packet_alloc());
        if (!packet) throw KavoriError("Out of memory");
        if (avcodec_receive_packet(enc_.get(), packet.get()) < 0) break;
        THeld h;
        h.index = packet->pts == AV_NOPTS_VALUE ? delivered_ + int64_t(held_.size()) : packet->pts + ptsBase_;
        if (policy_ && scale_ != TQuantiserRange::qr_softened) {
            // A reference picture that the top step of the range cannot
            // bring down to what the peak rate brings in per picture, or held
            // pictures that would not fit the decoder buffer: they are coded
            // again in the next coarser range.
            int quality = 0, pictType = 0;
            QualityStats(packet.get(), quality, pictType);
            TQuantiserScalePolicy::TPicture p;
            p.Bits = int64_t(packet->size) * 8;
            p.QScale = (quality + FF_QP2LAMBDA / 2) / FF_QP2LAMBDA;
            p.Bidirectional = pictType == AV_PICTURE_TYPE_B;
            bool coarser = policy_->Unsustainable(p);
            if (vbv_) {
                TVbvModel projected = *vbv_;
                for (const auto& held : held_)
                    if (!projected.Remove(int64_t(held.packet->size) * 8)) coarser = true;
                if (!projected.Remove(p.Bits)) coarser = true;
            }
            if (coarser) wanted_ = TQuantiserScalePolicy::Coarser(scale_);
        }
        h.packet = std::move(packet);
        held_.push_back(std::move(h));
        // Held pictures that are to be coded again stay back.
        if (wanted_ != scale_ && TQuantiserScalePolicy::Coarser(scale_) == wanted_) continue;
        DeliverRun(false);
    }
}

ff::FramePtr TVideoEncodePath::Soften(const AVFrame* picture) {
    // Down to half the size by averaging, back up bilinearly: the finest
    // detail (and most of the noise) is gone, the picture keeps its shape.
    const int w = picture->width, h = picture->height;
    const auto format = AVPixelFormat(picture->format);
    ff::FramePtr half(av_frame_alloc()), soft(av_frame_alloc());
    if (!half || !soft) throw KavoriError("Out of memory");
    half->format = soft->format = picture->format;
    half->width = w / 2;
    half->height = h / 2;
    soft->width = w;
    soft->height = h;
    if (av_frame_get_buffer(half.get(), 0) < 0 || av_frame_get_buffer(soft.get(), 0) < 0)
        throw KavoriError("Out of memory");
    downSws_.reset(sws_getCachedContext(downSws_.release(), w, h, format, w / 2, h / 2, format, SWS_AREA, nullptr, nullptr, nullptr));
    upSws_.reset(sws_getCachedContext(upSws_.release(), w / 2, h / 2, format, w, h, format, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!downSws_ || !upSws_) throw KavoriError("Cannot soften the picture");
    sws_scale(downSws_.get(), picture->data, picture->linesize, 0, h, half->data, half->linesize);
    sws_scale(upSws_.get(), half->data, half->linesize, 0, h / 2, soft->data, soft->linesize);
    av_frame_copy_props(soft.get(), picture);
    return soft;
}

void TVideoEncodePath::Send(const AVFrame* picture, int64_t index) {
    TSent item;
    item.frame.reset(av_frame_clone(picture));
    if (!item.frame) throw KavoriError("Out of memory");
    item.index = index;
    AVFrame* f = item.frame.get();
    sent_.push_back(std::move(item));
    ff::FramePtr soft;
    if (scale_ == TQuantiserRange::qr_softened) {
        soft = Soften(picture);
        f = soft.get();
    }
    f->pts = index - ptsBase_;
    f->pict_type = AVPictureType(PictureTypeFor(index));
    f->quality = 0;
    f->sample_aspect_ratio = enc_->sample_aspect_ratio;
    const int r = avcodec_send_frame(enc_.get(), f);
    if (r < 0) throw KavoriError("Error while encoding video: " + AvErrorText(r));
    Receive();
}

int64_t TVideoEncodePath::CoarsestIntraSize(const AVFrame* picture) {
    ff::CodecContextPtr c(avcodec_alloc_context3(codec_));
    if (!c) throw KavoriError("Out of memory");
    c->width = enc_->width;
    c->height = enc_->height;
    c->pix_fmt = enc_->pix_fmt;
    c->time_base = enc_->time_base;
    c->framerate = enc_->framerate;
    c->gop_size = 1;
    c->max_b_frames = 0;
    c->intra_dc_precision = enc_->intra_dc_precision;
    c->flags = AV_CODEC_FLAG_QSCALE;
    c->global_quality = TQuantiserScalePolicy::TopCode(TQuantiserRange::qr_linear) * FF_QP2LAMBDA;
    c->thread_count = enc_->thread_count;
    c->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(c.get(), codec_, nullptr) < 0) return 0;
    ff::FramePtr f(av_frame_clone(picture));
    ff::PacketPtr pkt(av_packet_alloc());
    if (!f || !pkt) throw KavoriError("Out of memory");
    f->pts = 0;
    f->pict_type = AV_PICTURE_TYPE_I;
    f->quality = c->global_quality;
    int64_t size = 0;
    if (avcodec_send_frame(c.get(), f.get()) >= 0 && avcodec_send_frame(c.get(), nullptr) >= 0)
        while (avcodec_receive_packet(c.get(), pkt.get()) >= 0) {
            size += pkt->size;
            av_packet_unref(pkt.get());
        }
    return size;
}

int TVideoEncodePath::PictureTypeFor(int64_t index) {
    // The encoder starts a group of pictures every `gop` pictures after the
    // latest I picture (it makes the first reference picture `gop` or more
    // pictures after it an I picture: picture `gop` itself where the
    // references fall on it, DvdBFrames). A key picture gets an I picture,
    // and the picture before it a P picture, so that no B picture before the
    // key picture in display order follows it in the stream: the group is
    // closed. When the encoder's own next I picture would fall less than a
    // VOBU before the key picture, on it or just after it (the P picture
    // before it would then turn into an I picture), an I picture a VOBU
    // before the key picture moves the encoder's count.
    const int gop = enc_->gop_size;
    int type = AV_PICTURE_TYPE_NONE;
    const auto next = std::lower_bound(keySlots_.begin(), keySlots_.end(), index);
    if (next != keySlots_.end() && *next == index) {
        type = AV_PICTURE_TYPE_I;
    } else if (next != keySlots_.end()) {
        const int64_t key = *next, regular = lastKey_ + gop;
        if (key == index + 1) type = AV_PICTURE_TYPE_P;
        else if (index == key - vobuPictures_ && regular > key - vobuPictures_ && regular <= key + 1)
            type = AV_PICTURE_TYPE_I;
    }
    if (type == AV_PICTURE_TYPE_I || index - lastKey_ >= gop) lastKey_ = index;
    return type;
}

int TVideoEncodePath::Encode(const AVFrame* picture, double syncTime) {
    if (!enc_) return 0;
    ++Pictures;
    if (Cancelled && Cancelled()) return 0;
    if (!clockStarted_) {
        // The first picture since Open: the output clock starts.
        clockStarted_ = true;
        rateConverter_ = TFrameRateConverter(av_q2d(enc_->framerate));
        if (!heldPicture_) heldPicture_.reset(av_frame_alloc());
        if (!heldPicture_) throw KavoriError("Out of memory");
    }
    // The previous picture's share of output slots is known now that this
    // picture's time is.
    int lastSize = 0;
    const int64_t bridged = rateConverter_.Bridged();
    const int64_t copies = rateConverter_.Push(syncTime);
    // A damaged stream may jump on every picture: the first jumps are named,
    // Flush counts them all.
    constexpr int64_t kReportedJumps = 10;
    if (rateConverter_.Bridged() != bridged && rateConverter_.Bridged() <= kReportedJumps)
        Log(EVT_WARNING, "Picture %d: the time stamps jump by %.3f s; the jump is bridged, not filled",
            Args(SyncOutCounter + std::max<int64_t>(copies, 0), rateConverter_.LastJump()));
    if (copies >= 0) lastSize = EncodeHeld(copies);
    av_frame_unref(heldPicture_.get());
    if (av_frame_ref(heldPicture_.get(), picture) < 0) throw KavoriError("Out of memory");
    return lastSize;
}

int TVideoEncodePath::EncodeHeld(int64_t copies) {
    if (copies == 0) {
        ++Dropped;
        return 0;
    }
    const AVFrame* picture = heldPicture_.get();
    const AVFrame* f = Prepare(picture);
    if (!f) {
        ++Dropped; // Prepare has said why
        return 0;
    }
    Duplicated += copies - 1;
    if (SyncOutCounter == 0 && vbv_ && scale_ == TQuantiserRange::qr_linear) {
        // The first picture coded alone at the coarsest linear step: when even
        // that needs more than the peak rate brings in per picture (noise,
        // grain), the stream starts on the non-linear scale. Later pictures
        // that turn out so are caught as soon as they are coded (Receive).
        const double perPicture = double(enc_->rc_max_rate) / av_q2d(enc_->framerate);
        if (double(CoarsestIntraSize(f)) * 8 > perPicture) {
            if (TStatus opened = OpenEncoder(TQuantiserRange::qr_nonlinear, 0); !opened)
                throw KavoriError("Error while opening the video encoder again with another quantiser scale: " + opened.Cause());
            policy_->Changed(scale_);
        }
    }
    // A preview picture every few hundred milliseconds is all a preview
    // panel shows; converting every picture would cost several per cent.
    if (Preview && OnPreviewFrame) {
        const auto now = PreviewClock();
        if (!lastPreview_ || now - *lastPreview_ >= kPreviewInterval) {
            lastPreview_ = now;
            MakePreview(f);
        }
    }
    if (OnPicture) OnPicture();

    lastSize_ = 0;
    for (int64_t i = 0; i < copies; ++i) {
        if (Cancelled && Cancelled()) break;
        if (wanted_ != scale_) Restart(wanted_);
        if (av_frame_ref(send_.get(), f) < 0) throw KavoriError("Out of memory");
        send_->interlaced_frame = setup_.Pulldown ? 0 : picture->interlaced_frame;
        send_->top_field_first = setup_.Pulldown ? 0 : picture->top_field_first;
        Send(send_.get(), SyncOutCounter);
        av_frame_unref(send_.get());
        ++SyncOutCounter;
        ++FrameNumber;
    }
    return lastSize_;
}

void TVideoEncodePath::Flush() {
    if (!enc_) return;
    const int64_t copies = rateConverter_.Finish();
    if (copies >= 0) EncodeHeld(copies);
    if (heldPicture_) av_frame_unref(heldPicture_.get());
    for (;;) {
        if (avcodec_send_frame(enc_.get(), nullptr) >= 0) Receive();
        // The last pictures may still ask for a coarser range (at most twice).
        if (wanted_ != scale_ && !sent_.empty()) {
            Restart(wanted_);
            continue;
        }
        break;
    }
    DeliverRun(true);
    if (rateConverter_.Bridged() > 1)
        Log(EVT_WARNING, "The time stamps of the pictures jumped %d times; every jump was bridged",
            Args(rateConverter_.Bridged()));
    if (PicturesOverPeak > 0)
        Log(EVT_WARNING, "%d picture(s) did not fit the decoder buffer at the peak rate of %d kbit/s",
            Args(PicturesOverPeak, int64_t(enc_->rc_max_rate / 1000)));
    // The average: a stream that the coarsest steps could not bring down to
    // the rate asked for (more than 5 % and more than a buffer's worth over).
    const double seconds = OutputSeconds();
    if (seconds > 0) {
        const double bits = double(VideoBytes) * 8;
        const double asked = double(std::max<int64_t>(0, enc_->bit_rate)) * seconds;
        if (bits > asked * 1.05 && bits - asked > double(enc_->rc_buffer_size))
            Log(EVT_WARNING,
                "The pictures need more than the video bitrate asked for: %d kbit/s asked, %d kbit/s written",
                Args(int64_t(enc_->bit_rate / 1000), int64_t(AverageBitRate() / 1000)));
    }
}

double TVideoEncodePath::OutputSeconds() const {
    return enc_ ? double(SyncOutCounter) / av_q2d(enc_->framerate) : 0.0;
}

double TVideoEncodePath::AverageBitRate(double minSeconds) const {
    const double seconds = std::max(OutputSeconds(), minSeconds);
    return seconds > 0 ? double(VideoBytes) * 8 / seconds : 0.0;
}

} // namespace kavori
