#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace lumor {

// Render progress on standard error: a bar redrawn in place on a terminal,
// plain lines every few percent otherwise.
class ProgressBar {
public:
    // `fps` is the video's rate, for the speed relative to real time.
    ProgressBar(int64_t total, int fps, FILE* out = stderr);
    ProgressBar(int64_t total, int fps, FILE* out, bool terminal);

    void Update(int64_t done);
    // With an explicit elapsed time, for reproducible output.
    void UpdateAt(int64_t done, double elapsedSeconds);
    // Final line (and newline on a terminal).
    void Finish();

    bool IsTerminal() const { return terminal_; }

private:
    void Draw(int64_t done, double elapsedSeconds, bool force);

    int64_t total_;
    int fps_;
    FILE* out_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    double lastDraw_ = -1.0;
    int lastPercent_ = -1;
    int64_t done_ = 0;
    double elapsed_ = 0.0;
    bool finished_ = false;
};

}  // namespace lumor
