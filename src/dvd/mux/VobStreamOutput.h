#pragma once
// The multiplexer's output over a VOB file set opened for writing.
#include "dvd/mux/DvdMuxer.h"
#include "dvd/mux/VobFile.h"

namespace kavori {

class TVobStreamOutput : public TMuxOutput {
public:
    explicit TVobStreamOutput(TVOBStream& stream) : stream_(stream) {}
    int64_t Size() override;
    // Throws KavoriError "Cannot write file %s" when the file system takes
    // fewer bytes than asked (disk full).
    void Write(const uint8_t* data, size_t count) override;

private:
    TVOBStream& stream_;
};

} // namespace kavori
