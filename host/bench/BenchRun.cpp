/*
 * Runs the bench's groups of rows one after another, gathering their figures in one report that is
 * written only at the end. The order matters where one group feeds another: PassRows gives the
 * ceilings that RenderRows takes, and FieldRows the time that SpectrumRows takes. The scratch
 * folder lasts until RunBench returns, so rows may leave files in it.
 */
#include "host/bench/BenchRun.h"

#include "host/app/Console.h"
#include "host/app/Interruption.h"
#include "host/bench/BenchReport.h"
#include "host/bench/BenchRows.h"
#include "host/bench/ElementRow.h"
#include "host/bench/FieldRows.h"
#include "host/bench/PassRows.h"
#include "host/bench/PlayRows.h"
#include "host/bench/RenderRows.h"
#include "host/bench/SpectrumRows.h"
#include "host/bench/StartupRows.h"
#include "host/render/RenderWorkers.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// A folder of the bench's own for what its rows write, gone with it.
class ScratchFolder {
public:
    // mkdtemp fills in the pattern's X's in place. The path is kept only on success, so the
    // destructor never removes a folder that was not made here.
    bool Make(std::string& error)
    {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "lumor-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            error = "cannot make a scratch folder: " + std::string(std::strerror(errno));
            return false;
        }
        path_ = pattern;
        return true;
    }
    ~ScratchFolder()
    {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// An interrupt is looked for before the write, so a run cut short does not replace an earlier
// report at that path with partial figures.
int Finish(const BenchReport& report, const std::string& jsonPath)
{
    if (Interrupted())
        return ReportInterrupt();
    std::string error;
    if (!jsonPath.empty() && !report.Write(jsonPath, error))
        return Fail(error);
    return kExitOk;
}

}  // namespace

int RunBench(const BenchOptions& options)
{
    // Only a count of 30, the default, is shortened by quick: 30 becomes 10, while 45 stays 45.
    const int frames = options.quick && options.frames == 30 ? 10 : options.frames;
    const BenchRows rows{options.pluginPath, options.quick ? 5 : 10, frames};
    BenchReport report;
    ScratchFolder scratch;
    std::string error;
    if (!scratch.Make(error))
        return Fail(error);

    const int cores = UsableCores();
    const int jobs = DefaultRenderJobs(int64_t{800} * 600);
    Line("lumor bench: %d cores usable, default --jobs %d at 800x600; median of %d frames after %d",
         cores, jobs, rows.frames, rows.warmup);
    report.Add("cores", cores);
    report.Add("default_jobs", jobs);

    SerialRows(rows, report, kSplitContextsMeasured);
    PlayRows(rows, report, kSplitContextsMeasured, scratch.Path());
    if (options.playOnly)
        return Finish(report, options.jsonPath);

    const std::vector<PostOnlyCeiling> ceilings = PassRows(rows, report);
    const double defaultFieldMs = FieldRows(rows, report, options.quick);
    RenderRows(rows.pluginPath, report, ceilings, options.quick, scratch.Path());
    ElementRow(rows.pluginPath, report, options.quick, scratch.Path());
    LateSecondRow(rows.pluginPath, report, scratch.Path());
    // Leaves before the last two groups start; an interrupt during those is caught in Finish.
    if (Interrupted())
        return ReportInterrupt();
    StartupRows(rows.pluginPath, report, scratch.Path());
    SpectrumRows(report, options.quick, defaultFieldMs);
    return Finish(report, options.jsonPath);
}

}  // namespace lumor
