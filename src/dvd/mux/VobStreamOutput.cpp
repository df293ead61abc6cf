#include "dvd/mux/VobStreamOutput.h"

#include "support/Error.h"

namespace kavori {

int64_t TVobStreamOutput::Size() {
    // The multiplexer appends: start at the end of what the set already holds.
    return stream_.Seek(0, TSeekOrigin::soEnd);
}

void TVobStreamOutput::Write(const uint8_t* data, size_t count) {
    const int64_t n = stream_.Write(data, int64_t(count));
    if (n != int64_t(count)) {
        // The file that refused the bytes, with the system's reason ("No space
        // left on device", "File too large", "Input/output error").
        std::string what = stream_.WriteError();
        if (what.empty()) {
            const auto names = stream_.FileNames();
            what = names.empty() ? std::string() : names.back();
        }
        throw KavoriError("Cannot write file " + what);
    }
}

} // namespace kavori
