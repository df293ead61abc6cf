/*
 * Turns pictures drawn by FrameRenderer into an MPEG-2 video stream whose packets go through a
 * TInterleavedWriter into a TDvdMuxer. The muxer writes either a plain file or a VOB in the
 * VIDEO_TS folder beside the output name. Calls go SetStandard, Open, SetFrameCount, then Encode,
 * which opens the encoder and writes the header, encodes and drains the pictures, and closes the
 * output. The output is released at the end of Encode, so each further Encode needs a new Open.
 * The muxer and Encode both work on the encoder's own TVobuCollection.
 */
#include "engine/FFMpegEncoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/InterleavedWriter.h"
#include "dvd/mux/VobFile.h"
#include "dvd/mux/VobStreamOutput.h"
#include "dvd/mux/VobuCollection.h"
#include "dvd/subpicture/SubFifo.h"
#include "engine/MuxBridge.h"
#include "engine/OutputDecisions.h"
#include "engine/VideoEncodePath.h"
#include "support/Error.h"

namespace kavori {

namespace {

// Rounds to the nearest integer, then up to a multiple of 4: 405.0 gives 405, then 408, while
// 540.0 stays 540.
int RoundUp4(double v) {
    int n = int(std::lround(v));
    return (n + 3) / 4 * 4;
}

} // namespace

struct TFFMpeg_encoder::TImpl {
    std::unique_ptr<TVOBStream> vob;
    std::unique_ptr<TMuxOutput> output;
    std::unique_ptr<TDvdMuxer> muxer;
    std::unique_ptr<TInterleavedWriter> writer;
    ff::CodecContextPtr enc;

    // Each object goes before what it refers to: the writer wraps the muxer, the muxer writes to
    // the output, and a VOB output writes into vob.
    void Release() {
        writer.reset();
        muxer.reset();
        output.reset();
        if (vob) vob->Close();
        vob.reset();
        enc.reset();
    }
};

TFFMpeg_encoder::TFFMpeg_encoder() : impl_(std::make_unique<TImpl>()), collection_(std::make_unique<TVobuCollection>()) {
    SetStandard("pal");
}

TFFMpeg_encoder::~TFFMpeg_encoder() {
    if (impl_) impl_->Release();
}

void TFFMpeg_encoder::SetStandard(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "pal") {
        width_ = 720;
        height_ = 576;
        rateNum_ = 25;
        rateDen_ = 1;
        gop_ = 12;
    } else if (lower == "ntsc") {
        width_ = 720;
        height_ = 480;
        rateNum_ = 2997;
        rateDen_ = 100;
        gop_ = 15;
    } else {
        // standard_ and the sizes are set only for a known name, so a bad name leaves the previous
        // settings in place.
        throw KavoriError("Incorrect video standard set");
    }
    standard_ = lower;
}

int TFFMpeg_encoder::RateNum() const {
    TVideoEncoderSettings s;
    s.RateNum = rateNum_;
    s.RateDen = rateDen_;
    // The rate SnappedFrameRate gives for the MPEG-2 encoder from rateNum_/rateDen_, not the raw
    // 2997/100 that SetStandard stores for NTSC.
    return SnappedFrameRate(avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO), s).num;
}

int TFFMpeg_encoder::RateDen() const {
    TVideoEncoderSettings s;
    s.RateNum = rateNum_;
    s.RateDen = rateDen_;
    return SnappedFrameRate(avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO), s).den;
}

int TFFMpeg_encoder::SourceWidth() const {
    if (!SizeFromWidth) return width_;
    return RoundUp4(width_ * ScaleFactor);
}

int TFFMpeg_encoder::SourceHeight() const {
    if (!SizeFromWidth) return height_;
    // At 16:9, 720 / (16/9) gives 405, which rounds up to 408; at ScaleFactor 1 it then stays 408.
    int h = RoundUp4(width_ * ScaleFactor / FrameAspect);
    return RoundUp4(h * ScaleFactor);
}

void TFFMpeg_encoder::SetFrameCount(int n) {
    frameCount_ = n;
    // Days: 10 PAL frames give 10 * 1 / 25 = 0.4 s, which is 0.4 / 86400 days.
    duration_ = double(n) * RateDen() / RateNum() / 86400.0;
}

void TFFMpeg_encoder::Open(const std::string& outputName) {
    // A second Open with the same name before Encode keeps the open VOB output, while a plain-file
    // output is always recreated.
    if (outputName == outputName_ && !WriteToPlainFile && impl_->muxer) return;
    impl_->Release();
    outputName_ = outputName;
    if (WriteToPlainFile) {
        impl_->output = std::make_unique<TFileMuxOutput>(outputName);
    } else {
        std::filesystem::path folder = std::filesystem::path(outputName).parent_path() / "VIDEO_TS";
        impl_->vob = std::make_unique<TVOBStream>();
        impl_->vob->OpenForWriting(folder.string(), TitleNumber);
        impl_->output = std::make_unique<TVobStreamOutput>(*impl_->vob);
    }
    impl_->muxer = std::make_unique<TDvdMuxer>(*impl_->output);
    impl_->muxer->OnLogMessage = OnLogMessage;
    TMuxParameters params;
    params.Standard = standard_;
    // The muxer is given the encoder's own collection, the same one TakeCollection later hands
    // over.
    params.Collection = collection_.get();
    impl_->muxer->SetParameters(params);
}

bool TFFMpeg_encoder::Encode(int chapter) {
    if (!impl_->muxer) throw KavoriError("Still encoder: no output opened");
    // Both counters restart here, so a Stop() made before Encode has no effect.
    stop_ = false;
    encoded_ = 0;
    const bool pal = standard_ == "pal";
    collection_->SubFifo().SetStandard(pal);
    // NTSC is given the whole number 30 here, while the encoder itself uses the snapped rate.
    collection_->SetFrameRate(pal ? 25 : 30);
    collection_->SetAnnouncedFrameCount(frameCount_);
    // The chapter number is cut to 16 bits.
    collection_->AddChapterMark(uint16_t(chapter));

    AVCodecContext* c = OpenEncoder();
    EncodePictures(c);
    CloseOutput();
    return !stop_;
}

// The MPEG-2 encoder of a menu (9 Mbit/s, the DVD buffer) and the VOB's
// header for its one video stream.
AVCodecContext* TFFMpeg_encoder::OpenEncoder() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) throw KavoriError("Unsupported encoder for output stream #0.0");
    impl_->enc.reset(avcodec_alloc_context3(codec));
    if (!impl_->enc) throw KavoriError("Out of memory");
    TVideoEncoderSettings s;
    s.Width = width_;
    s.Height = height_;
    s.RateNum = rateNum_;
    s.RateDen = rateDen_;
    s.GopSize = gop_;
    s.MaxBFrames = 2;
    s.BitRate = 9000000;
    s.BitRateTolerance = 9000000;
    s.RcMaxRate = 9000000;
    s.RcMinRate = 0;
    s.RcBufferSize = 1835008;
    s.StrictCompliance = 0;
    AVCodecContext* c = impl_->enc.get();
    // Failures are worded as for output stream #0.0, with the library's reason appended.
    if (TStatus configured = ConfigureMpeg2Encoder(c, s, FrameAspect, 1); !configured)
        throw KavoriError(ff::EncoderOpenFailed(0, configured.Cause()).Cause());
    if (TStatus opened = ff::OpenCodec(c, codec); !opened)
        throw KavoriError(ff::EncoderOpenFailed(0, opened.Cause()).Cause());

    TMuxStream video;
    video.Kind = msk_video;
    video.Codec = mc_mpeg2video;
    if (TStatus header = impl_->muxer->WriteHeader({video}); !header)
        throw KavoriError("Could not write header for output file: " + header.Cause());
    // The writer is made only after the header is written; EncodePictures and CloseOutput both use
    // it.
    impl_->writer = std::make_unique<TInterleavedWriter>(*impl_->muxer, 1);
    return c;
}

// The renderer's 32-bit pictures, converted and scaled to the encoding size,
// until the count or a stop; the sequence end code follows the last packet.
void TFFMpeg_encoder::EncodePictures(AVCodecContext* c) {
    // One unit of the encoder's time base expressed in mux ticks, passed to ToMuxPacket with every
    // packet.
    const int64_t frameTicks = av_rescale_q(1, c->time_base, kMuxTimeBase);
    // The last packet is held back so that the sequence end code can follow it.
    TMuxPacket pending;
    bool havePending = false;
    ff::PacketPtr pkt(av_packet_alloc());
    // Each received packet sends on the one held before it, so after the drain the last packet is
    // still pending.
    auto receive = [&] {
        while (avcodec_receive_packet(c, pkt.get()) >= 0) {
            if (havePending) impl_->writer->Write(std::move(pending));
            pending = ToMuxPacket(pkt.get(), 0, c->time_base, frameTicks);
            havePending = true;
            av_packet_unref(pkt.get());
        }
    };

    const int sw = SourceWidth(), sh = SourceHeight();
    // The buffer is zero-filled, so without a FrameRenderer every picture encodes the same zeroed
    // BGRA buffer.
    std::vector<uint8_t> source(size_t(sw) * size_t(sh) * 4, 0);
    // Scales the sw x sh BGRA picture to the encoded size, in the encoder's pixel format.
    ff::SwsContextPtr sws(sws_getContext(sw, sh, AV_PIX_FMT_BGRA, width_, height_, c->pix_fmt, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr));
    ff::FramePtr frame(av_frame_alloc());
    if (!sws || !frame) throw KavoriError("Out of memory");
    frame->format = c->pix_fmt;
    frame->width = width_;
    frame->height = height_;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw KavoriError("Out of memory");

    while (!stop_ && encoded_ < frameCount_) {
        bool stop = false;
        // A stop from the renderer still lets this picture be encoded; the loop ends after it.
        if (FrameRenderer) FrameRenderer(encoded_, stop, source.data(), sh, sw, sw * 4);
        if (stop) stop_ = true;
        // The encoder may still hold a reference to the frame's buffer, so the frame is made
        // writable before sws_scale overwrites it.
        if (av_frame_make_writable(frame.get()) < 0) throw KavoriError("Out of memory");
        const uint8_t* src[4] = {source.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {sw * 4, 0, 0, 0};
        sws_scale(sws.get(), src, srcStride, 0, sh, frame->data, frame->linesize);
        // The picture index is its pts. A frame the encoder refuses is not retried, yet encoded_
        // still counts it.
        frame->pts = encoded_;
        if (avcodec_send_frame(c, frame.get()) >= 0) receive();
        ++encoded_;
    }
    // Drain the delayed pictures; the sequence end code closes the stream.
    if (avcodec_send_frame(c, nullptr) >= 0) receive();
    if (havePending) {
        static const uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
        pending.Data.insert(pending.Data.end(), kSequenceEnd, kSequenceEnd + 4);
        impl_->writer->Write(std::move(pending));
    }
}

void TFFMpeg_encoder::CloseOutput() {
    // Queued packets reach the muxer first, then the trailer is written, then the output's own
    // buffer is flushed.
    impl_->writer->Flush();
    impl_->muxer->WriteTrailer();
    impl_->output->Flush();
    // The menu's VOB reaches its device whole, or the menu fails with the reason.
    if (impl_->vob) {
        // Everything that refers to vob is destroyed before vob is closed, so the result of Close
        // can be checked here.
        impl_->writer.reset();
        impl_->muxer.reset();
        impl_->output.reset();
        if (!impl_->vob->Close()) throw KavoriError("Cannot write file " + impl_->vob->WriteError());
    }
    impl_->Release();
    outputName_.clear();
}

// Afterwards collection_ is null, so Collection() must not be called.
std::unique_ptr<TVobuCollection> TFFMpeg_encoder::TakeCollection() { return std::move(collection_); }

} // namespace kavori
