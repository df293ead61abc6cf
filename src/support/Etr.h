#pragma once
// Time-remaining estimator: linear extrapolation from the start of an
// operation to the last position sample. The owner drives the two periodic
// ticks (poll and display) from timers of its own thread; the clock can be
// injected for tests. All times are days (one second is 1/86400).
#include <cstdint>
#include <functional>
#include <string>

namespace kavori {

// Unit words of RemainingText; the window assigns their translations.
struct TEtrWords {
    static std::string Hours;
    static std::string Hour;
    static std::string Minutes;
    static std::string Seconds;
};

class TEtr {
public:
    using TPollEvent = std::function<void(TEtr& sender, int32_t& position)>;
    using TNotifyEvent = std::function<void(TEtr& sender)>;
    using Clock = std::function<double()>;  // now, in days

    explicit TEtr(Clock clock = {});
    ~TEtr();

    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetMin(int v) { if (!started_) min_ = v; }
    void SetMax(int v) { if (!started_) max_ = v; }
    float Percentage() const;
    bool Started() const { return started_; }

    int DisplayPeriod = 1000;   // ms
    int PollPeriod = 15000;     // ms
    int NoEtrDelay = 20000;     // ms
    double MaximumTimeEstimation = 0;  // days; 0 = no cap

    double ElapsedTime() const;
    double EstimatedTimeRemaining() const;
    double CompletionTime() const;

    TPollEvent OnPoll;
    TNotifyEvent OnDisplay;

    void StartTiming();
    void StopTiming();
    // While paused the clock stands still for the estimate: elapsed time and
    // the remaining time stay as they were, and the pause does not count
    // once the operation goes on.
    void Pause();
    void Resume();
    bool Paused() const { return paused_; }
    void UpdatePosition(int32_t position);
    std::string RemainingText() const;

    // The owner's timers call these every PollPeriod / DisplayPeriod while
    // Started() (timers are "on" exactly while started).
    void PollTick();
    void DisplayTick();

    // Text for an estimate in days (empty below 0).
    static std::string RemainingTextFor(double estimate);

private:
    double now() const;
    Clock clock_;
    int min_ = 0;
    int max_ = 100;
    bool started_ = false;
    int32_t position_ = 0;
    double startTime_ = 0;
    double lastSample_ = 0;
    double stopTime_ = 0;
    bool paused_ = false;
    double pauseStart_ = 0;
};

} // namespace kavori
