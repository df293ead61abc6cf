#include "engine/AvInputfile.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "engine/AvInputfileInternal.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/rational.h>
}

namespace fs = std::filesystem;

namespace kavori {

int StreamRotation(const AVStream* st) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    // The matrix turns counterclockwise; other angles than quarter turns are not followed.
    const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(ccw)) return 0;
    const int clockwise = ((int(std::lround(-ccw)) % 360) + 360) % 360;
    return clockwise % 90 == 0 ? clockwise : 0;
}

namespace {

// Byte context buffer of the demuxer.
constexpr int kIoBufferSize = 32768;
// Bytes handed to content probing.
constexpr int kProbeBytes = 2048;
// A container duration at or above 16 hours is taken as wrong ...
constexpr int64_t kMaxTrustedDurationUs = 57'600'000'000LL;
// ... and replaced by the size read at 4,000,000 bit/s (500,000 bytes/s).
constexpr int64_t kFallbackBytesPerSecond = 500'000;
constexpr double kMicrosecondsPerDay = 86'400'000'000.0;
// Stream analysis reads at most this many bytes and this much media time, so a
// probe reads the start of a large file only.
constexpr int64_t kProbeSizeLimit = 5'000'000;
constexpr int64_t kAnalyzeDurationUs = 5'000'000;
// A seek that fails this close to the end means the end was reached.
constexpr double kAtEndFraction = 0.9;
constexpr int kDescriptionSize = 1024;
// Decoder settings copied into every stream's decoder.
constexpr int kWorkaroundBugs = FF_BUG_AUTODETECT;
constexpr int kErrorConcealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
constexpr int kIdctAlgorithm = FF_IDCT_AUTO;
// 0: the decoder picks a thread count for the machine.
constexpr int kDecoderThreads = 0;

int ReadCallback(void* opaque, uint8_t* buf, int size) {
    auto* reader = static_cast<TVOBStream*>(opaque);
    if (size <= 0) return 0;
    int64_t n = reader->Read(buf, size);
    if (n < 0) return AVERROR(errno ? errno : EIO);
    return n > 0 ? int(n) : AVERROR_EOF;
}

int64_t SeekCallback(void* opaque, int64_t offset, int whence) {
    auto* reader = static_cast<TVOBStream*>(opaque);
    whence &= ~AVSEEK_FORCE;
    switch (whence) {
    case AVSEEK_SIZE: return reader->Size();
    case SEEK_SET: return reader->Seek(offset, TSeekOrigin::soBeginning);
    case SEEK_CUR: return reader->Seek(offset, TSeekOrigin::soCurrent);
    case SEEK_END: return reader->Seek(offset, TSeekOrigin::soEnd);
    default: return AVERROR(EINVAL);
    }
}

// Demuxers that would open further files or addresses named inside the input
// (playlists, concat lists, image sequences) get nothing: every byte comes from
// the file set the user chose.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TStreamKind KindOf(AVMediaType t) {
    switch (t) {
    case AVMEDIA_TYPE_VIDEO: return TStreamKind::sk_video;
    case AVMEDIA_TYPE_AUDIO: return TStreamKind::sk_audio;
    case AVMEDIA_TYPE_SUBTITLE: return TStreamKind::sk_subtitle;
    default: return TStreamKind::sk_other;
    }
}

// The stream that would be converted (the last video stream) must have a frame
// size and a pixel format; a header without any picture data has neither.
bool VideoParametersKnown(const AVFormatContext* ctx) {
    const AVCodecParameters* video = nullptr;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = ctx->streams[i]->codecpar;
    return !video || (video->width > 0 && video->height > 0 && video->format >= 0);
}

std::string Describe(const AVStream* st) {
    ff::CodecContextPtr ctx(avcodec_alloc_context3(nullptr));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return {};
    char buf[kDescriptionSize] = {};
    avcodec_string(buf, sizeof buf, ctx.get(), 0);
    return buf;
}

// Opens `fileName` in format `fmt` through a byte context over `reader`,
// limited as every probe is. `io` and `format` receive the two contexts
// (`format` reads through `io`: release it first). Returns
// avformat_open_input's result, or AVERROR(ENOMEM) when FFmpeg cannot
// allocate; the byte context's deleter frees the buffer FFmpeg holds then.
int OpenThroughReader(TVOBStream* reader, const std::string& fileName, const AVInputFormat* fmt,
                      ff::AvioContextPtr& io, ff::InputFormatContextPtr& format) {
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!ioBuffer) return AVERROR(ENOMEM);
    io.reset(avio_alloc_context(ioBuffer, kIoBufferSize, 0, reader, ReadCallback, nullptr, SeekCallback));
    if (!io) {
        av_free(ioBuffer);
        return AVERROR(ENOMEM);
    }
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return AVERROR(ENOMEM);
    ctx->pb = io.get();
    ctx->io_open = RefuseNestedOpen;
    ctx->probesize = kProbeSizeLimit;
    ctx->max_analyze_duration = kAnalyzeDurationUs;
    // avformat_open_input frees the context itself on failure.
    const int r = avformat_open_input(&ctx, fileName.c_str(), fmt, nullptr);
    if (r >= 0) format.reset(ctx);
    return r;
}

// A long duration is believed when the file's packets reach it: a second,
// independent reading seeks to a minute before its end and looks at the time
// stamps it finds there. A header that claims hours over a clip of seconds
// fails the seek or finds early packets. The seek lands on the key frame
// before that point, which may lie many minutes back in a file with sparse
// key frames (one every ten minutes in a long recording of a still picture):
// the packets are read on from there, up to kClaimCheckBytes of them, until
// one reaches the last two minutes.
constexpr int64_t kClaimCheckLeadUs = 60'000'000;
constexpr int64_t kClaimCheckBytes = 16'000'000;
constexpr int kClaimCheckPackets = 1'000'000;

bool DurationReached(const std::string& fileName, const AVInputFormat* fmt, int64_t claimUs) {
    try {
        auto reader = std::make_unique<TVOBStream>();
        reader->OpenByName(fileName);
        ff::AvioContextPtr io;
        ff::InputFormatContextPtr ctx;
        if (OpenThroughReader(reader.get(), fileName, fmt, io, ctx) < 0) return false;
        if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return false;
        const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
        const int64_t target = start + std::max<int64_t>(0, claimUs - kClaimCheckLeadUs);
        // An index of every packet (MP4) finds the packet at the point itself.
        if (av_seek_frame(ctx.get(), -1, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0 &&
            av_seek_frame(ctx.get(), -1, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        ff::PacketPtr pkt(av_packet_alloc());
        if (!pkt) return false;
        // Within the minute looked back, or a little more for a sparse index.
        const int64_t needed = claimUs - 2 * kClaimCheckLeadUs;
        int64_t reached = 0, bytes = 0;
        for (int n = 0; n < kClaimCheckPackets && reached < needed && bytes < kClaimCheckBytes &&
                        av_read_frame(ctx.get(), pkt.get()) >= 0;
             ++n) {
            const AVStream* st = ctx->streams[pkt->stream_index];
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE)
                reached = std::max(reached, av_rescale_q(ts, st->time_base, AVRational{1, 1'000'000}) - start);
            bytes += std::max(pkt->size, 1);
            av_packet_unref(pkt.get());
        }
        return reached >= needed;
    } catch (const std::exception&) {
        return false;
    }
}

// The system's text of the reader's failed read (a part of a split
// recording that could not be opened, a failing disk); empty when the
// system failed nothing (a damaged or cut file) or the file went missing.
std::string ReadFailure(const TVOBStream& reader) {
    const int e = reader.ReadError();
    if (e == 0 || e == ENOENT || e == ENOTDIR) return {};
    return std::strerror(e);
}

} // namespace

std::string DurationText(int64_t us) {
    if (us < 0) us = 0;
    int64_t ms = us / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02d:%02d.%03d", ms / 3'600'000, int(ms / 60'000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000));
    return buf;
}

TAvInputfile::TAvInputfile() : impl_(std::make_unique<TImpl>()) {}

TAvInputfile::~TAvInputfile() { Close(); }

void TAvInputfile::Log(TSeverity severity, const std::string& format, const TLogArgs& args) const {
    if (OnLogMessage) OnLogMessage(this, severity, format, args);
}

bool TAvInputfile::FailProbe(TSeverity severity, const std::string& format, const TLogArgs& args) {
    Close();
    Log(severity, format, args);
    return false;
}

bool TAvInputfile::Open(const std::string& fileName) {
    Close();
    fileName_ = fileName;
    if (!fileName_.empty()) Probe();
    return opened_;
}

void TAvInputfile::Close() {
    CloseDecoders();
    impl_->decoders.clear();
    impl_->format.reset();
    impl_->avio.reset();
    impl_->reader.reset();
    impl_->inputFormat = nullptr;
    opened_ = false;
    transportStream_ = false;
    streamCount_ = audioCount_ = videoCount_ = 0;
    videoStreamIndex_ = -1;
    width_ = height_ = rotation_ = 0;
    pixelFormat_ = -1;
    sampleAspectNum_ = sampleAspectDen_ = 0;
    displayAspect_ = 0;
    frameRateNum_ = frameRateDen_ = 0;
    duration_ = 0;
    durationUs_ = 0;
    audioStreams_.clear();
    streams_.clear();
}

bool TAvInputfile::Probe() {
    Close();
    try {
        // The reader under everything: one file, a split recording or a VOB set.
        auto reader = std::make_unique<TVOBStream>();
        try {
            reader->OpenByName(fileName_);
        } catch (const TFileOpenError& e) {
            // The system's reason (too many open files, no permission) when
            // the file is there.
            if (!e.Reason().empty())
                return FailProbe(EVT_ERROR, "Cannot open input file \"%s\": %s", Args(fileName_, e.Reason()));
            return FailProbe(EVT_ERROR, "Cannot open input file \"%s\"", Args(fileName_));
        } catch (const std::exception&) {
            return FailProbe(EVT_ERROR, "Cannot open input file \"%s\"", Args(fileName_));
        }

        // Format: by the file's own name first, then by content.
        std::string baseName = Lower(fs::path(fileName_).filename().string());
        const AVInputFormat* fmt = av_find_input_format(baseName.c_str());
        if (!fmt) {
            uint8_t buf[kProbeBytes + AVPROBE_PADDING_SIZE] = {};
            int64_t got = reader->Read(buf, kProbeBytes);
            reader->Seek(0, TSeekOrigin::soBeginning);
            if (got > 0) {
                AVProbeData pd{};
                pd.filename = fileName_.c_str();
                pd.buf = buf;
                pd.buf_size = int(got);
                fmt = av_probe_input_format(&pd, 1);
            }
        }
        if (!fmt) return FailProbe(EVT_ERROR, "Cannot determine format of input file \"%s\"", Args(fileName_));
        impl_->inputFormat = fmt;
        transportStream_ = std::strcmp(fmt->name, "mpegts") == 0;

        lastResult_ = OpenThroughReader(reader.get(), fileName_, fmt, impl_->avio, impl_->format);
        impl_->reader = std::move(reader);
        if (lastResult_ < 0) {
            const std::string reason = ReadFailure(*impl_->reader);
            if (!reason.empty())
                return FailProbe(EVT_ERROR, "Cannot open input file \"%s\": %s", Args(fileName_, reason));
            return FailProbe(EVT_ERROR, "Cannot open input file \"%s\"", Args(fileName_));
        }
        AVFormatContext* ctx = impl_->format.get();

        if (impl_->reader->FileCount() > 1) {
            Log(EVT_INFO, "Group of files opened:", {});
            int n = 1;
            for (const std::string& member : impl_->reader->FileNames())
                Log(EVT_INFO, "#%d - \"%s\"", Args(n++, fs::path(member).filename().string()));
        }

        lastResult_ = avformat_find_stream_info(ctx, nullptr);
        if (lastResult_ < 0 && !ReadFailure(*impl_->reader).empty())
            return FailProbe(EVT_ERROR, "Cannot read input file \"%s\": %s",
                             Args(fileName_, ReadFailure(*impl_->reader)));
        if (lastResult_ < 0) return FailProbe(EVT_WARNING, "%s: Cannot find stream info", Args(fileName_));
        if (ctx->nb_streams == 0 || !VideoParametersKnown(ctx))
            return FailProbe(EVT_WARNING, "%s: Cannot find stream info", Args(fileName_));

        opened_ = true;
        audioCount_ = 0;
        videoCount_ = 0;

        // Duration: a container claim of 16 hours or more (or none at all) is
        // replaced by the size read at 4 Mbit/s, unless the file's own time
        // stamps reach it (a recording of a day and more is taken as it is).
        int64_t d = ctx->duration;
        const bool claimHolds = d != AV_NOPTS_VALUE && d >= kMaxTrustedDurationUs && DurationReached(fileName_, fmt, d);
        if (d == AV_NOPTS_VALUE || d < 0 || (d >= kMaxTrustedDurationUs && !claimHolds)) {
            d = FileSize() * 1'000'000 / kFallbackBytesPerSecond;
            ctx->duration = d;
        }
        durationUs_ = d;
        duration_ = double(d) / kMicrosecondsPerDay;
        PlannedDuration = std::max(PlannedDuration, duration_);

        streamCount_ = int(ctx->nb_streams);
        Log(EVT_INFO, "%d Stream(s) found - est. duration %s", Args(streamCount_, DurationText(durationUs_)));
        ReadStreamFacts();
        return true;
    } catch (const std::exception&) {
        // Allocation failures inside the steps above.
        return FailProbe(EVT_ERROR, "Cannot open input file \"%s\"", Args(fileName_));
    }
}

void TAvInputfile::ReadStreamFacts() {
    AVFormatContext* ctx = impl_->format.get();
    streams_.clear();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        AVCodecParameters* par = st->codecpar;
        TAvStreamInfo info;
        info.Index = int(i);
        info.Kind = KindOf(par->codec_type);
        info.CodecId = int(par->codec_id);
        info.CodecName = avcodec_get_name(par->codec_id);
        info.BitRate = par->bit_rate;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            info.DurationUs = av_rescale_q(st->duration, st->time_base, AVRational{1, 1'000'000});
        if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0))
            info.Language = lang->value;

        switch (par->codec_type) {
        case AVMEDIA_TYPE_AUDIO: {
            audioStreams_.push_back(int(i));
            if (par->ch_layout.nb_channels == 0) {
                av_channel_layout_uninit(&par->ch_layout);
                av_channel_layout_default(&par->ch_layout, 2);
                Log(EVT_WARNING, "Stream #%d (audio): Cannot get # of channels, assuming 2", Args(int(i)));
            }
            if (par->sample_rate == 0) par->sample_rate = 48000;
            info.Channels = par->ch_layout.nb_channels;
            info.SampleRate = par->sample_rate;
            ++audioCount_;
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            break;
        case AVMEDIA_TYPE_VIDEO: {
            videoStreamIndex_ = int(i);
            width_ = par->width;
            height_ = par->height;
            pixelFormat_ = par->format;
            AVRational sar = par->sample_aspect_ratio;
            // Containers may carry the aspect the bitstream lacks.
            if (sar.num <= 0 || sar.den <= 0) sar = st->sample_aspect_ratio;
            if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 0};
            sampleAspectNum_ = sar.num;
            sampleAspectDen_ = sar.den;
            displayAspect_ = (sar.den > 0 && height_ > 0) ? av_q2d(sar) * width_ / height_ : 0;
            if (displayAspect_ == 0) {
                if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO && width_ == 480 && height_ > 0) {
                    // Half-D1 MPEG-2 without aspect information: pixels of a 4:3 picture.
                    AVRational q = av_d2q(4.0 * height_ / (3.0 * width_), 1000);
                    sampleAspectNum_ = q.num;
                    sampleAspectDen_ = q.den;
                    displayAspect_ = av_q2d(q) * width_ / height_;
                } else if (height_ > 0) {
                    displayAspect_ = double(width_) / height_;
                }
            }
            // A display matrix (phones write portrait video this way) turns the
            // picture; a quarter turn swaps the displayed width and height.
            rotation_ = StreamRotation(st);
            if (rotation_ == 90 || rotation_ == 270) {
                std::swap(width_, height_);
                std::swap(sampleAspectNum_, sampleAspectDen_);
                if (displayAspect_ > 0) displayAspect_ = 1 / displayAspect_;
            }
            AVRational rate = st->r_frame_rate;
            if (rate.num <= 0 || rate.den <= 0) rate = st->avg_frame_rate;
            if (rate.num <= 0) {
                int base = rate.den > 0 ? rate.den : 1;
                rate = AVRational{25 * base, base};
                st->r_frame_rate = rate;
                st->avg_frame_rate = rate;
                Log(EVT_WARNING, "Stream #%d (video): Cannot get frame rate, assuming %.2f", Args(int(i), av_q2d(rate)));
            }
            frameRateNum_ = rate.num;
            frameRateDen_ = rate.den;
            info.Width = width_;
            info.Height = height_;
            info.PixelFormat = pixelFormat_;
            info.SampleAspectNum = sampleAspectNum_;
            info.SampleAspectDen = sampleAspectDen_;
            info.DisplayAspect = displayAspect_;
            info.FrameRateNum = frameRateNum_;
            info.FrameRateDen = frameRateDen_;
            ++videoCount_;
            break;
        }
        default:
            Log(EVT_WARNING, "Stream #%d (unknown): skipped (codec type %d)", Args(int(i), int(par->codec_type)));
            break;
        }
        info.Description = Describe(st);
        streams_.push_back(std::move(info));
    }
}

std::vector<std::string> TAvInputfile::GroupFiles() const {
    return impl_->reader ? impl_->reader->FileNames() : std::vector<std::string>{};
}

int64_t TAvInputfile::FileSize() const { return impl_->reader ? impl_->reader->Size() : 0; }

std::string TAvInputfile::StreamDescription(int index) const {
    if (index < 0 || index >= streamCount_ || size_t(index) >= streams_.size()) return "unexisting stream";
    return streams_[size_t(index)].Description;
}

std::string TAvInputfile::FormatName() const {
    return impl_->inputFormat && opened_ ? impl_->inputFormat->name : "unknown";
}

double TAvInputfile::FrameRate() const {
    if (frameRateDen_ == 0) return frameRateNum_;
    return double(frameRateNum_) / frameRateDen_;
}

int TAvInputfile::AudioStreamIndex(int n) const {
    if (n < 0 || n >= audioCount_ || size_t(n) >= audioStreams_.size()) return -1;
    return audioStreams_[size_t(n)];
}

int TAvInputfile::AudioChannels(int n) const {
    int idx = AudioStreamIndex(n);
    if (!opened_ || idx < 0) return 0;
    return streams_[size_t(idx)].Channels;
}

int TAvInputfile::AudioSampleRate(int n) const {
    int idx = AudioStreamIndex(n);
    if (!opened_ || idx < 0) return 0;
    return streams_[size_t(idx)].SampleRate;
}

bool TAvInputfile::OpenDecoders() {
    if (decodersOpen_) return true;
    AVFormatContext* ctx = impl_->format.get();
    if (!ctx) return false;
    impl_->decoders.resize(ctx->nb_streams);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (impl_->decoders[i]) continue;
        AVStream* st = ctx->streams[i];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            Log(EVT_WARNING, "Unsupported decoder (id=%d) for input stream #%d", Args(int(st->codecpar->codec_id), int(i)));
            continue;
        }
        ff::CodecContextPtr dec(avcodec_alloc_context3(codec));
        if (!dec) return false;
        lastResult_ = avcodec_parameters_to_context(dec.get(), st->codecpar);
        if (lastResult_ < 0) return false;
        dec->pkt_timebase = st->time_base;
        dec->framerate = st->r_frame_rate;
        dec->workaround_bugs = kWorkaroundBugs;
        dec->error_concealment = kErrorConcealment;
        dec->idct_algo = kIdctAlgorithm;
        dec->debug = 0;
        dec->flags &= ~AV_CODEC_FLAG_BITEXACT;
        if (codec->type == AVMEDIA_TYPE_VIDEO || codec->type == AVMEDIA_TYPE_AUDIO) {
            dec->thread_count = kDecoderThreads;
            dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        lastResult_ = avcodec_open2(dec.get(), codec, nullptr);
        if (lastResult_ < 0) return false;
        impl_->decoders[i] = std::move(dec);
    }
    decodersOpen_ = true;
    return true;
}

void TAvInputfile::CloseDecoders() {
    if (!decodersOpen_) return;
    impl_->decoders.clear();
    decodersOpen_ = false;
}

bool TAvInputfile::ReadPacket(AVPacket* packet) {
    AVFormatContext* ctx = impl_->format.get();
    if (!ctx || !packet) return false;
    av_packet_unref(packet);
    lastResult_ = av_read_frame(ctx, packet);
    if (lastResult_ < 0) {
        // A failed read of the file makes most demuxers report the end of
        // the file: the byte context remembers the real cause.
        if (ctx->pb && ctx->pb->error < 0 && ctx->pb->error != AVERROR_EOF) {
            lastResult_ = ctx->pb->error;
            return false;
        }
        if (lastResult_ == AVERROR_EOF || avio_feof(ctx->pb)) AtEnd = true;
        return false;
    }
    return true;
}

bool TAvInputfile::DecodePacket(int streamIndex, const AVPacket* packet, AVFrame* frame, bool& gotFrame) {
    gotFrame = false;
    AVCodecContext* dec = DecoderContext(*this, streamIndex);
    if (!dec || !frame) return false;
    if (dec->codec_type != AVMEDIA_TYPE_VIDEO && dec->codec_type != AVMEDIA_TYPE_AUDIO) return false;
    int r = avcodec_send_packet(dec, packet);
    if (r == AVERROR(EAGAIN)) {
        // The decoder holds finished frames: hand one out, then queue the packet.
        lastResult_ = avcodec_receive_frame(dec, frame);
        if (lastResult_ == 0) gotFrame = true;
        else if (lastResult_ != AVERROR(EAGAIN) && lastResult_ != AVERROR_EOF) return false;
        lastResult_ = avcodec_send_packet(dec, packet);
        return lastResult_ >= 0 || lastResult_ == AVERROR(EAGAIN) || lastResult_ == AVERROR_EOF || gotFrame;
    }
    if (r < 0 && r != AVERROR_EOF) {
        lastResult_ = r;
        return false;
    }
    return ReceiveFrame(streamIndex, frame, gotFrame);
}

bool TAvInputfile::ReceiveFrame(int streamIndex, AVFrame* frame, bool& gotFrame) {
    gotFrame = false;
    AVCodecContext* dec = DecoderContext(*this, streamIndex);
    if (!dec || !frame) return false;
    lastResult_ = avcodec_receive_frame(dec, frame);
    if (lastResult_ == 0) {
        gotFrame = true;
        return true;
    }
    return lastResult_ == AVERROR(EAGAIN) || lastResult_ == AVERROR_EOF;
}

bool TAvInputfile::DecodeVideoPacket(const AVPacket* packet, AVFrame* picture, bool& gotPicture) {
    return DecodePacket(videoStreamIndex_, packet, picture, gotPicture);
}

bool TAvInputfile::SeekTo(int64_t timestampUs) {
    AVFormatContext* ctx = impl_->format.get();
    if (!ctx) return false;
    lastResult_ = av_seek_frame(ctx, -1, timestampUs, 0);
    if (lastResult_ >= 0) {
        AtEnd = false;
        for (auto& dec : impl_->decoders)
            if (dec) avcodec_flush_buffers(dec.get());
        return true;
    }
    int64_t size = FileSize();
    AtEnd = size > 0 && double(ReaderPosition()) >= kAtEndFraction * double(size);
    return false;
}

int64_t TAvInputfile::StartTimeUs() const {
    const AVFormatContext* ctx = impl_->format.get();
    return ctx && ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
}

int64_t TAvInputfile::ReaderPosition() const { return impl_->reader ? impl_->reader->Position() : 0; }

int64_t TAvInputfile::BytesRead() const { return impl_->reader ? impl_->reader->BytesRead() : 0; }

} // namespace kavori
