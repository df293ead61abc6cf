#pragma once
// The video side of a title: decoded pictures in, MPEG-2 packets out.
// Frame-rate conversion by repeating and dropping pictures, pixel-format
// conversion and scaling into the area between the bars, black bars, the
// preview picture and the MPEG-2 encoder with DVD settings. The coded
// pictures go through a model of the decoder buffer: pictures the linear
// quantiser scale cannot hold within the peak rate or the average make the
// path change to the non-linear scale (a new encoder, starting a new closed
// group of pictures) and back once the pictures are easy again; a picture
// that does not fit even so is reported.
// Engine-internal (includes FFmpeg headers).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/FFmpegWrappers.h"
#include "engine/FrameRateConverter.h"
#include "engine/OutputDecisions.h"
#include "engine/RateModel.h"
#include "support/LogEvent.h"

namespace kavori {

// An FFmpeg error code as our error text ("Invalid argument", ...).
std::string AvErrorText(int errnum);

// Applies the MPEG-2 settings to an encoder context that has not been opened:
// size, rate (snapped to the encoder's nearest supported rate), pixel format,
// GOP, B-frames, rate control and quantiser settings, sample aspect.
// `threads` slice threads; `strict` the compliance level. Fails, naming the
// option and FFmpeg's reason, when the encoder or its codec context refuses
// a value.
TStatus ConfigureMpeg2Encoder(AVCodecContext* c, const TVideoEncoderSettings& s, double frameAspect, int threads);

// The frame rate the encoder will really use for the settings (the supported
// rate nearest the requested one).
AVRational SnappedFrameRate(const AVCodec* codec, const TVideoEncoderSettings& s);

struct TVideoPathSetup {
    TVideoEncoderSettings Encoder; // after the DVD target, rates set
    double FrameAspect = 4.0 / 3.0;
    TBars Bars;
    int InWidth = 0, InHeight = 0; // decoded picture size
    bool Preview = false;
    int Threads = 2;               // encoder slice threads
    // Times (days from the title's start, as chapters hold them) where a
    // closed group of pictures must begin: the output picture at or just
    // after each becomes an I picture that starts a VOBU.
    std::vector<double> KeyTimesDays;
    int OutputStream = 0;          // its number in the title, for the messages
    // Film for an NTSC title: the encoder runs at 24000/1001 and every coded
    // picture's headers are rewritten for 2:3 pulldown (a 29.97 stream that
    // repeats fields by flag); the packets keep picture numbers as time stamps.
    bool Pulldown = false;
};

class TVideoEncodePath {
public:
    static constexpr std::chrono::milliseconds kPreviewInterval{200};

    TVideoEncodePath() = default;
    ~TVideoEncodePath();
    TVideoEncodePath(const TVideoEncodePath&) = delete;
    TVideoEncodePath& operator=(const TVideoEncodePath&) = delete;

    // Finds and opens the encoder; a failure names the output stream and
    // gives FFmpeg's reason.
    TStatus Open(const TVideoPathSetup& setup);
    AVCodecContext* Encoder() const { return enc_.get(); }
    AVRational TimeBase() const;
    bool IsOpen() const { return bool(enc_); }
    TScalePath Path() const { return path_; }

    // One decoded picture whose time on the title's time line is syncTime
    // seconds. It is held until the next picture (or Flush) tells how many
    // output slots it fills (TFrameRateConverter); the previous picture is
    // encoded that many times, none when dropped. Returns the size of the
    // last packet written (0 when none).
    int Encode(const AVFrame* picture, double syncTime);
    // Encodes the held last picture and drains the encoder's delayed
    // pictures; reports pictures that exceeded the decoder buffer and an
    // average that could not be held.
    void Flush();
    // Closes the encoder and frees the work pictures.
    void Close();

    // Encoded packets, timestamps in the encoder's time base.
    std::function<void(AVPacket* packet)> OnPacket;
    // The final picture as 32-bit BGRA at the encoder's size (preview only;
    // at most one every kPreviewInterval).
    std::function<void(const uint8_t* bgra, int64_t counter)> OnPreviewFrame;
    // Raised once per decoded picture handed over, before encoding.
    std::function<void()> OnPicture;
    std::function<void(TSeverity, const std::string&, const TLogArgs&)> OnLog;
    // Asked before every output picture: once it answers true, no further
    // picture is encoded (a held picture's repeats included).
    std::function<bool()> Cancelled;

    // Counters.
    int64_t SyncOutCounter = 0; // pictures handed to the encoder
    int64_t FrameNumber = 0;
    int64_t Duplicated = 0;
    int64_t Dropped = 0;
    int64_t Pictures = 0;       // decoded pictures received
    int64_t QualitySum = 0;     // sum of the coded pictures' lambda-scaled quantisers
    int64_t VideoBytes = 0;
    int64_t ScaleChanges = 0;       // changes of the quantiser scale (each a new encoder)
    int64_t PicturesOverPeak = 0;   // coded pictures that did not fit the decoder buffer
    TQuantiserRange Scale() const { return scale_; }
    // Seconds of the output pictures handed to the encoder so far.
    double OutputSeconds() const;
    // Average bits per second of the coded pictures over those seconds, taken
    // as at least `minSeconds` (0 while no time has passed).
    double AverageBitRate(double minSeconds = 0) const;
    // Preview on or off while running.
    bool Preview = false;
    // The time source of the preview's pacing (a test hands in its own).
    std::function<std::chrono::steady_clock::time_point()> PreviewClock = [] { return std::chrono::steady_clock::now(); };

private:
    const AVFrame* Prepare(const AVFrame* picture);
    AVFrame* NextWorkPicture();
    bool ScalerFor(const AVFrame* picture, int width, int height);
    void PaintBars(AVFrame* f);
    int EncodeHeld(int64_t copies);
    void MakePreview(const AVFrame* f);
    // Opens the encoder with `scale`; a failure gives FFmpeg's reason.
    TStatus OpenEncoder(TQuantiserRange scale, int64_t initialOccupancy);
    // Bytes of the picture coded alone as an I picture at the coarsest linear step.
    int64_t CoarsestIntraSize(const AVFrame* picture);
    void Restart(TQuantiserRange scale);
    // The picture type forced on output picture `index` (AV_PICTURE_TYPE_NONE: the encoder chooses).
    int PictureTypeFor(int64_t index);
    void Log(TSeverity severity, const std::string& format, const TLogArgs& args);

    // A picture handed to the current encoder, kept until its coded picture
    // has left, and a coded picture waiting to leave.
    struct TSent {
        ff::FramePtr frame;
        int64_t index = 0; // output picture number
    };
    struct THeld {
        ff::PacketPtr packet;
        int64_t index = 0;
    };
    void Send(const AVFrame* picture, int64_t index);
    // The picture at half resolution, scaled back up (the softened range).
    ff::FramePtr Soften(const AVFrame* picture);
    void Receive();
    void DeliverRun(bool all);
    void Deliver(THeld& held);

    TVideoPathSetup setup_;
    ff::CodecContextPtr enc_;
    const AVCodec* codec_ = nullptr;
    TQuantiserRange scale_ = TQuantiserRange::qr_linear;
    TQuantiserRange wanted_ = TQuantiserRange::qr_linear;
    std::unique_ptr<TVbvModel> vbv_;
    std::unique_ptr<TQuantiserScalePolicy> policy_;
    std::deque<TSent> sent_;
    std::vector<THeld> held_;
    int64_t delivered_ = 0; // output pictures whose coded pictures have left
    int64_t ptsBase_ = 0;   // output picture number at the current encoder's time stamp 0
    std::vector<int64_t> keySlots_; // output pictures that begin a closed group of pictures
    int64_t lastKey_ = 0;           // output picture of the latest I picture handed over
    int vobuPictures_ = 10;         // pictures in the shortest VOBU (0.4 s)
    int lastSize_ = 0;
    TScalePath path_ = TScalePath::sp_unchanged;
    std::vector<ff::FramePtr> workPictures_; // full-size pictures in the encoder's format, bars painted
    ff::FramePtr send_;     // reference handed to the encoder
    ff::FramePtr heldPicture_; // the last picture received, not yet encoded
    TFrameRateConverter rateConverter_;
    bool clockStarted_ = false;
    ff::PacketPtr packet_;
    ff::SwsContextPtr sws_;
    int scalerIn_[3] = {0, 0, -1}, scalerOut_[2] = {0, 0};
    ff::SwsContextPtr previewSws_;
    ff::SwsContextPtr downSws_;
    ff::SwsContextPtr upSws_;
    std::vector<uint8_t> preview_;
    std::optional<std::chrono::steady_clock::time_point> lastPreview_;
    AVPixelFormat encFormat_ = AV_PIX_FMT_YUV420P;
};

} // namespace kavori
