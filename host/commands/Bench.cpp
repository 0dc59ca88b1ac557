// lumor bench: every frame-rate figure comes from the plug-in as the host loads it
// (PluginHost and Lumor.so, through OfflineRenderer); the update's processor time alone
// is the micro-benchmark's, in bench/.
#include "host/app/ChildProcess.h"
#include "host/app/Console.h"
#include "host/bench/AlternateFrameRows.h"
#include "host/play/PlayWorkers.h"
#include "host/app/ProgramPath.h"
#include "host/commands/HostOptions.h"
#include "host/app/Interruption.h"
#include "host/render/OfflineRenderer.h"
#include "host/render/ParallelRender.h"
#include "host/plugin/PluginHost.h"
#include "host/plugin/PrivatePlugin.h"
#include "host/render/RenderWorkers.h"
#include "host/plugin/ShapeNames.h"
#include "host/audio/SyntheticSpectrum.h"
#include "host/play/VisualizationLoop.h"
#include "host/audio/AudioPlayer.h"
#include "host/audio/ClipStream.h"
#include "host/audio/DemoTune.h"
#include "host/audio/SpectrumAnalyzer.h"
#include "host/commands/Commands.h"
#include "host/commands/Invocation.h"

#include <lumor/GfxHooks.h>
#include <lumor/WinHooks.h>

#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace lumor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFps = 60;

// Launches timed for the warm start-up figure.
constexpr int kWarmStartups = 5;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Figures as they are measured, for --json: "section.row.figure" = value.
class Figures {
public:
    void Add(const std::string& key, double value) { values_.emplace_back(key, value); }
    void Text(const std::string& key, const std::string& value) { texts_.emplace_back(key, value); }
    // The play object: {"1280x720": {"fps": ..., ...}, ...}, sizes in the order measured.
    void Play(const std::string& size, const std::string& key, double value)
    {
        auto at = std::find_if(play_.begin(), play_.end(),
                               [&](const auto& entry) { return entry.first == size; });
        if (at == play_.end()) {
            play_.emplace_back(size, std::vector<std::pair<std::string, double>>{});
            at = play_.end() - 1;
        }
        at->second.emplace_back(key, value);
    }
    bool Write(const std::string& path, std::string& error) const
    {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        std::fprintf(file, "{\n");
        size_t left = texts_.size() + values_.size() + (play_.empty() ? 0 : 1);
        for (const auto& [key, value] : texts_) {
            std::string escaped;
            for (char c : value) {
                if (c == '"' || c == '\\')
                    escaped += '\\';
                escaped += c;
            }
            std::fprintf(file, "  \"%s\": \"%s\"%s\n", key.c_str(), escaped.c_str(),
                         --left ? "," : "");
        }
        for (const auto& [key, value] : values_)
            std::fprintf(file, "  \"%s\": %.6g%s\n", key.c_str(), value, --left ? "," : "");
        if (!play_.empty()) {
            std::fprintf(file, "  \"play\": {\n");
            for (size_t i = 0; i < play_.size(); ++i) {
                std::fprintf(file, "    \"%s\": {", play_[i].first.c_str());
                const auto& keys = play_[i].second;
                for (size_t k = 0; k < keys.size(); ++k)
                    std::fprintf(file, "%s\"%s\": %.6g", k ? ", " : "", keys[k].first.c_str(),
                                 keys[k].second);
                std::fprintf(file, "}%s\n", i + 1 < play_.size() ? "," : "");
            }
            std::fprintf(file, "  }\n");
        }
        std::fprintf(file, "}\n");
        const bool ok = std::fclose(file) == 0;
        if (!ok)
            error = "cannot write " + path;
        return ok;
    }

private:
    std::vector<std::pair<std::string, double>> values_;
    std::vector<std::pair<std::string, std::string>> texts_;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, double>>>> play_;
};

// Prints one line at once, also when the output is a file, so a long run shows its rows
// as they come.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Rows {
    std::string pluginPath;
    int warmup = 10;
    int frames = 30;
};

// One run of the plug-in from a fresh start (so the camera starts at the same phase),
// its frames timed between their ends.
struct RunResult {
    bool ok = false;
    double frameMs = 0;
    std::string error;
};

RunResult TimeFrames(const Rows& rows, FrameSize size,
                     std::vector<std::pair<const char*, int>> settings,
                     const std::function<void(bool measured)>& onFrame = {})
{
    OfflineRenderer::Job job;
    job.pluginPath = rows.pluginPath;
    job.fps = kFps;
    job.range = {0, rows.warmup + rows.frames};
    job.size = size;
    job.progress = false;
    job.settings = std::move(settings);
    std::vector<double> frameMs;
    Clock::time_point last = Clock::now();
    job.drawn = [&](int64_t drawn) {
        const Clock::time_point now = Clock::now();
        const bool measured = drawn > rows.warmup;
        if (measured)
            frameMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        if (onFrame)
            onFrame(measured);
        last = Clock::now();  // the callback's own time is not the frame's
    };
    RunResult result;
    result.ok = OfflineRenderer(job).Run({}, result.error);
    result.frameMs = Median(frameMs);
    result.ok = result.ok && result.frameMs > 0;
    return result;
}

struct PassRow {
    bool ok = false;
    double ms[6] = {};     // shadow, colour, post, readback, present, host
    double cpuMs[6] = {};  // the same parts, the drawing thread's processor time
    double cpuFrameMs = 0;
    double triangles[3] = {};
    double frameMs = 0;
    double postOnlyMs = 0;
};

PassRow MeasurePasses(const Rows& rows, FrameSize size, bool postOnly = true)
{
    PassRow row;
    std::vector<lg::FramePartTime> parts;
    std::vector<std::vector<double>> ms(6);
    std::vector<std::vector<double>> cpuMs(6);
    std::vector<double> cpuFrames;
    std::vector<std::vector<double>> triangles(3);
    std::vector<double> frames;
    lg::SetFrameTiming(lg::FrameTiming::Passes);
    RunResult run = TimeFrames(rows, size, {}, [&](bool measured) {
        lg::TakeFramePartTimes(parts);
        if (!measured)
            return;
        double sums[6] = {};
        double cpuSums[6] = {};
        double counts[3] = {};
        std::vector<const void*> targets;
        for (const lg::FramePartTime& part : parts) {
            int slot = 5;
            if (part.part == lg::FramePart::Target) {
                auto at = std::find(targets.begin(), targets.end(), part.target);
                if (at == targets.end()) {
                    targets.push_back(part.target);
                    at = targets.end() - 1;
                }
                slot = static_cast<int>(at - targets.begin());
                if (slot > 2)
                    slot = 2;
                counts[slot] += static_cast<double>(part.triangles);
            } else if (part.part == lg::FramePart::Readback) {
                slot = 3;
            } else if (part.part == lg::FramePart::Present) {
                slot = 4;
            }
            sums[slot] += part.ms;
            cpuSums[slot] += part.cpuMs;
        }
        double total = 0;
        double cpuTotal = 0;
        for (int i = 0; i < 6; ++i) {
            ms[i].push_back(sums[i]);
            cpuMs[i].push_back(cpuSums[i]);
            total += sums[i];
            cpuTotal += cpuSums[i];
        }
        cpuFrames.push_back(cpuTotal);
        for (int i = 0; i < 3; ++i)
            triangles[i].push_back(counts[i]);
        frames.push_back(total);
    });
    lg::SetFrameTiming(lg::FrameTiming::Off);
    if (!run.ok)
        return row;
    for (int i = 0; i < 6; ++i) {
        row.ms[i] = Median(ms[i]);
        row.cpuMs[i] = Median(cpuMs[i]);
    }
    for (int i = 0; i < 3; ++i)
        row.triangles[i] = Median(triangles[i]);
    row.frameMs = Median(frames);
    row.cpuFrameMs = Median(cpuFrames);
    if (!postOnly) {
        row.ok = true;
        return row;
    }

    lg::SetFrameTiming(lg::FrameTiming::Frames);
    lg::SetDiscardOffscreen(true);
    RunResult post = TimeFrames(rows, size, {});
    lg::SetDiscardOffscreen(false);
    lg::SetFrameTiming(lg::FrameTiming::Off);
    row.postOnlyMs = post.ok ? post.frameMs : 0;
    row.ok = post.ok;
    return row;
}

std::string SizeName(FrameSize size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Runs `program` (a name on the PATH; empty: this program) with `args` and the
// environment's `extraEnv`, its output dropped; the exit status, or -1.
int RunProgram(const std::string& program, std::vector<std::string> args,
               std::vector<std::string> extraEnv = {})
{
    ChildProcess::Options options;
    options.program = program;
    options.args = std::move(args);
    options.environment = std::move(extraEnv);
    options.out = ChildProcess::Stream::kDiscard;
    options.err = ChildProcess::Stream::kDiscard;
    ChildProcess child;
    std::string error;
    return child.Start(options, error) ? child.Finish() : -1;
}

// A `lumor render` of the demo tune to an MP4, as a user runs it, with `extra` options;
// its wall-clock seconds, or -1.
double RenderSeconds(const std::string& pluginPath, FrameSize size,
                     const std::vector<std::string>& extra, const fs::path& folder)
{
    const std::string video = (folder / "render.mp4").string();
    std::vector<std::string> args = {"render",       "-o",       video,      "--size",
                                     SizeName(size), "--plugin", pluginPath, "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Clock::time_point start = Clock::now();
    const int status = RunProgram({}, std::move(args));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    fs::remove(video, ec);
    return status == 0 && seconds > 0 ? seconds : -1;
}

// The render's speed as a multiple of real time, or -1.
double RenderSpeed(const std::string& pluginPath, FrameSize size, int64_t frames, int jobs,
                   const fs::path& folder)
{
    const double seconds =
        RenderSeconds(pluginPath, size,
                      {"--frames", std::to_string(frames), "--jobs", std::to_string(jobs)}, folder);
    return seconds > 0 ? (static_cast<double>(frames) / kFps) / seconds : -1;
}

// The GStreamer element that goes with this lumor: beside it in a build folder, else where
// the install puts it. Empty when there is none.
fs::path ElementFolder()
{
    if (ProgramPath().empty())
        return {};
    const fs::path dir = ProgramPath().parent_path();
    std::error_code ec;
    for (const fs::path& folder : {dir, dir / LUMOR_BIN_TO_GST_DIR}) {
        if (fs::exists(folder / "libgstlumor.so", ec))
            return folder.lexically_normal();
    }
    return {};
}

// Samples as a WAV of 32-bit floats, which lumor and GStreamer both read as they are.
bool WriteFloatWav(const fs::path& path, const std::vector<float>& stereo, int rate)
{
    std::string bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const uint32_t data = static_cast<uint32_t>(stereo.size() * sizeof(float));
    bytes += "RIFF";
    put(36 + data, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(3, 2);  // IEEE float
    put(2, 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate) * 8, 4);
    put(8, 2);
    put(32, 2);
    bytes += "data";
    put(data, 4);
    bytes.append(reinterpret_cast<const char*>(stereo.data()), data);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// `song` through lumorvis to an MP4 at `size`, as gst-launch-1.0 runs it, the encoder on a
// thread of its own as a render's is; wall-clock seconds, or -1.
double ElementSeconds(const fs::path& element, const std::string& pluginPath, const fs::path& song,
                      FrameSize size, const fs::path& folder)
{
    const std::string video = (folder / "element.mp4").string();
    const std::vector<std::string> env = {"GST_PLUGIN_PATH=" + element.string()};
    // Once untimed, so that GStreamer's registry has the element.
    if (RunProgram("gst-inspect-1.0", {"lumorvis"}, env) != 0)
        return -1;
    std::vector<std::string> args = {"-q",
                                     "filesrc",
                                     "location=" + song.string(),
                                     "!",
                                     "wavparse",
                                     "!",
                                     "lumorvis",
                                     "plugin=" + pluginPath,
                                     "!",
                                     "video/x-raw,width=" + std::to_string(size.width) +
                                         ",height=" + std::to_string(size.height) +
                                         ",framerate=" + std::to_string(kFps) + "/1",
                                     "!",
                                     "queue",
                                     "max-size-buffers=0",
                                     "max-size-bytes=0",
                                     "max-size-time=0",
                                     "!",
                                     "videoconvert",
                                     "!",
                                     "x264enc",
                                     "speed-preset=veryfast",
                                     "!",
                                     "mp4mux",
                                     "!",
                                     "filesink",
                                     "location=" + video};
    const Clock::time_point start = Clock::now();
    const int status = RunProgram("gst-launch-1.0", std::move(args), env);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    fs::remove(video, ec);
    return status == 0 && seconds > 0 ? seconds : -1;
}

// Starts `lumor bench` for one measurement of its own, `role`, which goes to it on its
// channel; its answer comes back there.
bool StartChild(ChildProcess& child, const std::string& pluginPath, const nlohmann::json& role,
                std::vector<std::string> extraEnv = {})
{
    ChildProcess::Options options;
    options.args = {"bench", "--plugin", pluginPath};
    options.environment = std::move(extraEnv);
    options.out = ChildProcess::Stream::kDiscard;
    options.err = ChildProcess::Stream::kDiscard;
    options.channel = true;
    std::string error;
    return child.Start(options, error) && WriteAll(child.Channel(), role.dump() + "\n");
}

// The child's answer once it has ended well; null when it failed or said nothing.
nlohmann::json ChildAnswer(ChildProcess& child)
{
    std::string line;
    const bool said = ReadLine(child.Channel(), line);
    if (child.Finish() != 0 || !said)
        return nullptr;
    nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    return answer.is_object() ? answer : nullptr;
}

// From launch to the first presented frame, in ms; -1 on failure. The shader cache is
// the folder given, so a first run finds it cold and a second one warm.
double StartupMs(const std::string& pluginPath, const fs::path& cache)
{
    ChildProcess child;
    const int64_t launched = MonotonicNs();
    if (!StartChild(child, pluginPath, {{"role", "first-frame"}},
                    {"MESA_SHADER_CACHE_DIR=" + cache.string()}))
        return -1;
    const nlohmann::json answer = ChildAnswer(child);
    const int64_t presented = answer.is_object() ? answer.value("presented_ns", int64_t{0}) : 0;
    return presented > launched ? static_cast<double>(presented - launched) / 1e6 : -1;
}

// What a change of shape costs in play and capture, in ms: the plug-in stopped and started
// again on its private settings with another shape, and its first frame drawn to its end
// (a glFinish at its Present). The median of a change to each shape, after one change
// that warms the shader cache and the process; -1 on failure.
double ShapeChangeMs(const std::string& pluginPath, std::string& error)
{
    lw::SetHeadless(true);
    PrivatePlugin copy;
    PluginHost host;
    if (!LoadPrivatePlugin(pluginPath, {}, {}, copy, host, error))
        return -1;
    if (!host.Init()) {
        host.Quit();
        error = "the plug-in could not open its window";
        return -1;
    }
    lg::SetFrameTiming(lg::FrameTiming::Frames);
    uint8_t spectrum[kSpectrumBands];
    int64_t frame = 0;
    auto draw = [&](int frames) {
        for (int i = 0; i < frames && !Interrupted(); ++i) {
            FillSyntheticSpectrum(frame++, kFps, spectrum);
            host.PumpMessages();
            host.Render(spectrum);
        }
    };
    draw(30);
    std::vector<double> ms;
    bool ok = true;
    for (int change = 0; change <= kShapeCount && ok && !Interrupted(); ++change) {
        ok = copy.Set(LUMOR_KEY_OBJ_TYPE, change % kShapeCount, error);
        const Clock::time_point start = Clock::now();
        host.Quit();
        ok = ok && host.Init();
        draw(1);
        if (change > 0)
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        draw(10);
    }
    lg::SetFrameTiming(lg::FrameTiming::Off);
    host.Quit();
    if (!ok && error.empty())
        error = "the plug-in could not open its window";
    return ok && !ms.empty() ? Median(ms) : -1;
}

// The child's half of the start-up row: the headless check's first frame, then the time.
bool FirstFrame(const std::string& pluginPath, int64_t& presented, std::string& error)
{
    OfflineRenderer::Job job;
    job.pluginPath = pluginPath;
    job.range = {0, 1};
    job.progress = false;
    presented = 0;
    job.drawn = [&](int64_t) { presented = MonotonicNs(); };
    return OfflineRenderer(job).Run({}, error);
}

// Play mode's frames: drawn one after another with nothing waiting for the last to end,
// presented to the window and swapped at once, as play mode does with the display's
// rate off. Frames per second over the measured frames; `contexts` as the split hook.
RunResult TimePlayFrames(const Rows& rows, FrameSize size, int contexts)
{
    lg::SetSplitContexts(contexts);
    lg::SetFrameTiming(lg::FrameTiming::Off);
    bool shown = false;
    RunResult run = TimeFrames(rows, size, {}, [&](bool) {
        // The session keeps offline frames off the window; play mode's are on it.
        if (!shown)
            lg::SetPresentToWindow(true);
        shown = true;
    });
    lg::SetSplitContexts(0);
    return run;
}

// From the spectrum handed to the plug-in to its frame on screen: the frame drawn to its
// end (a glFinish at its Present), then on average half a refresh until the display shows
// it.
double PlayLatencyMs(const Rows& rows, FrameSize size, int contexts)
{
    lg::SetSplitContexts(contexts);
    lg::SetFrameTiming(lg::FrameTiming::Frames);
    const RunResult run = TimeFrames(rows, size, {});
    lg::SetFrameTiming(lg::FrameTiming::Off);
    lg::SetSplitContexts(0);
    return run.ok ? run.frameMs + 0.5 * 1000.0 / 60.0 : -1;
}

// The play rows split frames over 2 up to this many contexts.
constexpr int kSplitContextsMeasured = 4;

// The most this machine draws, encoding nothing: four processes of two raster threads
// each, drawing play mode's frames side by side on one context each; their rates summed.
constexpr int kCeilingProcesses = 4;

double CeilingFps(const Rows& rows, FrameSize size)
{
    const nlohmann::json role = {{"role", "play"},
                                 {"width", size.width},
                                 {"height", size.height},
                                 {"warmup", rows.warmup},
                                 {"frames", rows.frames}};
    std::vector<ChildProcess> children(kCeilingProcesses);
    for (ChildProcess& child : children) {
        if (!StartChild(child, rows.pluginPath, role, {"LP_NUM_THREADS=2"}))
            return -1;
    }
    double total = 0;
    bool ok = true;
    for (ChildProcess& child : children) {
        const nlohmann::json answer = ChildAnswer(child);
        const double fps = answer.is_object() ? answer.value("fps", 0.0) : 0;
        ok = ok && fps > 0;
        total += fps;
    }
    return ok ? total : -1;
}

// A child of the bench: the one measurement its parent asks for on `channel`, answered
// there as {"presented_ns": ...}, {"fps": ...} or {"error": "..."}.
int BenchChild(int channel, const std::string& pluginPath)
{
    std::string line;
    if (!ReadLine(channel, line))
        return Interrupted() ? ReportInterrupt() : Fail("the bench's parent asked for nothing");
    const nlohmann::json role = nlohmann::json::parse(line, nullptr, false);
    nlohmann::json answer;
    std::string error;
    try {
        const std::string name = role.at("role").get<std::string>();
        if (name == "first-frame") {
            int64_t presented = 0;
            if (FirstFrame(pluginPath, presented, error))
                answer["presented_ns"] = presented;
        } else if (name == "play") {
            const Rows rows{pluginPath, role.at("warmup").get<int>(), role.at("frames").get<int>()};
            const FrameSize size{role.at("width").get<int>(), role.at("height").get<int>()};
            // One process of the ceiling: its play-mode frame rate on one context.
            const RunResult run = TimePlayFrames(rows, size, 1);
            if (run.ok)
                answer["fps"] = 1000.0 / run.frameMs;
            else
                error = run.error.empty() ? "no frame was drawn" : run.error;
        } else {
            error = "the bench's parent asked for " + name;
        }
    } catch (const nlohmann::json::exception&) {
        error = "the bench's parent asked for something unreadable";
    }
    if (!error.empty())
        answer = {{"error", error}};
    WriteAll(channel, answer.dump() + "\n");
    return error.empty() ? kExitOk : Fail(error);
}

// The serial share: what the drawing thread does itself while the raster threads wait
// for it. However many raster threads there are, a context's frame takes at least this.
void SerialRows(const Rows& rows, Figures& figures, int contexts)
{
    Line("\nSerial share, the drawing thread's processor time per pass in ms, of the pass's "
         "wall time (each pass ended by glFinish), one context and split over %d:",
         contexts);
    Line("%-9s %-9s %15s %15s %15s %15s %7s", "size", "contexts", "shadow", "colour", "post",
         "frame", "share");
    const FrameSize serialSizes[2] = {{800, 600}, {1280, 720}};
    for (int i = 0; i < 2 && !Interrupted(); ++i) {
        for (int k : {1, contexts}) {
            lg::SetSplitContexts(k);
            const PassRow row = MeasurePasses(rows, serialSizes[i], false);
            lg::SetSplitContexts(0);
            const std::string name = SizeName(serialSizes[i]);
            if (!row.ok) {
                Line("%-9s %-9d failed", name.c_str(), k);
                continue;
            }
            auto of = [](double cpu, double wall) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f of %.1f", cpu, wall);
                return std::string(text);
            };
            const double share = row.frameMs > 0 ? row.cpuFrameMs / row.frameMs : 0;
            Line("%-9s %-9d %15s %15s %15s %15s %6.0f%%", name.c_str(), k,
                 of(row.cpuMs[0], row.ms[0]).c_str(), of(row.cpuMs[1], row.ms[1]).c_str(),
                 of(row.cpuMs[2], row.ms[2]).c_str(), of(row.cpuFrameMs, row.frameMs).c_str(),
                 share * 100.0);
            const std::string key = "serial." + name + ".contexts_" + std::to_string(k);
            const char* names[3] = {"shadow", "colour", "post"};
            for (int n = 0; n < 3; ++n)
                figures.Add(key + "." + names[n] + "_cpu_ms", row.cpuMs[n]);
            figures.Add(key + ".frame_cpu_ms", row.cpuFrameMs);
            figures.Add(key + ".frame_ms", row.frameMs);
            figures.Add(key + ".share", share);
        }
    }
}

// Play mode's frames drawn by 2 to 4 worker processes in turn, and by the default count
// when it is another; the default's figures are play mode's when it uses workers.
void AlternateFrameRows(const Rows& rows, Figures& figures, FrameSize size, double ceiling,
                        double& defaultFps, double& defaultLatency)
{
    const std::string name = SizeName(size);
    const int defaultWorkers = PlayWorkerCount(int64_t{size.width} * size.height);
    std::vector<int> counts = {2, 3, 4};
    if (defaultWorkers > 4)
        counts.push_back(defaultWorkers);
    for (int workers : counts) {
        if (Interrupted())
            break;
        const AlternateFramesRun run =
            TimeAlternateFrames(rows.pluginPath, size, workers, rows.warmup, rows.frames);
        const std::string label = std::to_string(workers) + " procs";
        if (!run.ok) {
            Line("%-10s %-9s failed: %s", name.c_str(), label.c_str(), run.error.c_str());
            continue;
        }
        char ofCeiling[32] = "-";
        if (ceiling > 0)
            std::snprintf(ofCeiling, sizeof ofCeiling, "%.2f", run.fps / ceiling);
        Line("%-10s %-9s %8.1f %11.1f %12.1f %11s", name.c_str(), label.c_str(), run.fps,
             run.latencyMs, ceiling, ofCeiling);
        figures.Play(name, "fps_workers_" + std::to_string(workers), run.fps);
        figures.Play(name, "latency_ms_workers_" + std::to_string(workers), run.latencyMs);
        if (workers == defaultWorkers && PlayUsesWorkers()) {
            defaultFps = run.fps;
            defaultLatency = run.latencyMs;
        }
    }
    figures.Play(name, "workers", PlayUsesWorkers() ? defaultWorkers : 1);
}

// Play mode at the display sizes: one context, the split over each count up to
// `contexts`, and the ceiling, in the same run.
void PlayRows(const Rows& rows, Figures& figures, int contexts)
{
    Line("\nPlay mode, frames per second and spectrum-to-screen latency (drawing to the end, "
         "plus half a 60 Hz refresh), one context, split over 2 to %d, and alternate frames "
         "by 2 to 4 worker processes (procs); ceiling: %d processes of 2 raster threads side "
         "by side:",
         contexts, kCeilingProcesses);
    Line("%-10s %-9s %8s %11s %12s %11s", "size", "contexts", "fps", "latency ms", "ceiling fps",
         "of ceiling");
    const FrameSize playSizes[3] = {{800, 600}, {1280, 720}, {1920, 1080}};
    for (const FrameSize size : playSizes) {
        if (Interrupted())
            break;
        const std::string name = SizeName(size);
        const double ceiling = CeilingFps(rows, size);
        const int defaultContexts =
            lg::DefaultSplitContexts(UsableCores(), int64_t{size.width} * size.height);
        double defaultFps = -1;
        double defaultLatency = -1;
        for (int k = 1; k <= std::max(contexts, defaultContexts) && !Interrupted(); ++k) {
            const RunResult run = TimePlayFrames(rows, size, k);
            const double latency = PlayLatencyMs(rows, size, k);
            const double fps = run.ok ? 1000.0 / run.frameMs : -1;
            char ofCeiling[32] = "-";
            if (fps > 0 && ceiling > 0)
                std::snprintf(ofCeiling, sizeof ofCeiling, "%.2f", fps / ceiling);
            auto figure = [](double value) {
                char text[32];
                std::snprintf(text, sizeof text, value > 0 ? "%.1f" : "failed", value);
                return std::string(text);
            };
            Line("%-10s %-9d %8s %11s %12s %11s", name.c_str(), k, figure(fps).c_str(),
                 figure(latency).c_str(), figure(ceiling).c_str(), ofCeiling);
            figures.Play(name, k == 1 ? "fps_one_context" : "fps_split_" + std::to_string(k), fps);
            if (k != 1)
                figures.Play(name, "latency_ms_split_" + std::to_string(k), latency);
            else
                figures.Play(name, "latency_ms_one_context", latency);
            if (k == defaultContexts) {
                defaultFps = fps;
                defaultLatency = latency;
            }
        }
        AlternateFrameRows(rows, figures, size, ceiling, defaultFps, defaultLatency);
        figures.Play(name, "fps", defaultFps);
        figures.Play(name, "latency_ms", defaultLatency);
        figures.Play(name, "contexts", defaultContexts);
        figures.Play(name, "ceiling_fps", ceiling);
    }
}

}  // namespace

const char* const kBenchHelp =
    "usage: lumor bench [--frames N] [--quick] [--play] [--json FILE] [--plugin PATH]\n"
    "\n"
    "Measures the plug-in as lumor runs it, headless, and prints each row as it is\n"
    "measured. Every row starts the plug-in afresh, so the camera starts at the same\n"
    "place, and times its frames to a glFinish (median of N after a warm-up):\n"
    "  - the passes at 800x600 and 1280x960: ms per frame of the shadow, colour and post\n"
    "    passes, the readback and the present, the triangles each pass draws, and the\n"
    "    post-pass-only ceiling (a frame of the post pass alone);\n"
    "  - each of the eight shapes with 60x60 and 130x130 bands by rows, drawn instanced\n"
    "    and one by one;\n"
    "  - offline render speed of the demo tune to an MP4 at 60 fps, with one worker and\n"
    "    with the default number (a 4 s run for each), as a multiple of real time;\n"
    "  - the GStreamer element's frames per second against one render worker's, the\n"
    "    same song to an MP4 at 800x600, where the element is built;\n"
    "  - one second at 10:00 of a long demo tune against the first second;\n"
    "  - start-up from launch to the first presented frame, shader cache cold and warm\n"
    "    (the median of 5 launches);\n"
    "  - the spectrum's cost and the play mode's latency.\n"
    "The update's processor time alone is measured by lumor_microbench.\n"
    "\n"
    "  --frames N       measured frames per row, after a warm-up (default 30)\n"
    "  --quick          every row, in less time: 10 frames a row after 5 of warm-up\n"
    "                   (unless --frames), the shapes with 60x60 bands only, half a\n"
    "                   run for the render with one worker and the spectrum 500 times\n"
    "                   (not 5000); for a look, not for figures to compare\n"
    "  --play           only the serial share and the play-mode rows\n"
    "  --json FILE      also write every figure to FILE\n"
    "  --plugin PATH    the plug-in (default: Lumor.so beside lumor)\n";

int Bench(Invocation& call)
{
    int frames = 30;
    bool quick = false;
    bool playOnly = false;
    std::string jsonPath;
    if (auto exit = call.ReadOptions([&](HostOptions& options) {
            if (options.Is("--frames"))
                options.IntValue(1, 100000, frames);
            else if (options.Is("--quick"))
                quick = true;
            else if (options.Is("--json"))
                options.Value(jsonPath);
            else if (options.Is("--play"))
                playOnly = true;
            else
                return false;
            return true;
        }))
        return *exit;
    const std::string& pluginPath = call.PluginPath();
    if (const int channel = ChildProcess::TakeParentChannel(); channel >= 0)
        return BenchChild(channel, pluginPath);
    if (quick && frames == 30)
        frames = 10;
    Rows rows{pluginPath, quick ? 5 : 10, frames};
    Figures figures;
    std::string error;

    std::error_code ec;
    std::string scratchPattern = (fs::temp_directory_path(ec) / "lumor-bench-XXXXXX").string();
    if (!mkdtemp(scratchPattern.data()))
        return Fail("cannot make a scratch folder: " + std::string(std::strerror(errno)));
    const fs::path scratch = scratchPattern;
    struct Cleanup {
        fs::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{scratch};

    const int cores = UsableCores();
    const int jobs = DefaultRenderJobs(int64_t{800} * 600);
    Line("lumor bench: %d cores usable, default --jobs %d at 800x600; median of %d frames after %d",
         cores, jobs, rows.frames, rows.warmup);
    figures.Add("cores", cores);
    figures.Add("default_jobs", jobs);

    SerialRows(rows, figures, kSplitContextsMeasured);
    PlayRows(rows, figures, kSplitContextsMeasured);
    if (playOnly) {
        if (Interrupted())
            return ReportInterrupt();
        if (!jsonPath.empty() && !figures.Write(jsonPath, error))
            return Fail(error);
        return kExitOk;
    }

    // Passes.
    Line("\nPasses, ms per frame (default field and shape), each pass ended by glFinish:");
    Line("%-9s %7s %7s %7s %9s %8s %6s %7s %6s  %9s %9s %9s  %10s %9s", "size", "shadow", "colour",
         "post", "readback", "present", "host", "frame", "fps", "tri.shadow", "tri.colour",
         "tri.post", "post-only", "post-only");
    Line("%-9s %7s %7s %7s %9s %8s %6s %7s %6s  %9s %9s %9s  %10s %9s", "", "ms", "ms", "ms", "ms",
         "ms", "ms", "ms", "", "", "", "", "ms", "fps");
    const FrameSize passSizes[2] = {{800, 600}, {1280, 960}};
    double postOnlyFps[2] = {};
    for (int i = 0; i < 2 && !Interrupted(); ++i) {
        const PassRow row = MeasurePasses(rows, passSizes[i]);
        const std::string name = SizeName(passSizes[i]);
        if (!row.ok) {
            Line("%-9s failed", name.c_str());
            continue;
        }
        postOnlyFps[i] = row.postOnlyMs > 0 ? 1000.0 / row.postOnlyMs : 0;
        Line(
            "%-9s %7.1f %7.1f %7.1f %9.1f %8.1f %6.1f %7.1f %6.1f  %9.0f %9.0f %9.0f  %10.1f %9.1f",
            name.c_str(), row.ms[0], row.ms[1], row.ms[2], row.ms[3], row.ms[4], row.ms[5],
            row.frameMs, 1000.0 / row.frameMs, row.triangles[0], row.triangles[1], row.triangles[2],
            row.postOnlyMs, postOnlyFps[i]);
        const char* names[6] = {"shadow", "colour", "post", "readback", "present", "host"};
        for (int k = 0; k < 6; ++k)
            figures.Add("passes." + name + "." + names[k] + "_ms", row.ms[k]);
        for (int k = 0; k < 3; ++k)
            figures.Add("passes." + name + "." + names[k] + "_triangles", row.triangles[k]);
        figures.Add("passes." + name + ".frame_ms", row.frameMs);
        figures.Add("passes." + name + ".post_only_ms", row.postOnlyMs);
        figures.Add("passes." + name + ".post_only_fps", postOnlyFps[i]);
    }

    // The field, each shape and size, both draw paths.
    Line("\nField at 800x600, frames per second by draw path; speed-up = instanced fps / "
         "one-by-one fps (above 1: instancing is faster):");
    Line("%-14s %-8s %14s %15s %9s", "shape", "field", "instanced fps", "one-by-one fps",
         "speed-up");
    double defaultFieldMs = 0;
    const int fields[2] = {60, 130};
    for (int f = 0; f < (quick ? 1 : 2); ++f) {
        for (int shape = 0; shape < kShapeCount && !Interrupted(); ++shape) {
            const std::vector<std::pair<const char*, int>> settings = {{LUMOR_KEY_OBJ_TYPE, shape},
                                                                       {LUMOR_KEY_TIME_RES,
                                                                        fields[f]},
                                                                       {LUMOR_KEY_SPECT_RES,
                                                                        fields[f]}};
            lg::SetFrameTiming(lg::FrameTiming::Frames);
            lg::SetCapsProfile(lg::CapsProfile::Real);
            const RunResult instanced = TimeFrames(rows, {800, 600}, settings);
            lg::SetCapsProfile(lg::CapsProfile::Vs20NoInst);
            const RunResult oneByOne = TimeFrames(rows, {800, 600}, settings);
            lg::SetCapsProfile(lg::CapsProfile::Real);
            lg::SetFrameTiming(lg::FrameTiming::Off);
            const std::string field = std::to_string(fields[f]) + "x" + std::to_string(fields[f]);
            auto fps = [](const RunResult& r) {
                char text[32];
                std::snprintf(text, sizeof text, r.ok ? "%.1f" : "failed",
                              r.ok ? 1000.0 / r.frameMs : 0.0);
                return std::string(text);
            };
            char speedUp[32] = "-";
            if (instanced.ok && oneByOne.ok)
                std::snprintf(speedUp, sizeof speedUp, "%.2f",
                              oneByOne.frameMs / instanced.frameMs);
            Line("%-14s %-8s %14s %15s %9s", ShapeTitle(shape).c_str(), field.c_str(),
                 fps(instanced).c_str(), fps(oneByOne).c_str(), speedUp);
            const std::string key = "field." + ShapeTitle(shape) + "." + field;
            if (instanced.ok)
                figures.Add(key + ".instanced_fps", 1000.0 / instanced.frameMs);
            if (oneByOne.ok)
                figures.Add(key + ".one_by_one_fps", 1000.0 / oneByOne.frameMs);
            if (shape == 3 && f == 0 && instanced.ok)
                defaultFieldMs = instanced.frameMs;
        }
    }

    // Offline renders, as a user runs them. A video is drawn in runs of a few seconds, one
    // worker a run, so one worker's row needs one run and the default's a run for each
    // worker: shorter, the workers would not all draw and the row would measure one.
    const int64_t runFrames = VideoRunFrames(kFps);
    Line("\nOffline render of the demo tune to an MP4 at %d fps, in runs of %lld frames, as a "
         "multiple of real time (above 1: faster than the song plays):",
         kFps, static_cast<long long>(runFrames));
    Line("%-9s %6s %7s %12s %8s %22s", "size", "jobs", "frames", "x real time", "fps",
         "of post-only ceiling");
    for (int i = 0; i < 2; ++i) {
        const int sizeJobs = DefaultRenderJobs(int64_t{passSizes[i].width} * passSizes[i].height);
        std::vector<int> jobCounts = {1};
        if (sizeJobs != 1)
            jobCounts.push_back(sizeJobs);
        for (int count : jobCounts) {
            if (Interrupted())
                break;
            const int64_t renderFrames =
                count == 1 ? (quick ? runFrames / 2 : runFrames) : count * runFrames;
            const double speed =
                RenderSpeed(pluginPath, passSizes[i], renderFrames, count, scratch);
            const std::string name = SizeName(passSizes[i]);
            if (speed < 0) {
                Line("%-9s %6d %7lld %12s", name.c_str(), count,
                     static_cast<long long>(renderFrames), "failed");
                continue;
            }
            // Frames per second over the post pass's own: how near the ceiling it comes.
            const double fps = speed * kFps;
            const double ofCeiling = postOnlyFps[i] > 0 ? fps / postOnlyFps[i] : 0;
            Line("%-9s %6d %7lld %11.2fx %8.1f %22.2f", name.c_str(), count,
                 static_cast<long long>(renderFrames), speed, fps, ofCeiling);
            const std::string key = "render." + name + ".jobs_" + std::to_string(count);
            figures.Add(key + ".frames", static_cast<double>(renderFrames));
            figures.Add(key + ".x_real_time", speed);
            figures.Add(key + ".fps", fps);
            figures.Add(key + ".of_post_only", ofCeiling);
        }
    }

    // The GStreamer element against one render worker: the same song, size and frames.
    if (!Interrupted()) {
        const int64_t elementFrames = quick ? runFrames / 2 : runFrames;
        const fs::path element = ElementFolder();
        const fs::path song = scratch / "tune.wav";
        Line("\nGStreamer element (gst-launch-1.0, lumorvis to an MP4) against one render worker "
             "(lumor render --jobs 1), the demo tune at 800x600, %lld frames at %d fps:",
             static_cast<long long>(elementFrames), kFps);
        if (element.empty()) {
            Line("not measured: no libgstlumor.so beside lumor or where the install puts it");
        } else if (!WriteFloatWav(song,
                                  SynthesizeDemoTune(static_cast<double>(elementFrames) / kFps,
                                                     kDefaultSampleRate)
                                      .Interleaved(),
                                  kDefaultSampleRate)) {
            Line("not measured: cannot write the tune into the scratch folder");
        } else {
            // Each twice, in turn, and the faster of each: on a shared machine one run is at
            // the mercy of whatever else runs meanwhile.
            double worker = -1;
            double seconds = -1;
            for (int round = 0; round < 2 && !Interrupted(); ++round) {
                const double w = RenderSeconds(pluginPath, {800, 600},
                                               {song.string(), "--frames",
                                                std::to_string(elementFrames), "--jobs", "1"},
                                               scratch);
                const double e = w < 0 || Interrupted() ? -1
                                                        : ElementSeconds(element, pluginPath, song,
                                                                         {800, 600}, scratch);
                if (w < 0 || e < 0) {
                    worker = w;
                    seconds = e;
                    break;
                }
                worker = round == 0 ? w : std::min(worker, w);
                seconds = round == 0 ? e : std::min(seconds, e);
            }
            if (worker > 0 && seconds > 0) {
                const double workerFps = static_cast<double>(elementFrames) / worker;
                const double elementFps = static_cast<double>(elementFrames) / seconds;
                Line("element %.1f fps, worker %.1f fps: %.2f of the worker (launch to exit, the "
                     "faster of two runs each)",
                     elementFps, workerFps, elementFps / workerFps);
                figures.Add("gst.element_fps", elementFps);
                figures.Add("gst.worker_fps", workerFps);
                figures.Add("gst.of_worker", elementFps / workerFps);
            } else {
                Line("failed: %s", worker > 0 ? "the element's pipeline" : "the render");
            }
        }
    }

    // A second late in a long song against the first: the frames before it are stepped
    // through without drawing, and the tune is made only from where it is heard.
    if (!Interrupted()) {
        const char* const tuneSeconds = "601";
        auto second = [&](const char* start) {
            return RenderSeconds(pluginPath, {800, 600},
                                 {"--demo-seconds", tuneSeconds, "--start", start, "--duration",
                                  "1", "--jobs", "1"},
                                 scratch);
        };
        const double first = second("0");
        const double late = Interrupted() ? -1 : second("600");
        if (first > 0 && late > 0) {
            Line("\nOne second of a %s s demo tune at 800x600 to an MP4, launch to exit: %.2f s "
                 "at 0:00, %.2f s at 10:00 (%.2f times the first)",
                 tuneSeconds, first, late, late / first);
            figures.Add("late_second.first_s", first);
            figures.Add("late_second.at_600_s", late);
            figures.Add("late_second.ratio", late / first);
        } else {
            Line("\nOne second at 10:00 against the first: failed");
        }
    }

    if (Interrupted())
        return ReportInterrupt();

    // Start-up. The first launch fills the fresh cache; the warm figure is the median of a
    // few launches, since one is at the mercy of whatever else the machine runs meanwhile.
    const fs::path cache = scratch / "shader-cache";
    const double cold = StartupMs(pluginPath, cache);
    std::vector<double> warmMs;
    for (int i = 0; i < kWarmStartups && !Interrupted(); ++i) {
        warmMs.push_back(StartupMs(pluginPath, cache));
        if (warmMs.back() < 0)
            break;
    }
    const double warm = warmMs.empty() || warmMs.back() < 0 ? -1 : Median(warmMs);
    Line("\nStart-up, launch to the first presented frame: %.0f ms with a cold shader cache, "
         "%.0f ms with a warm one",
         cold, warm);
    figures.Add("startup.cold_ms", cold);
    figures.Add("startup.warm_ms", warm);

    // A change of shape in play and capture, with the shader cache warm from the rows above.
    const double shapeChange = ShapeChangeMs(pluginPath, error);
    if (shapeChange < 0)
        Line("\nChange of shape: failed: %s", error.c_str());
    else
        Line("\nChange of shape, from the key to its first frame drawn (plug-in stopped and "
             "started again): %.0f ms",
             shapeChange);
    figures.Add("shape_change_ms", shapeChange);

    // The spectrum, as play mode computes it once per frame.
    AudioClip tune = SynthesizeDemoTune(2.0, kDefaultSampleRate);
    SpectrumAnalyzer analyzer;
    uint8_t spectrum[kSpectrumBands];
    const std::vector<float>& mono = tune.Mono();
    const int spectrumRuns = quick ? 500 : 5000;
    const double cpu = ThreadCpuSeconds();
    for (int i = 0; i < spectrumRuns; ++i)
        analyzer.Compute(mono.data(), static_cast<int64_t>(mono.size()),
                         SpectrumAnalyzer::kWindowSize + (i * 800) % kDefaultSampleRate, spectrum);
    const double spectrumUs = (ThreadCpuSeconds() - cpu) / spectrumRuns * 1e6;
    Line("\nSpectrum (1152-sample FFT, 576 values): %.1f us per frame", spectrumUs);
    figures.Add("spectrum_us", spectrumUs);

    // Play mode: the spectrum ends at the sample being heard (the device's stated latency
    // already taken off), so a sample shows after one frame's drawing plus the wait for
    // the display's next refresh.
    ClipStream playAudio(tune);
    AudioPlayer player;
    double outputMs = -1;
    if (player.Open(playAudio, error))
        outputMs = player.LatencySeconds() * 1000.0;
    const double refreshMs = 1000.0 / 60.0;
    Line("Play mode, heard to shown (default field): drawing %.1f ms + up to %.1f ms to the "
         "next refresh = %.1f to %.1f ms%s",
         defaultFieldMs, refreshMs, defaultFieldMs, defaultFieldMs + refreshMs,
         outputMs >= 0 ? "" : "; no audio output to state its latency");
    if (outputMs >= 0)
        Line("Output buffer %.1f ms (corrected)", outputMs);
    figures.Add("play.drawing_ms", defaultFieldMs);

    if (!jsonPath.empty() && !figures.Write(jsonPath, error))
        return Fail(error);
    return kExitOk;
}

}  // namespace lumor
