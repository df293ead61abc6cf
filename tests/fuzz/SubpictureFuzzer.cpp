// libFuzzer target for the SRT reader and the subpicture run-length coder.
// The unit suite runs the same checks briefly with fixed seeds
// (tests/subpicture/RandomInputTest.cpp); this target runs them without limits:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Itests \
//     tests/fuzz/SubpictureFuzzer.cpp src/dvd/subpicture/Spu.cpp \
//     src/dvd/subpicture/SrtReader.cpp src/dvd/subpicture/CodePageConverter.cpp \
//     src/support/LogEvent.cpp -o subpicture_fuzzer
//   ./subpicture_fuzzer -max_total_time=60
//
// scripts/fuzz.sh does both; the test script runs it for 15 s.
//
// The first input byte chooses the target: even = SRT text (the second byte
// picks the code page and whether UTF-8 is detected; every entry's markup is
// read too), odd = one line of pixels for the run-length coder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dvd/subpicture/CodePageConverter.h"
#include "dvd/subpicture/Spu.h"
#include "dvd/subpicture/SrtReader.h"
#include "subpicture/SpuReader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The markup of an entry: one styled line per text line, no empty run, no two
// neighbouring runs of one style, never more text than went in, and text that
// was well-formed UTF-8 stays so (tags are cut at ASCII bytes only).
void CheckMarkup(const std::vector<std::string>& lines) {
    const std::vector<kavori::TSrtTextLine> styled = kavori::ParseSrtMarkup(lines);
    Check(styled.size() == lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t length = 0;
        std::string text;
        for (size_t k = 0; k < styled[i].size(); ++k) {
            const kavori::TSrtTextRun& run = styled[i][k];
            Check(!run.Text.empty());
            Check(run.Style <= (kavori::ts_bold | kavori::ts_italic | kavori::ts_underline));
            if (k > 0) Check(run.Style != styled[i][k - 1].Style);
            length += run.Text.size();
            text += run.Text;
        }
        Check(length <= lines[i].size());
        if (kavori::IsValidUtf8(lines[i])) Check(kavori::IsValidUtf8(text));
    }
}

void FuzzSrt(const uint8_t* data, size_t size) {
    static const int codePages[] = {1252, 1251, 65001, 932, 1200, 99999};
    const int codePage = size ? codePages[data[0] % 6] : 1252;
    kavori::TCodePageConverter converter(codePage);
    kavori::TSrtReader reader(converter, [](kavori::TSrtEntry& e) {
        Check(!e.Lines.empty());
        Check(e.EndMs > e.StartMs);
        CheckMarkup(e.Lines);
    });
    reader.DetectUtf8 = size && (data[0] / 6) % 2 == 1;
    reader.OnLogMessage = [](const void*, kavori::TSeverity, const std::string& f, const kavori::TLogArgs& a) {
        std::string out;
        Check(kavori::FormatText(f, a, out));
    };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Check(reader.Read(text.substr(size ? 1 : 0), "fuzz.srt") >= 0);
}

void FuzzRle(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const uint16_t colourWord = uint16_t(data[0] << 8 | data[1]);
    data += 2;
    size -= 2;
    // Each input byte is one pixel: its low 4 bits pick a palette colour (or,
    // above 15, a colour outside the palette); high bits repeat it.
    std::vector<uint32_t> line;
    for (size_t i = 0; i < size && line.size() < 1440; ++i) {
        const uint32_t colour = (data[i] & 0x1F) < 16 ? kavori::DefaultPalette[data[i] & 0xF] : 0xFF123456u;
        line.insert(line.end(), size_t(1 + (data[i] >> 5) * 17), colour);
    }
    kavori::BitWriter out;
    const int width = int(line.size());
    const int bits = kavori::SpuEncodeLine(line.data(), width, kavori::DefaultPalette, colourWord, out);
    Check(bits <= 1440);
    kavori::test::NibbleReader r(out.bytes(), 0);
    const kavori::test::DecodedLine d = kavori::test::DecodeLine(r, width);
    Check(int(d.bits) == bits);
    int x = 0;
    while (x < width && d.codes[size_t(x)] == kavori::SpuPixelCode(line[size_t(x)], kavori::DefaultPalette, colourWord))
        ++x;
    if (x < width) {
        Check(bits > 1408 && d.endedByRestOfLine);
        for (; x < width; ++x) Check(d.codes[size_t(x)] == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) FuzzRle(data + 1, size - 1);
    else FuzzSrt(data + 1, size - 1);
    return 0;
}
