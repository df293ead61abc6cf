/*
 * Estimates the remaining time of an operation by linear extrapolation, with all times in days
 * from an injectable clock. StartTiming needs OnPoll set. Each PollTick after NoEtrDelay asks
 * OnPoll for the position and records when it was sampled. Pause freezes now(), and Resume shifts
 * the start and the last sample by the paused span, so the pause never counts.
 */
#include "support/Etr.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace kavori {

std::string TEtrWords::Hours = "hours";
std::string TEtrWords::Hour = "hour";
std::string TEtrWords::Minutes = "minutes";
std::string TEtrWords::Seconds = "seconds";

namespace {
constexpr double kMillisecondsPerDay = 86400000.0;

double SystemNowDays() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0;
}
} // namespace

// An empty clock falls back to the system clock in days.
TEtr::TEtr(Clock clock) : clock_(clock ? std::move(clock) : Clock(SystemNowDays)) {}

// Stopping here gives OnDisplay a final call if timing was still running.
TEtr::~TEtr() { StopTiming(); }

double TEtr::now() const { return paused_ ? pauseStart_ : clock_(); }

void TEtr::Pause() {
    // A second Pause keeps the first pause's start.
    if (!started_ || paused_) return;
    pauseStart_ = clock_();
    paused_ = true;
}

void TEtr::Resume() {
    if (!paused_) return;
    // E.g. a pause of 0.01 day moves a start of 1.0 to 1.01, so elapsed time and the rate ignore
    // the pause.
    const double paused = clock_() - pauseStart_;
    paused_ = false;
    startTime_ += paused;
    lastSample_ += paused;
}

float TEtr::Percentage() const {
    // An empty range gives 0 instead of dividing by zero; min 0, max 200, position 50 gives 25.
    if (max_ == min_) return 0;
    return float(double(position_ - min_) * 100.0 / double(max_ - min_));
}

double TEtr::ElapsedTime() const { return started_ ? now() - startTime_ : CompletionTime(); }

// Returns -1 while running; ElapsedTime uses it only once stopped.
double TEtr::CompletionTime() const { return started_ ? -1 : stopTime_ - startTime_; }

void TEtr::StartTiming() {
    // Without OnPoll, timing never starts.
    if (started_ || !OnPoll) return;
    position_ = min_;
    paused_ = false;
    startTime_ = now();
    lastSample_ = startTime_;
    started_ = true;
    if (OnDisplay) OnDisplay(*this);
}

void TEtr::StopTiming() {
    if (!started_) return;
    started_ = false;
    // Uses now(), so stopping while paused records the pause's start.
    stopTime_ = now();
    paused_ = false;
    if (OnDisplay) OnDisplay(*this);
}

void TEtr::UpdatePosition(int32_t position) {
    position_ = position;
    lastSample_ = now();
}

void TEtr::PollTick() {
    if (!started_ || !OnPoll) return;
    // NoEtrDelay is in ms; 20000 ms is 20000/86400000, about 0.00023 day.
    if (now() < startTime_ + NoEtrDelay / kMillisecondsPerDay) return;
    int32_t pos = position_;
    // OnPoll may change the position by reference; the sample time is renewed even if it does not.
    OnPoll(*this, pos);
    UpdatePosition(pos);
}

void TEtr::DisplayTick() {
    if (started_ && OnDisplay) OnDisplay(*this);
}

double TEtr::EstimatedTimeRemaining() const {
    double t = now();
    if (t < startTime_ + NoEtrDelay / kMillisecondsPerDay) return -1;
    if (position_ == min_) return -1;
    // E.g. 0.01 day to reach 25 of 0-100 means 0.04 day in total; at 0.012 day elapsed that leaves
    // 0.028.
    double e = (lastSample_ - startTime_) * double(max_ - min_) / double(position_ - min_) - (t - startTime_);
    if (MaximumTimeEstimation > 0 && e > MaximumTimeEstimation) e = MaximumTimeEstimation;
    return e >= 0 ? e : 0;
}

std::string TEtr::RemainingText() const { return RemainingTextFor(EstimatedTimeRemaining()); }

// E.g. 0.1 day (2.4 h) gives "2 hours"; 90 s gives 1 + 1 = "2 minutes"; 37 s gives "35 seconds";
// exactly two hours gives "1 hour".
std::string TEtr::RemainingTextFor(double e) {
    if (e < 0) return {};
    char buf[64];
    const double oneHour = 1.0 / 24, twoHours = 2.0 / 24;
    const double s66 = 66.0 / 86400, s5 = 5.0 / 86400;
    if (e > twoHours) {
        std::snprintf(buf, sizeof buf, "%d %s", int(std::trunc(e * 24)), TEtrWords::Hours.c_str());
    } else if (e > oneHour) {
        return "1 " + TEtrWords::Hour;
    } else if (e > s66) {
        std::snprintf(buf, sizeof buf, "%d %s", int(std::trunc(e * 1440)) + 1, TEtrWords::Minutes.c_str());
    } else if (e > s5) {
        int secs = int(std::trunc(e * 86400));
        std::snprintf(buf, sizeof buf, "%d %s", secs - secs % 5, TEtrWords::Seconds.c_str());
    } else {
        return "5 " + TEtrWords::Seconds;
    }
    return buf;
}

} // namespace kavori
