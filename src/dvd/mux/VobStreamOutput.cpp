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
        const auto names = stream_.FileNames();
        throw KavoriError("Cannot write file " + (names.empty() ? std::string() : names.back()));
    }
}

} // namespace kavori
