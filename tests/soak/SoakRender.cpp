// A long offline render on one process: MINUTES of simulated time at 60 fps and 160 by 120,
// with the plug-in's clock passing its 32-bit wrap halfway. The music is the host's
// synthetic spectrum, which never falls silent, so no frame may lose its picture. It
// fails when the resident memory grows by more than 5 MB after the first simulated
// minute, or when the middle band of any frame is all black.
// scripts/soak.sh builds and runs it; it is too long for CI.
#include "host/render/OfflineRenderer.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFps = 60;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int64_t kFramesPerMinute = 60 * kFps;
constexpr double kMaxGrowthMb = 5.0;

volatile sig_atomic_t interruptedBy = 0;

void OnSignal(int signal)
{
    interruptedBy = signal;
}

double ResidentMb()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0.0;
    long size = 0;
    long resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                     : 0.0;
}

// The rows between the black bands, which the field always fills.
bool MiddleBandIsBlack(const uint8_t* rgba, int width, int height)
{
    for (int y = height / 4; y < height - height / 4; ++y) {
        const uint8_t* row = rgba + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            if (row[4 * x] | row[4 * x + 1] | row[4 * x + 2])
                return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::atoi(argv[2]) < 2) {
        std::fprintf(stderr, "usage: %s PLUGIN MINUTES (at least 2)\n", argv[0]);
        return 2;
    }
    const int minutes = std::atoi(argv[2]);
    const int64_t frames = minutes * kFramesPerMinute;

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    lumor::OfflineRenderer::Job job;
    job.pluginPath = argv[1];
    job.fps = kFps;
    job.range = {0, frames};
    job.size = {kWidth, kHeight};
    job.progress = false;
    // Half the run before the wrap, half after.
    job.clockStart =
        static_cast<uint32_t>(0x100000000ull - static_cast<uint64_t>(frames / 2) * 1000 / kFps);

    double baseline = 0.0;
    double peakGrowth = 0.0;
    const auto sink = [&](int64_t frame, const uint8_t* rgba, int width, int height,
                          std::string& error) {
        if (interruptedBy) {
            error = "interrupted";
            return false;
        }
        if (MiddleBandIsBlack(rgba, width, height)) {
            error = "frame " + std::to_string(frame) + " is all black between the bands";
            return false;
        }
        if ((frame + 1) % kFramesPerMinute != 0)
            return true;
        const int64_t minute = (frame + 1) / kFramesPerMinute;
        const double rss = ResidentMb();
        if (minute == 1)
            baseline = rss;
        const double growth = rss - baseline;
        peakGrowth = std::max(peakGrowth, growth);
        std::printf("soak: minute %3lld  clock %10u  RSS %7.1f MB  %+5.1f MB\n",
                    static_cast<long long>(minute), lumor::FrameTime(job.clockStart, frame, kFps),
                    rss, growth);
        std::fflush(stdout);
        if (growth > kMaxGrowthMb) {
            error = "the resident memory grew by " + std::to_string(growth) +
                    " MB after the first minute";
            return false;
        }
        return true;
    };

    std::string error;
    lumor::OfflineRenderer renderer(job);
    if (!renderer.Run(sink, error)) {
        if (interruptedBy) {
            std::fprintf(stderr, "soak: interrupted\n");
            return 128 + interruptedBy;
        }
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "soak: %lld frames, the clock wrapped, no black frame, memory within %.1f MB (peak growth %.1f MB)\n",
        static_cast<long long>(frames), kMaxGrowthMb, peakGrowth);
    return 0;
}
