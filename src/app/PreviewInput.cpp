/*
 * Opens one file for preview, seeks to a requested time and decodes the first video picture at or
 * after it, then converts that picture to upright RGBA. Open and Close reset all per-file state.
 * PictureAt tries seekBefore first and falls back to the input's own SeekTo. It then reads at most
 * MaxPackets packets, skipping other streams and, after a successful seek, any video packet before
 * the first key picture. convertPicture keeps the scaler in TConvert and reuses it while the
 * decoded size and pixel format stay the same. seekingDisabled_ and firstPictureUs_ persist across
 * calls until the next Close.
 */
#include "app/PreviewInput.h"

#include <cstring>
#include <utility>

#include <filesystem>

#include "engine/AvInputfile.h"
#include "engine/AvInputfileInternal.h"
#include "engine/FFmpegWrappers.h"
#include "support/Error.h"
#include "support/FileUtils.h"

namespace kavori {

// The scaler and the source width, height and pixel format it was built for. A srcFormat of -1
// matches no frame, so the first picture always builds a scaler.
struct TPreviewInput::TConvert {
    ff::SwsContextPtr sws;
    int srcW = 0, srcH = 0, srcFormat = -1;
};

TPreviewInput::TPreviewInput() : input_(std::make_unique<TAvInputfile>()), convert_(std::make_unique<TConvert>()) {
    // The input's messages reach OnLogMessage through Log, with this object as the sender instead
    // of the input.
    input_->OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) { Log(s, f, a); };
}

TPreviewInput::~TPreviewInput() { Close(); }

void TPreviewInput::Log(TSeverity severity, const std::string& format, const TLogArgs& args) {
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
}

bool TPreviewInput::Open(const std::string& path) {
    // Closing first means a reopen starts clean: no decoders, no scaler, seeking enabled again and
    // no first-picture time.
    Close();
    if (!FileExists(path)) return false;
    if (!input_->Open(path)) return false;
    // When a decoder fails, the input is closed again, so IsOpen stays false and FileName stays
    // empty.
    if (!input_->OpenDecoders()) {
        Log(EVT_WARNING, "Conversion impossible: File %s contains an A/V stream that cannot be decoded.",
            {ExtractFileName(path)});
        input_->Close();
        return false;
    }
    fileName_ = path;
    return true;
}

void TPreviewInput::Close() {
    input_->Close();
    convert_->sws.reset();
    convert_->srcW = convert_->srcH = 0;
    convert_->srcFormat = -1;
    fileName_.clear();
    seekingDisabled_ = false;
    firstPictureUs_ = 0;
}

bool TPreviewInput::IsOpen() const { return input_->Opened() && input_->DecodersOpen(); }
int TPreviewInput::Width() const { return input_->Width(); }
int TPreviewInput::Height() const { return input_->Height(); }
double TPreviewInput::DisplayAspect() const { return input_->DisplayAspect(); }
int64_t TPreviewInput::DurationUs() const { return input_->DurationUs(); }

bool TPreviewInput::seekBefore(int64_t timestampUs) {
    // The key picture at or before the target, so that the pictures up to the
    // target can be decoded from it.
    AVFormatContext* fc = FormatContext(*input_);
    // Stream index -1 makes the timestamp count in microseconds, the library's default time base.
    // The backward flag lands on a key picture at or before it. Flushing every decoder drops
    // pictures buffered from before the seek, and clearing AtEnd lets reading resume after a seek
    // near the end.
    if (!fc || av_seek_frame(fc, -1, timestampUs, AVSEEK_FLAG_BACKWARD) < 0) return false;
    for (int i = 0; i < int(fc->nb_streams); ++i)
        if (AVCodecContext* dec = DecoderContext(*input_, i)) avcodec_flush_buffers(dec);
    input_->AtEnd = false;
    return true;
}

namespace {
// The picture turned clockwise by a quarter turn, a half turn or three
// quarters (a display matrix's rotation), into `out` of the turned size.
void TurnRgba(const std::vector<uint8_t>& in, int w, int h, int clockwise, std::vector<uint8_t>& out) {
    // The turned picture has the same byte count (w * h * 4) in either orientation, so `out` can
    // take the input's size.
    out.assign(in.size(), 0);
    const bool quarter = clockwise == 90 || clockwise == 270;
    const int ow = quarter ? h : w, oh = quarter ? w : h;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            int sx = x, sy = y;
            // Example: with w = 4, h = 2 and a 90° turn, `out` is 2 wide and 4 tall. Its top-left
            // pixel (x = 0, y = 0) takes sx = 0, sy = 1, the input's bottom-left pixel, as a
            // clockwise turn requires.
            if (clockwise == 90) sx = y, sy = h - 1 - x;
            else if (clockwise == 180) sx = w - 1 - x, sy = h - 1 - y;
            else if (clockwise == 270) sx = w - 1 - y, sy = x;
            std::memcpy(&out[(size_t(y) * size_t(ow) + size_t(x)) * 4], &in[(size_t(sy) * size_t(w) + size_t(sx)) * 4], 4);
        }
}
} // namespace

void TPreviewInput::convertPicture(const AVFrame* frame, TPreviewPicture& picture) {
    // The picture as RGBA at the file's picture size, upright: the stored
    // picture of a turned video (a phone's portrait clip) is scaled at its
    // stored size and then turned.
    const int rotation = input_->Rotation();
    const bool quarter = rotation == 90 || rotation == 270;
    // The input's size is taken as the upright one. On a quarter turn it is swapped into the
    // stored orientation the scaler works in, and the later turn restores it. The frame's own
    // size, used when the input reports none, is already in stored orientation.
    int w = input_->Width() > 0 ? input_->Width() : frame->width;
    int h = input_->Height() > 0 ? input_->Height() : frame->height;
    if (quarter && input_->Width() > 0) std::swap(w, h);
    TConvert& c = *convert_;
    // A change of decoded size or pixel format in mid-stream rebuilds the scaler. The target size
    // is not part of this check.
    if (!c.sws || c.srcW != frame->width || c.srcH != frame->height || c.srcFormat != frame->format) {
        c.sws.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr));
        c.srcW = frame->width;
        c.srcH = frame->height;
        c.srcFormat = frame->format;
        if (!c.sws) throw KavoriError("Cannot convert the picture");
    }
    picture.Width = w;
    picture.Height = h;
    picture.Rgba.assign(size_t(w) * size_t(h) * 4, 0);
    uint8_t* dst[4] = {picture.Rgba.data(), nullptr, nullptr, nullptr};
    // A single packed plane: the RGBA rows are w * 4 bytes apart.
    int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(c.sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    if (rotation == 90 || rotation == 180 || rotation == 270) {
        std::vector<uint8_t> turned;
        TurnRgba(picture.Rgba, w, h, rotation, turned);
        picture.Rgba.swap(turned);
        // Example: a clip reporting 1080 × 1920 with rotation 90 is scaled at 1920 × 1080, turned,
        // and returned as 1080 wide and 1920 tall.
        if (quarter) std::swap(picture.Width, picture.Height);
    }
}

TPreviewInput::TResult TPreviewInput::PictureAt(int64_t timeUs, TPreviewPicture& picture) {
    if (!IsOpen()) return TResult::NotOpen;
    const int video = input_->VideoStreamIndex();
    AVStream* stream = Stream(*input_, video);
    if (!stream) return TResult::NotOpen;
    const int64_t start = input_->StartTimeUs();
    bool waitKey = false;
    // Once seeking is disabled for this file, each call reads on from wherever the previous one
    // stopped.
    if (!seekingDisabled_) {
        try {
            // After either seek succeeds, waitKey drops video packets until a key picture arrives.
            // When both seeks fail and the input is not at its end, seeking is turned off for this
            // file. A failure at the end leaves seeking enabled.
            if (seekBefore(start + timeUs) || input_->SeekTo(start + timeUs)) {
                waitKey = true;
            } else if (!input_->AtEnd) {
                // A file that cannot seek in its body: read on from where we are.
                seekingDisabled_ = true;
            }
        } catch (const std::exception&) {
            Log(EVT_WARNING, "Seek throwed an exception. Seek bar disabled.");
            return TResult::SeekFailed;
        }
    }
    // Pictures before the target are decoded (a long group of pictures needs
    // them) but not shown; the first one at or after it is.
    const int64_t earliest = timeUs - 1000000 / 30;
    ff::PacketPtr packet = ff::MakePacket();
    ff::FramePtr frame = ff::MakeFrame();
    auto frameTimeUs = [&](const AVFrame* f) {
        // The best-effort time stamp is preferred over pts and is converted to microseconds from
        // the file's start. A picture with neither is treated as lying at the target, so it is
        // taken.
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        return ts != AV_NOPTS_VALUE ? av_rescale_q(ts, stream->time_base, AVRational{1, 1000000}) - start : timeUs;
    };
    // Takes the decoder's pictures until one is due; true when `picture` holds it.
    auto takePictures = [&](bool ok, bool got) {
        while (ok && got) {
            const int64_t us = frameTimeUs(frame.get());
            if (us >= earliest) {
                convertPicture(frame.get(), picture);
                picture.TimeUs = us;
                av_frame_unref(frame.get());
                return true;
            }
            av_frame_unref(frame.get());
            // One packet can yield several pictures, so the decoder is drained before the next
            // packet is read.
            ok = input_->ReceiveFrame(video, frame.get(), got);
        }
        return false;
    };
    try {
        int n = 0;
        for (; n < MaxPackets; ++n) {
            if (!input_->ReadPacket(packet.get())) break;
            // Packets of other streams are dropped, and so are video packets that are not key
            // pictures while waitKey is set.
            if (packet->stream_index != video || (waitKey && !(packet->flags & AV_PKT_FLAG_KEY))) {
                av_packet_unref(packet.get());
                continue;
            }
            waitKey = false;
            bool got = false;
            const bool ok = input_->DecodeVideoPacket(packet.get(), frame.get(), got);
            av_packet_unref(packet.get());
            if (takePictures(ok, got)) {
                // Only a request for position 0 records the time of the picture found.
                if (timeUs == 0) firstPictureUs_ = picture.TimeUs;
                return TResult::Picture;
            }
        }
        // n below MaxPackets means ReadPacket ran out. A null packet asks the decoder for the
        // pictures it still holds. This is skipped when seeking is disabled.
        if (n < MaxPackets && !seekingDisabled_) {
            // The end of the file: the pictures the decoder still holds.
            bool got = false;
            const bool ok = input_->DecodeVideoPacket(nullptr, frame.get(), got);
            if (takePictures(ok, got)) {
                if (timeUs == 0) firstPictureUs_ = picture.TimeUs;
                return TResult::Picture;
            }
        }
    } catch (const std::exception&) {
        Log(EVT_ERROR, "Video decoding error. This video format might not be supported.");
        return TResult::DecodeError;
    }
    Log(EVT_ERROR, "Unable to find a picture near this position");
    return TResult::NotFound;
}

} // namespace kavori
