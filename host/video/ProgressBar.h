#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace lumor {

// Render progress on standard error: a bar redrawn in place on a terminal, within its
// width, and a plain line every 10% otherwise. The speed and the time left show once ten
// frames are timed: fewer say little but the start-up.
class ProgressBar {
public:
    // `fps` is the video's rate, for the speed relative to real time.
    ProgressBar(int64_t total, int fps, FILE* out = stderr);
    // `width`: the terminal's columns; 0 asks the terminal.
    ProgressBar(int64_t total, int fps, FILE* out, bool terminal, int width = 0);

    void Update(int64_t done);
    // With an explicit elapsed time, for reproducible output.
    void UpdateAt(int64_t done, double elapsedSeconds);
    // Final line (and newline on a terminal).
    void Finish();
    // The end of the render: after a failure, only the bar's line ended on a terminal, so
    // the error goes below it; elsewhere the last update already printed the final line.
    void End(bool ok);

private:
    void Draw(int64_t done, double elapsedSeconds, bool force);

    int64_t total_;
    int fps_;
    FILE* out_;
    bool terminal_;
    int width_;
    bool askWidth_;  // follow the terminal's width as it changes
    std::chrono::steady_clock::time_point start_;
    double lastDraw_ = -1.0;
    int lastPercent_ = -1;
    int64_t printedDone_ = -1;  // the count of the last plain line
    int64_t done_ = 0;
    double elapsed_ = 0.0;
    bool finished_ = false;
};

}  // namespace lumor
