// Prints how many bytes probing reads from each file named on the command line:
//   probe_read_bytes FILE...
// Output per file: "<path>: <file size> bytes, probe read <n> bytes (<percent> %)".
#include <cstdio>
#include <string>

#include "engine/AvInputfile.h"
#include "engine/MediaLibrary.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    if (!kavori::LoadMediaLibraries({})) return 1;
    kavori::QuietMediaLibraryLog();
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        kavori::TAvInputfile input;
        if (!input.Open(argv[i])) {
            std::fprintf(stderr, "%s: probe failed\n", argv[i]);
            rc = 1;
            continue;
        }
        long long size = input.FileSize();
        long long read = input.BytesRead();
        std::printf("%s: %lld bytes, probe read %lld bytes (%.2f %%)\n", argv[i], size, read,
                    size > 0 ? 100.0 * double(read) / double(size) : 0.0);
    }
    return rc;
}
