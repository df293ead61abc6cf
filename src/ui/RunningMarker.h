#pragma once
// The process-wide running marker "KAVORI_RUNNING": a lock file of that name
// in $XDG_RUNTIME_DIR (or the temporary folder), held while the program runs.
// Whether another copy holds it is never tested: a second copy starts like
// the first.
#include <QString>

#include <memory>

class QLockFile;

namespace kavori::ui {

class TRunningMarker {
public:
    TRunningMarker();
    ~TRunningMarker();
    TRunningMarker(const TRunningMarker&) = delete;
    TRunningMarker& operator=(const TRunningMarker&) = delete;

    static QString MarkerPath();
    // True when this process holds the marker (false when another copy does).
    bool Held() const { return held_; }

private:
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
};

} // namespace kavori::ui
