// Peak memory of the DVD multiplexer: muxes a synthetic title (MPEG-2 video
// in GOPs of 12 with two B pictures, AC-3 448 kbit/s) through the interleaving
// queue and prints the peak resident memory and the peak of the VOBU buffer.
//   mux_memory [minutes=10] [video kbit/s=9000] [output folder: VOB files are
//   written there; without it the bytes are only counted]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/InterleavedWriter.h"
#include "dvd/mux/VobFile.h"
#include "dvd/mux/VobStreamOutput.h"

namespace {

class CountingOutput : public kavori::TMuxOutput {
public:
    int64_t Size() override { return size_; }
    void Write(const uint8_t*, size_t count) override { size_ += int64_t(count); }

private:
    int64_t size_ = 0;
};

std::vector<uint8_t> picture(int tr, int type, size_t size) {
    std::vector<uint8_t> d;
    if (type == 1) d = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81,
                        0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};
    d.insert(d.end(), {0x00, 0x00, 0x01, 0x00, uint8_t(tr >> 2), uint8_t((tr & 3) << 6 | type << 3), 0xFF, 0xF8});
    d.resize(size, 0xA5);
    return d;
}

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kavori;
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
    const double kbps = argc > 2 ? std::atof(argv[2]) : 9000;
    const std::string folder = argc > 3 ? argv[3] : "";
    const long rssBefore = peakRssKb();

    TVobuCollection collection;
    collection.PrepareChapters();
    TVOBStream stream;
    std::unique_ptr<TMuxOutput> output;
    if (folder.empty()) {
        output = std::make_unique<CountingOutput>();
    } else {
        stream.OpenForWriting(folder, 1);
        output = std::make_unique<TVobStreamOutput>(stream);
    }
    TDvdMuxer mux(*output);
    mux.SetParameters({"pal", &collection});
    if (!mux.WriteHeader({{msk_video, mc_mpeg2video, 0, 0}, {msk_audio, mc_ac3, 6, 48000}}).Ok()) return 1;
    TInterleavedWriter writer(mux, 2);

    // Picture sizes in the ratio I:P:B = 4:2:1 averaging the asked rate.
    const double avg = kbps * 1000 / 8 / 25;
    const size_t bSize = size_t(avg * 12 / (4 + 3 * 2 + 8));
    const int pictures = int(minutes * 60 * 25);
    int64_t audioPts = 0;
    int64_t peakBuffer = 0;
    for (int d = 0; d < pictures; ++d) {
        const int g = d / 12, i = d % 12;
        // decoding order I2 B0 B1 P5 B3 B4 P8 B6 B7 P11 B9 B10
        const int type = i == 0 ? 1 : i % 3 == 0 ? 2 : 3;
        const int tr = type == 3 ? i - 1 : i + 2;
        const size_t size = type == 1 ? 4 * bSize : type == 2 ? 2 * bSize : bSize;
        writer.Write({0, int64_t(g * 12 + tr) * 3600, int64_t(d - 1) * 3600, 3600,
                      type == 1 ? TMuxPacket::kKeyFrame : 0u, picture(tr, type, size)});
        while (audioPts <= int64_t(d) * 3600) {
            writer.Write({1, audioPts, audioPts, 2880, TMuxPacket::kKeyFrame, std::vector<uint8_t>(1792, 0x77)});
            audioPts += 2880;
        }
        if (mux.BufferedBytes() > peakBuffer) peakBuffer = mux.BufferedBytes();
    }
    writer.Flush();
    mux.WriteTrailer();
    stream.Close();

    std::printf("title: %.1f min, video %.0f kbit/s + AC-3 448 kbit/s\n", minutes, kbps);
    std::printf("written: %.1f MiB in %d VOBUs\n", double(collection.BytesWritten()) / 1048576.0,
                collection.VobuCount());
    std::printf("peak VOBU buffer: %.1f MiB\n", double(peakBuffer) / 1048576.0);
    std::printf("peak resident memory: %.1f MiB (%.1f MiB before muxing)\n", double(peakRssKb()) / 1024.0,
                double(rssBefore) / 1024.0);
    return 0;
}
