#pragma once
// The still encoder: pictures drawn by a callback are encoded as a short
// DVD-compliant MPEG-2 video stream without sound and multiplexed through the
// DVD multiplexer into one VOB file. The title menu is its user: ten frames of
// the menu page become VIDEO_TS.VOB, and the encoder's title collection (which
// the menu has given its highlight subpicture) goes to the IFO writer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/LogEvent.h"

struct AVCodecContext;

namespace kavori {

class TVobuCollection;

class TFFMpeg_encoder {
public:
    // Draws picture `index` into a 32-bit picture (bytes B, G, R, A per pixel,
    // `stride` bytes per row) of width x height; may set `stop`.
    using TFrameRenderer = std::function<void(int index, bool& stop, uint8_t* pixels, int height, int width, int stride)>;

    TFFMpeg_encoder();
    ~TFFMpeg_encoder();
    TFFMpeg_encoder(const TFFMpeg_encoder&) = delete;
    TFFMpeg_encoder& operator=(const TFFMpeg_encoder&) = delete;

    // "pal" or "ntsc" in any case; anything else throws KavoriError("Incorrect video standard set").
    void SetStandard(const std::string& name);
    const std::string& Standard() const { return standard_; }

    double ScaleFactor = 1.0;
    bool SizeFromWidth = true;
    double FrameAspect = 4.0 / 3.0;
    bool NoSound = true;
    bool WriteToPlainFile = true;
    int TitleNumber = 0;
    TFrameRenderer FrameRenderer;
    TLogMessageEvent OnLogMessage;

    // Size of the picture the renderer draws (720 x 540 for 4:3, 720 x 408 for 16:9).
    int SourceWidth() const;
    int SourceHeight() const;
    // Encoded size (720 x 576 or 720 x 480).
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Frame rate as the encoder uses it (25/1, or 30000/1001 for NTSC).
    int RateNum() const;
    int RateDen() const;

    // Prepares the output (see the class comment). Throws KavoriError on failure.
    void Open(const std::string& outputName);
    void SetFrameCount(int n);
    int FrameCount() const { return frameCount_; }
    double Duration() const { return duration_; } // days
    // Encodes the pictures; true when no stop was requested. Throws KavoriError
    // when the encoder or the output fails.
    bool Encode(int chapter);
    void Stop() { stop_ = true; }
    int EncodedPictures() const { return encoded_; }

    TVobuCollection& Collection() { return *collection_; }
    // Hands the collection over (the encoder forgets it).
    std::unique_ptr<TVobuCollection> TakeCollection();

private:
    AVCodecContext* OpenEncoder();
    void EncodePictures(AVCodecContext* c);
    void CloseOutput();
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    std::unique_ptr<TVobuCollection> collection_;
    std::string standard_ = "pal";
    std::string outputName_;
    int width_ = 720, height_ = 576, gop_ = 12;
    int rateNum_ = 25, rateDen_ = 1;
    int frameCount_ = 0;
    double duration_ = 0;
    bool stop_ = false;
    int encoded_ = 0;
};

} // namespace kavori
