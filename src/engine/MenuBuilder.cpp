/*
 * Turns a menu page into an encoded still-picture VOB. The page is drawn into each video frame the
 * encoder requests, and its highlight subpicture is queued before encoding starts. The encoder's
 * VOBU collection is then handed back to the caller.
 */
#include "engine/MenuBuilder.h"

#include <filesystem>

#include <QImage>

#include "dvd/ifo/NavCommand.h"
#include "dvd/mux/VobuCollection.h"
#include "dvd/subpicture/MenuPage.h"
#include "dvd/subpicture/Spu.h"
#include "dvd/subpicture/SubFifo.h"
#include "engine/FFMpegEncoder.h"
#include "support/Error.h"

namespace kavori {

namespace fs = std::filesystem;

std::unique_ptr<TVobuCollection> EncodeMenu(TMenuPage& page, const std::string& fileName, bool wide) {
    TFFMpeg_encoder enc;
    enc.SetStandard(page.Pal() ? "pal" : "ntsc");
    enc.ScaleFactor = 1.0;
    enc.SizeFromWidth = true;
    enc.FrameAspect = wide ? 16.0 / 9.0 : 4.0 / 3.0;
    enc.Collection().SetWideScreen(wide);
    enc.NoSound = true;
    enc.WriteToPlainFile = true;
    enc.TitleNumber = 0;
    // The QImage wraps the encoder's pixel buffer without copying, so the page draws straight into
    // the frame. The page is captured by reference and must outlive Encode.
    enc.FrameRenderer = [&page](int, bool&, uint8_t* pixels, int height, int width, int stride) {
        QImage canvas(pixels, width, height, stride, QImage::Format_ARGB32);
        page.DrawFrame(canvas, width, height);
    };
    // Removing the old file and creating the folder report failures only through ec, which is
    // never examined, so nothing is thrown here.
    std::error_code ec;
    fs::remove(fileName, ec);
    fs::path folder = fs::path(fileName).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    enc.Open(fileName);
    enc.SetFrameCount(10);

    TVobuCollection& c = enc.Collection();
    c.SetSubpictureCount(1);
    c.SetSubpictureLanguage(0, "");
    c.SubFifo().Insert(page.BuildMenuSpu());

    enc.Encode(1);
    return enc.TakeCollection();
}

std::unique_ptr<TVobuCollection> BuildTitleMenu(TMenuPage& page, const std::vector<std::string>& titles, bool pal,
                                                const std::string& backgroundPath, const std::string& fileName) {
    page.SetStandard(pal);
    std::error_code ec;
    // fs::exists with an error code yields false on failure, so an unreadable path just leaves the
    // page without a background.
    if (!backgroundPath.empty() && fs::exists(backgroundPath, ec)) page.LoadBackground(backgroundPath);
    page.AddButtons(titles);
    // Button i plays title i + 1 through the manager menu's program chain i + 2.
    for (int i = 0; i < page.ButtonCount(); ++i) page.Button(i).Command = CmdJumpSSVmgmPgc(uint16_t(i + 2));
    return EncodeMenu(page, fileName, false);
}

} // namespace kavori
