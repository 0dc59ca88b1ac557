/*
 * Turns a count of finished frames into a percentage, an average speed and an estimate of the time
 * left. Updates store the latest count and time, then Draw decides whether a new line is due and
 * prints it. Finish draws the stored state once more regardless of that limit and ends all later
 * output. A null stream keeps the whole class silent.
 */
#include "host/video/ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unistd.h>

namespace lumor {

namespace {

constexpr int kBarWidth = 30;
constexpr double kRedrawSeconds = 0.1;
constexpr int kLineStepPercent = 5;

// Rounds to whole seconds and treats negatives as 0: 75.4 gives "1:15" and 3725 gives "1:02:05".
std::string Clock(double seconds)
{
    const long long s = std::llround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(text, sizeof(text), "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(int64_t total, int fps, FILE* out)
    : ProgressBar(total, fps, out, out && isatty(fileno(out)))
{}

// The lower bounds keep the clamp range in UpdateAt valid and the division by the frame rate
// defined.
ProgressBar::ProgressBar(int64_t total, int fps, FILE* out, bool terminal)
    : total_(std::max<int64_t>(total, 0)), fps_(std::max(fps, 1)), out_(out), terminal_(terminal),
      start_(std::chrono::steady_clock::now())
{}

void ProgressBar::Update(int64_t done)
{
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    UpdateAt(done, elapsed);
}

void ProgressBar::UpdateAt(int64_t done, double elapsedSeconds)
{
    // Keeps the fraction within 0 to 1; beyond that, the bar's lengths would go negative and turn
    // huge as size_t.
    done_ = std::clamp<int64_t>(done, 0, total_);
    elapsed_ = elapsedSeconds;
    Draw(done_, elapsed_, false);
}

void ProgressBar::Finish()
{
    if (finished_ || !out_)
        return;
    Draw(done_, elapsed_, true);
    if (terminal_)
        std::fputc('\n', out_);
    std::fflush(out_);
    finished_ = true;
}

void ProgressBar::Draw(int64_t done, double elapsed, bool force)
{
    if (!out_ || finished_)
        return;
    // A total of 0 counts as complete.
    const double fraction = total_ > 0 ? static_cast<double>(done) / total_ : 1.0;
    const int percent = static_cast<int>(fraction * 100.0);
    if (terminal_) {
        // Redrawing every frame would cost more than a fast render's frames.
        if (!force && done < total_ && lastDraw_ >= 0.0 && elapsed - lastDraw_ < kRedrawSeconds)
            return;
    } else {
        // One line per step of 5 percent: of 200 frames, 9 are still step 0 and 10 begin step 1.
        // The field holds this step, not a percentage, and its initial -1 lets the first update
        // print.
        const int step = percent / kLineStepPercent;
        if (!force && step == lastPercent_ && done < total_)
            return;
        // The last frame passes the test above even when its step is unchanged; this stops
        // repeated updates at the total from printing 100% again.
        if (!force && done == total_ && lastPercent_ == 100 / kLineStepPercent)
            return;
        lastPercent_ = step;
    }
    lastDraw_ = elapsed;

    // The average since the start: 300 of 900 frames in 10 seconds is 30 fps, so 20 seconds are
    // left.
    const double fps = elapsed > 0.0 ? done / elapsed : 0.0;
    const double realTime = fps / fps_;
    char speed[64] = "";
    if (fps > 0.0)
        std::snprintf(speed, sizeof(speed), "  %.1f fps  %.2fx real time", fps, realTime);
    std::string left;
    if (done >= total_)
        left = "  done in " + Clock(elapsed);
    else if (fps > 0.0)
        left = "  " + Clock((total_ - done) / fps) + " left";

    if (terminal_) {
        // Rounded down, so the bar fills completely only at the total; half way gives 15 of each
        // character.
        const int filled = static_cast<int>(fraction * kBarWidth);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kBarWidth - filled), '-');
        // \033[K clears what a longer previous line left behind.
        std::fprintf(out_, "\r[%s] %3d%%  %lld/%lld frames%s%s\033[K", bar.c_str(), percent,
                     static_cast<long long>(done), static_cast<long long>(total_), speed,
                     left.c_str());
    } else {
        std::fprintf(out_, "%3d%%  %lld/%lld frames%s%s\n", percent, static_cast<long long>(done),
                     static_cast<long long>(total_), speed, left.c_str());
    }
    std::fflush(out_);
}

}  // namespace lumor
