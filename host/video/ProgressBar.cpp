/*
 * Turns a count of finished frames into progress text: one line redrawn in place on a terminal,
 * separate lines elsewhere. Update measures the time since construction and hands it to UpdateAt,
 * which stores count and time and leaves it to Draw whether anything is written. Finish draws the
 * stored values once more past the throttle, and after it nothing more is drawn. A null stream
 * makes Draw and Finish do nothing.
 */
#include "host/video/ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

namespace lumor {

namespace {

constexpr int kBarWidth = 30;
constexpr double kRedrawSeconds = 0.1;
constexpr int kLineStepPercent = 10;
constexpr int64_t kTimedFrames = 10;

int TerminalWidth(FILE* out)
{
    // A pipe or a file fails the ioctl, and a terminal may report 0 columns; both cases get 80.
    winsize size{};
    if (out && ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string Clock(double seconds)
{
    // Rounding to whole seconds comes before the split, so 59.6 gives 1:00; 3725 gives 1:02:05,
    // and a negative time 0:00.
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

// The rate is kept at 1 or more because Draw divides by it. A negative total becomes 0, which Draw
// shows as 100%.
ProgressBar::ProgressBar(int64_t total, int fps, FILE* out, bool terminal, int width)
    : total_(std::max<int64_t>(total, 0)), fps_(std::max(fps, 1)), out_(out), terminal_(terminal),
      width_(width > 0 ? width : (terminal ? TerminalWidth(out) : 0)),
      askWidth_(terminal && width <= 0), start_(std::chrono::steady_clock::now())
{}

void ProgressBar::Update(int64_t done)
{
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    UpdateAt(done, elapsed);
}

void ProgressBar::UpdateAt(int64_t done, double elapsedSeconds)
{
    done_ = std::clamp<int64_t>(done, 0, total_);
    elapsed_ = elapsedSeconds;
    Draw(done_, elapsed_, false);
}

void ProgressBar::Finish()
{
    if (finished_ || !out_)
        return;
    // The stored count can be newer than the one on screen, as Draw skips updates that come too
    // soon.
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
    const double fraction = total_ > 0 ? static_cast<double>(done) / total_ : 1.0;
    const int percent = static_cast<int>(fraction * 100.0);
    if (terminal_) {
        // Redrawing every frame would cost more than a fast render's frames.
        if (!force && done < total_ && lastDraw_ >= 0.0 && elapsed - lastDraw_ < kRedrawSeconds)
            return;
    } else {
        // lastPercent_ holds this step, not the percent: 37% is step 3, so the next line waits for
        // 40%.
        const int step = percent / kLineStepPercent;
        if (!force && step == lastPercent_ && done < total_)
            return;
        if (!force && done == total_ && lastPercent_ == 100 / kLineStepPercent)
            return;
        lastPercent_ = step;
    }
    lastDraw_ = elapsed;

    // A video shorter than ten frames gets its speed only once all its frames are done.
    const bool timed = done >= std::min(kTimedFrames, total_) && elapsed > 0.0;
    const double fps = timed ? done / elapsed : 0.0;
    char speed[64] = "";
    char realTime[32] = "";
    if (fps > 0.0) {
        std::snprintf(speed, sizeof(speed), "  %.1f fps", fps);
        std::snprintf(realTime, sizeof(realTime), "  %.2fx real time", fps / fps_);
    }
    // With 50 of 200 frames done in 5 s the speed is 10 fps, and the other 150 need 15 s: "0:15
    // left".
    std::string left;
    if (done >= total_)
        left = "  done in " + Clock(elapsed);
    else if (fps > 0.0)
        left = "  " + Clock((total_ - done) / fps) + " left";
    char count[64];
    std::snprintf(count, sizeof(count), "%3d%%  %lld/%lld frames", percent,
                  static_cast<long long>(done), static_cast<long long>(total_));

    if (!terminal_) {
        // A forced draw passes the step check above, so the count itself has to stop a repeat.
        if (done == printedDone_)
            return;  // the last line said it
        printedDone_ = done;
        std::fprintf(out_, "%s%s%s%s\n", count, speed, realTime, left.c_str());
        std::fflush(out_);
        return;
    }
    // What fits the terminal, least needed dropped first: a line that wraps would be
    // drawn again below itself at every update.
    struct Layout {
        int bar;
        bool speed;
        bool realTime;
        bool left;
    };
    constexpr Layout kLayouts[] = {{kBarWidth, true, true, true},   {kBarWidth, true, false, true},
                                   {kBarWidth, false, false, true}, {10, false, false, true},
                                   {0, false, false, true},         {0, false, false, false}};
    if (askWidth_)
        width_ = TerminalWidth(out_);
    // One column stays free, since filling the last one can already wrap the line.
    const size_t room = static_cast<size_t>(std::max(1, width_ - 1));
    std::string text;
    // At 80 columns the room is 79: 50 of 200 frames at 10 fps takes 90 characters in full and 73
    // without the real-time factor, so the second layout is drawn.
    for (const Layout& layout : kLayouts) {
        text.clear();
        if (layout.bar > 0) {
            const int filled = static_cast<int>(fraction * layout.bar);
            text = "[" + std::string(static_cast<size_t>(filled), '#') +
                   std::string(static_cast<size_t>(layout.bar - filled), '-') + "] ";
        }
        text += count;
        text += layout.speed ? speed : "";
        text += layout.realTime ? realTime : "";
        text += layout.left ? left : "";
        if (text.size() <= room)
            break;
    }
    // Even the bare count can be wider than a very narrow terminal.
    if (text.size() > room)
        text.resize(room);
    // \033[K clears what a longer previous line left behind.
    std::fprintf(out_, "\r%s\033[K", text.c_str());
    std::fflush(out_);
}

void ProgressBar::End(bool ok)
{
    if (!terminal_)
        return;
    if (ok)
        Finish();
    else
        std::fputc('\n', out_);
}

}  // namespace lumor
