// The audio preview's worker: reads the file packet by packet, decodes the
// chosen stream, converts its samples to 16-bit interleaved PCM and writes
// them to the sound output. Runs on its own thread (one per player).
#include "app/AudioPreview.h"

#include <vector>

#include "engine/AvInputfile.h"
#include "engine/AvInputfileInternal.h"
#include "engine/FFmpegWrappers.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace kavori {

namespace {

// Input format, sample rate and channel layout that the current resampler was built for;
// writeFrame compares each decoded frame with it and rebuilds the resampler when they differ.
struct SwrConfig {
    int format = -1;
    int rate = 0;
    AVChannelLayout layout{};
};

// True only when format, rate and layout all match; av_channel_layout_compare returns 0 for equal
// layouts.
bool SameConfig(const SwrConfig& c, const AVFrame* f) {
    return c.format == f->format && c.rate == f->sample_rate && av_channel_layout_compare(&c.layout, &f->ch_layout) == 0;
}

} // namespace

// The log handler is set before Open so messages from opening reach it; streamIndex_ stays -1 when
// the file cannot be opened.
TAVAudioStreamPlayer::TAVAudioStreamPlayer(const std::string& fileName, int audioIndex, TSoundOutputFactory makeOutput,
                                           TLogMessageEvent onLogMessage)
    : input_(std::make_unique<TAvInputfile>()), makeOutput_(std::move(makeOutput)), onLog_(std::move(onLogMessage)) {
    input_->OnLogMessage = onLog_;
    if (input_->Open(fileName)) streamIndex_ = input_->AudioStreamIndex(audioIndex);
}

// The worker reads through input_, so it is stopped and joined before the file is closed.
TAVAudioStreamPlayer::~TAVAudioStreamPlayer() {
    Stop();
    Wait();
    input_->Close();
}

bool TAVAudioStreamPlayer::FileOpened() const { return input_->Opened(); }

// A worker that has ended (playing_ false) can still be joinable, and assigning a new std::thread
// over a joinable one calls std::terminate, so it is joined first. playing_ is set before the
// thread starts, so a second Play in between returns at once.
void TAVAudioStreamPlayer::Play() {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (playing_) return;
    if (worker_.joinable()) worker_.join();  // an ended worker not yet collected
    stop_ = false;
    playing_ = true;
    if (OnPlayStart) OnPlayStart();
    worker_ = std::thread([this] { run(); });
}

// Only raises the flag; the worker sees it between packets and frames, and nothing is joined here.
void TAVAudioStreamPlayer::Stop() { stop_ = true; }

// Joining from the worker itself, for instance from OnPlayEnd, would throw, so that case is
// skipped. The lock is held while joining, so a concurrent Play waits.
void TAVAudioStreamPlayer::Wait() {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void TAVAudioStreamPlayer::run() {
    auto finish = [this] {
        playing_ = false;
        if (OnPlayEnd) OnPlayEnd();
    };
    // finish runs on every exit path, so Playing() goes false and OnPlayEnd is raised even when
    // nothing plays.
    if (!input_->Opened() || !input_->OpenDecoders()) {
        finish();
        return;
    }
    // With no decoder context, no output is opened and channels stays 0; packets are then read to
    // the end without being decoded.
    AVCodecContext* dec = DecoderContext(*input_, streamIndex_);
    std::unique_ptr<TSoundOutput> output;
    int channels = 0;
    if (dec) {
        // For example, 6-channel AC-3 gets 6 channels and the speaker mask, 6-channel AAC gets 2,
        // and mono gets 1; an unknown count counts as 2.
        const int sourceChannels = dec->ch_layout.nb_channels > 0 ? dec->ch_layout.nb_channels : 2;
        // An AC-3 stream plays with all its channels; anything else at most as stereo.
        channels = dec->codec_id == AV_CODEC_ID_AC3 ? sourceChannels : std::min(sourceChannels, 2);
        const int rate = dec->sample_rate > 0 ? dec->sample_rate : 48000;
        output = makeOutput_ ? makeOutput_() : nullptr;
        if (!output || !output->OpenDevice(rate, channels, channels > 2 ? MultiChannelSpeakerMask : 0, BufferCount,
                                           FramesPerBuffer, 16)) {
            input_->CloseDecoders();
            finish();
            return;
        }
        outChannels_ = channels;
        outRate_ = rate;
    }

    ff::PacketPtr packet = ff::MakePacket();
    ff::FramePtr frame = ff::MakeFrame();
    ff::SwrContextPtr swr;
    SwrConfig config;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels > 0 ? channels : 2);
    // 16-bit samples: 6 channels give 12 bytes per frame, so bufferFrames = 131072 / 12 = 10922.
    const int bytesPerFrame = (channels > 0 ? channels : 2) * 2;
    std::vector<uint8_t> buffer(DecodeBufferBytes);
    const int bufferFrames = int(DecodeBufferBytes / size_t(bytesPerFrame));

    auto writeFrame = [&](AVFrame* f) {
        // On failure the frame is dropped and swr is left empty, so the next frame tries again.
        if (!swr || !SameConfig(config, f)) {
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, outRate_, &f->ch_layout,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(raw) < 0) {
                swr_free(&raw);
                swr.reset();
                return;
            }
            swr.reset(raw);
            config.format = f->format;
            config.rate = f->sample_rate;
            // The old layout is released before the copy, since the copy can allocate.
            av_channel_layout_uninit(&config.layout);
            av_channel_layout_copy(&config.layout, &f->ch_layout);
        }
        uint8_t* out[1] = {buffer.data()};
        // A frame may yield more than bufferFrames, for example when upsampling; the loop drains
        // the rest in buffer-sized pieces.
        int got = swr_convert(swr.get(), out, bufferFrames, const_cast<const uint8_t**>(f->extended_data),
                              f->nb_samples);
        while (got > 0 && !stop_) {
            output->WriteSamples(buffer.data(), size_t(got) * size_t(bytesPerFrame));
            got = swr_convert(swr.get(), out, bufferFrames, nullptr, 0);  // what the resampler still holds
        }
    };

    while (!stop_ && input_->ReadPacket(packet.get())) {
        if (output && packet->stream_index == streamIndex_) {
            bool gotFrame = false;
            bool ok = input_->DecodePacket(streamIndex_, packet.get(), frame.get(), gotFrame);
            // One packet can yield several frames; ReceiveFrame fetches the remaining ones.
            while (ok && gotFrame && !stop_) {
                writeFrame(frame.get());
                av_frame_unref(frame.get());
                ok = input_->ReceiveFrame(streamIndex_, frame.get(), gotFrame);
            }
        }
        av_packet_unref(packet.get());
        // Resetting right after a stop silences the queued buffers at once instead of letting them
        // play out.
        if (stop_ && output) output->ResetDevice();
    }
    if (output) {
        if (stop_) {
            output->ResetDevice();
        } else {
            // On a natural end, the partly filled buffer is flushed so the last samples are heard
            // before closing.
            output->FlushSamples();
        }
        output->CloseDevice();
        output.reset();
    }
    av_channel_layout_uninit(&config.layout);
    av_channel_layout_uninit(&outLayout);
    input_->CloseDecoders();
    finish();
}

} // namespace kavori
