/*
 * Gives the window tests a single QApplication on the offscreen platform, plus three short media
 * clips. Each clip is built by MakeClip from a file name and an option string in ffmpeg's
 * command-line form.
 */
#include "ui/UiTestApp.h"

#include <QApplication>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "common/Fixtures.h"

namespace kavori::test {

// The argument count and array are static because QApplication keeps references to them for its
// whole life.
void EnsureWidgetApp() {
    static int argc = 1;
    static char name[] = "kavori-ui-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // The last argument 0 keeps any platform already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
    // An existing core application of another kind cannot host widgets, so the run stops here.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ADD_FAILURE() << "a window-less application exists; the window tests need a QApplication";
        std::abort();
    }
}

std::filesystem::path UiClipAvi() {
    return MakeClip("ui_clip_a.avi",
                    "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                    "-t 2 -c:v mpeg4 -q:v 5 -c:a libmp3lame -ac 2 -b:a 64k");
}

std::filesystem::path UiClipMp4() {
    return MakeClip("ui_clip_b.mp4",
                    "-f lavfi -i testsrc2=size=256x144:rate=25 -f lavfi -i sine=frequency=660:sample_rate=48000 "
                    "-t 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -b:a 64k");
}

// One video stream and two six-channel audio streams, the first AC-3 and the second AAC.
std::filesystem::path UiClipSurround() {
    return MakeClip("ui_clip_51.mkv",
                    "-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                    "-f lavfi -i sine=frequency=550:sample_rate=48000 -t 1 -map 0:v -map 1:a -map 2:a "
                    "-c:v mpeg4 -c:a:0 ac3 -ac:a:0 6 -c:a:1 aac -ac:a:1 6");
}

} // namespace kavori::test
