#include "ui/RunningMarker.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace kavori::ui {

QString TRunningMarker::MarkerPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
    return QDir(folder).filePath("KAVORI_RUNNING");
}

TRunningMarker::TRunningMarker() : lock_(std::make_unique<QLockFile>(MarkerPath())) {
    lock_->setStaleLockTime(0);
    // One attempt, no wait: a copy that already runs keeps its marker and
    // this one goes on all the same.
    held_ = lock_->tryLock(0);
}

TRunningMarker::~TRunningMarker() {
    if (held_) lock_->unlock();
}

} // namespace kavori::ui
