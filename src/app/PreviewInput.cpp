#include "app/PreviewInput.h"

#include <filesystem>

#include "engine/AvInputfile.h"
#include "engine/AvInputfileInternal.h"
#include "engine/FFmpegWrappers.h"
#include "support/Error.h"
#include "support/FileUtils.h"

namespace kavori {

struct TPreviewInput::TConvert {
    ff::SwsContextPtr sws;
    int srcW = 0, srcH = 0, srcFormat = -1;
};

TPreviewInput::TPreviewInput() : input_(std::make_unique<TAvInputfile>()), convert_(std::make_unique<TConvert>()) {
    input_->OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) { Log(s, f, a); };
}

TPreviewInput::~TPreviewInput() { Close(); }

void TPreviewInput::Log(TSeverity severity, const std::string& format, const TLogArgs& args) {
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
}

bool TPreviewInput::Open(const std::string& path) {
    Close();
    if (!FileExists(path)) return false;
    if (!input_->Open(path)) return false;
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

TPreviewInput::TResult TPreviewInput::PictureAt(int64_t timeUs, TPreviewPicture& picture) {
    if (!IsOpen()) return TResult::NotOpen;
    const int video = input_->VideoStreamIndex();
    AVStream* stream = Stream(*input_, video);
    if (!stream) return TResult::NotOpen;
    const int64_t start = input_->StartTimeUs();
    bool waitKey = false;
    if (!seekingDisabled_) {
        try {
            if (input_->SeekTo(start + timeUs)) {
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
    const int64_t earliest = timeUs - 1000000 / 30;
    ff::PacketPtr packet = ff::MakePacket();
    ff::FramePtr frame = ff::MakeFrame();
    try {
        for (int n = 0; n < MaxPackets; ++n) {
            if (!input_->ReadPacket(packet.get())) break;
            if (packet->stream_index != video) {
                av_packet_unref(packet.get());
                continue;
            }
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) {
                const int64_t us = av_rescale_q(ts, stream->time_base, AVRational{1, 1000000}) - start;
                if (us < earliest) {
                    av_packet_unref(packet.get());
                    continue;
                }
            }
            if (waitKey && !(packet->flags & AV_PKT_FLAG_KEY)) {
                av_packet_unref(packet.get());
                continue;
            }
            waitKey = false;
            bool got = false;
            const bool ok = input_->DecodeVideoPacket(packet.get(), frame.get(), got);
            av_packet_unref(packet.get());
            if (!ok || !got) continue;
            // The picture, converted to RGBA at the file's picture size.
            const int w = input_->Width() > 0 ? input_->Width() : frame->width;
            const int h = input_->Height() > 0 ? input_->Height() : frame->height;
            TConvert& c = *convert_;
            if (!c.sws || c.srcW != frame->width || c.srcH != frame->height || c.srcFormat != frame->format) {
                c.sws.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                           AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
                c.srcW = frame->width;
                c.srcH = frame->height;
                c.srcFormat = frame->format;
                if (!c.sws) throw KavoriError("Cannot convert the picture");
            }
            picture.Width = w;
            picture.Height = h;
            picture.Rgba.assign(size_t(w) * size_t(h) * 4, 0);
            uint8_t* dst[4] = {picture.Rgba.data(), nullptr, nullptr, nullptr};
            int dstStride[4] = {w * 4, 0, 0, 0};
            sws_scale(c.sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            const int64_t fts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            picture.TimeUs = fts != AV_NOPTS_VALUE
                                 ? av_rescale_q(fts, stream->time_base, AVRational{1, 1000000}) - start
                                 : timeUs;
            if (timeUs == 0) firstPictureUs_ = picture.TimeUs;
            av_frame_unref(frame.get());
            return TResult::Picture;
        }
    } catch (const std::exception&) {
        Log(EVT_ERROR, "Video decoding error. This video format might not be supported.");
        return TResult::DecodeError;
    }
    Log(EVT_ERROR, "Unable to find a picture near this position");
    return TResult::NotFound;
}

} // namespace kavori
