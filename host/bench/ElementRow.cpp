/*
 * Sets the GStreamer element's speed against that of a render with one job, both fed the same WAV
 * and both timed as whole processes. ElementRow writes the tune into the scratch folder first,
 * then runs the render and the pipeline in turn for two rounds. Figures reach the report only when
 * both sides succeeded; otherwise a printed line says why there are none.
 */
#include "host/bench/ElementRow.h"

#include "host/app/Interruption.h"
#include "host/app/ProgramPath.h"
#include "host/audio/DemoTune.h"
#include "host/audio/SampleStream.h"
#include "host/bench/BenchChild.h"
#include "host/bench/BenchReport.h"
#include "host/bench/BenchRows.h"
#include "host/bench/RenderRows.h"
#include "host/render/ParallelRender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace lumor {
namespace {

using Clock = std::chrono::steady_clock;

// The GStreamer element that goes with this lumor: beside it in a build folder, else where
// the install puts it. Empty when there is none.
fs::path ElementFolder()
{
    if (ProgramPath().empty())
        return {};
    const fs::path dir = ProgramPath().parent_path();
    std::error_code ec;
    // The program's own folder comes first, so a build is measured with its own element even where
    // another is installed. A folder that cannot be looked into counts as not having it.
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
    // Appends the low `size` bytes of the value, lowest first, as WAV wants them whatever the
    // machine's own order: put(3, 2) appends 03 00.
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    // The format's sizes are 32 bits wide, so the samples must stay under 4 GiB. One second at
    // 48000 Hz takes 48000 * 2 * 4 = 384000 bytes.
    const uint32_t data = static_cast<uint32_t>(stereo.size() * sizeof(float));
    bytes += "RIFF";
    // The RIFF size leaves out its own first 8 bytes. The 36 is 4 for WAVE, 8 + 16 for the format
    // chunk and 8 for the data chunk's header.
    put(36 + data, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(3, 2);  // IEEE float
    put(2, 2);
    put(static_cast<uint32_t>(rate), 4);
    // Bytes per second: a stereo frame is two floats of 4 bytes, so 8 bytes, which is also the
    // block size put next.
    put(static_cast<uint32_t>(rate) * 8, 4);
    put(8, 2);
    put(32, 2);
    bytes += "data";
    put(data, 4);
    // Copied as they lie in memory, which matches the file's byte order on a little-endian
    // machine.
    bytes.append(reinterpret_cast<const char*>(stereo.data()), data);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed whether or not the write went well, and the close counts too: buffered
    // bytes may reach the disk only then, so a full disk can first show here.
    return std::fclose(file) == 0 && ok;
}

// `song` through lumorvis to an MP4 at `size`, as gst-launch-1.0 runs it, the encoder on a
// thread of its own as a render's is; wall-clock seconds, or -1.
double ElementSeconds(const fs::path& element, const std::string& pluginPath, const fs::path& song,
                      FrameSize size, const fs::path& folder)
{
    const std::string video = (folder / "element.mp4").string();
    // Lets GStreamer find the element where it lies, without it being installed; the check and the
    // timed run both need it.
    const std::vector<std::string> env = {"GST_PLUGIN_PATH=" + element.string()};
    // Once untimed, so that GStreamer's registry has the element.
    if (RunProgram("gst-inspect-1.0", {"lumorvis"}, env) != 0)
        return -1;
    // The caps after lumorvis fix the size and rate it has to draw at. Zero turns each of the
    // queue's limits off, so a slower encoder lets frames pile up in memory and does not hold the
    // drawing back; the run still ends only when the last one is encoded.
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
                                         ",framerate=" + std::to_string(kBenchFps) + "/1",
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
    // Removed after a failed run as well, so no round finds a video left by the one before.
    fs::remove(video, ec);
    return status == 0 && seconds > 0 ? seconds : -1;
}

}  // namespace

void ElementRow(const std::string& pluginPath, BenchReport& report, bool quick,
                const fs::path& scratch)
{
    if (Interrupted())
        return;
    const int64_t runFrames = VideoRunFrames(kBenchFps);
    // The tune is made exactly as long as these frames last, and the render is given the same
    // count, so both sides draw equally many.
    const int64_t elementFrames = quick ? runFrames / 2 : runFrames;
    const fs::path element = ElementFolder();
    const fs::path song = scratch / "tune.wav";
    Line("\nGStreamer element (gst-launch-1.0, lumorvis to an MP4) against one render worker "
         "(lumor render --jobs 1), the demo tune at 800x600, %lld frames at %d fps:",
         static_cast<long long>(elementFrames), kBenchFps);
    if (element.empty()) {
        Line("not measured: no libgstlumor.so beside lumor or where the install puts it");
    } else if (!WriteFloatWav(song,
                              SynthesizeDemoTune(static_cast<double>(elementFrames) / kBenchFps,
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
            // After a failed render or an interrupt the pipeline is not started at all, and -1
            // marks its time as missing.
            const double e = w < 0 || Interrupted()
                                 ? -1
                                 : ElementSeconds(element, pluginPath, song, {800, 600}, scratch);
            // One failure discards an earlier good round too. Both times are taken from the
            // failing round, so that the message below can tell the sides apart: a positive worker
            // time means the render went well and the pipeline did not.
            if (w < 0 || e < 0) {
                worker = w;
                seconds = e;
                break;
            }
            // The first round is taken as it is, because the minimum with the starting -1 would
            // stay -1.
            worker = round == 0 ? w : std::min(worker, w);
            seconds = round == 0 ? e : std::min(seconds, e);
        }
        if (worker > 0 && seconds > 0) {
            // For 600 frames, a worker's 10 s gives 60 fps and the element's 12 s gives 50 fps, so
            // 0.83 of the worker. Start-up time is in both.
            const double workerFps = static_cast<double>(elementFrames) / worker;
            const double elementFps = static_cast<double>(elementFrames) / seconds;
            Line("element %.1f fps, worker %.1f fps: %.2f of the worker (launch to exit, the "
                 "faster of two runs each)",
                 elementFps, workerFps, elementFps / workerFps);
            report.Add("gst.element_fps", elementFps);
            report.Add("gst.worker_fps", workerFps);
            report.Add("gst.of_worker", elementFps / workerFps);
        } else {
            Line("failed: %s", worker > 0 ? "the element's pipeline" : "the render");
        }
    }
}

}  // namespace lumor
