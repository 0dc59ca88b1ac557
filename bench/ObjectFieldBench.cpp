// The plug-in's per-frame processor work: the field's Update at the largest grid beside a
// plain copy of the same bytes, and the whole update of each shape and field size.
#include "core/DeviceContext.h"
#include "core/Visualizer.h"
#include "field/InstancedMesh.h"
#include "field/ObjectField.h"
#include "field/SpectrumHistory.h"
#include <lumor/ModuleRecord.h>
#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"

#include <lumor/GfxHooks.h>
#include <lumor/Win.h>
#include <lumor/SettingsFile.h>
#include <lumor/HostRequests.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Times the processor side of a frame with no host application present. The two device benchmarks
// each build a BenchHost, which writes a settings file, opens a host window and runs the module's
// init; they then reach the drawing parts through TheVisualizer() and skip with an error if the
// start failed. Spectrum frames have to go into the history before the update that uses them.
// PlainCopy needs no host and gives the byte rate that FieldUpdate is held against.
constexpr int kGrid = 130;
// 130 * 130 records of 28 bytes each make 473200 bytes per pass.
constexpr size_t kRecordBytes = static_cast<size_t>(kGrid) * kGrid * sizeof(InstanceRecord);

HWND MakeFrame(EmbedRecord* embed)
{
    const RECT& r = embed->frameRect;
    embed->frameWindow =
        CreateWindowExA(0, "BenchFrame", "", WS_OVERLAPPEDWINDOW, r.left, r.top, r.right - r.left,
                        r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    return embed->frameWindow;
}

// The request code travels in lParam of WM_USER, and the answer is the function's address returned
// as the message result. Other WM_USER requests get 0 and do not reach the default procedure.
LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER && lParam == kRequestFrameFunction)
        return reinterpret_cast<LRESULT>(&MakeFrame);
    if (message == WM_USER)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// The plug-in started by a minimal host, headless, with one shape and field size.
class BenchHost {
public:
    // A return before the end leaves started false and the handles null, which the destructor
    // checks for, so callers need test only started.
    BenchHost(int shape, int grid)
    {
        folder = (std::filesystem::temp_directory_path() / "lumor-bench-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            return;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, well before init runs.
        std::ofstream(folder + "/" LUMOR_SETTINGS_FILE_NAME)
            << "[Lumor]\nScreenX=640\nScreenY=480\nFullScreen=0\nTimeRes=" << grid
            << "\nSpectRes=" << grid << "\nObjType=" << shape << "\n";
        OverrideModuleFileName((folder + "/Lumor.so").c_str());

        WNDCLASSA hostClass{};
        hostClass.lpfnWndProc = &HostProc;
        hostClass.lpszClassName = "BenchHost";
        RegisterClassA(&hostClass);
        WNDCLASSA frameClass{};
        frameClass.lpfnWndProc = &DefWindowProcA;
        frameClass.lpszClassName = "BenchFrame";
        RegisterClassA(&frameClass);
        hostWindow = CreateWindowExA(0, "BenchHost", "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     nullptr, nullptr);
        module = GetPluginModule();
        module->parentWindow = hostWindow;
        module->moduleInstance = static_cast<HINSTANCE>(dlopen(nullptr, RTLD_NOW));
        // A zero from init is not enough: StartVisualizer leaves no Visualizer when its start
        // fails, so both are checked.
        started = module->init(module) == 0 && TheVisualizer() != nullptr;
    }
    // Runs quit even after a failed init, and while the host window still exists.
    ~BenchHost()
    {
        if (module)
            module->quit(module);
        if (hostWindow)
            DestroyWindow(hostWindow);
        if (module && module->moduleInstance)
            dlclose(module->moduleInstance);
        // With an error code remove_all reports failure instead of throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    ModuleRecord* module = nullptr;
    HWND hostWindow = nullptr;
    std::string folder;
    bool started = false;
};

void FieldUpdate(benchmark::State& state)
{
    BenchHost host(3, kGrid);
    if (!host.started) {
        state.SkipWithError("no headless device");
        return;
    }
    ObjectField* field = TheVisualizer()->GetObjectField();
    SpectrumHistory* history = TheVisualizer()->GetSpectrumHistory();
    uint8_t spectrum[kSpectrumBands];
    for (int i = 0; i < kSpectrumBands; ++i)
        spectrum[i] = static_cast<uint8_t>(i * 7);
    // Fills the history before timing with one row per pass. Advance is called by hand because the
    // field's own Update is timed alone, without Visualizer::Update to do it.
    for (int row = 0; row < kGrid; ++row) {
        history->AddFrame(spectrum);
        history->Advance();
    }
    for (auto _ : state)
        field->Update();  // the rows' positions, then FillInstanceBuffer
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordBytes);
    // Shows 1 or 0; the instance buffer is filled only with instancing, so the byte rate means a
    // real copy only at 1.
    state.counters["instancing"] = TheVisualizer()->GetDeviceContext()->IsInstancingSupported();
}
BENCHMARK(FieldUpdate)->Unit(benchmark::kMicrosecond);

// The whole per-frame update (history, field and instance buffer, distortion, camera) of
// each shape at both field sizes: the processor's part of a frame, which `lumor bench`,
// timing whole frames through the plug-in's interface, cannot take apart.
void VisualizerUpdate(benchmark::State& state)
{
    BenchHost host(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!host.started) {
        state.SkipWithError("no headless device");
        return;
    }
    Visualizer* visualizer = TheVisualizer();
    uint8_t spectrum[kSpectrumBands];
    int frame = 0;
    for (auto _ : state) {
        // The pattern shifts by 13 each frame and wraps at 256, so band 0 holds 4 in frame 20.
        // Making it is part of the measured time.
        for (int i = 0; i < kSpectrumBands; ++i)
            spectrum[i] = static_cast<uint8_t>((i * 7 + frame * 13) & 0xFF);
        visualizer->GetSpectrumHistory()->AddFrame(spectrum);
        visualizer->Update();
        ++frame;
    }
}
BENCHMARK(VisualizerUpdate)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {60, 130}})
    ->ArgNames({"shape", "field"})
    ->Unit(benchmark::kMicrosecond);

void PlainCopy(benchmark::State& state)
{
    // Both vectors are written here, so their pages are already mapped when timing starts.
    std::vector<uint8_t> from(kRecordBytes, 1), to(kRecordBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kRecordBytes);
        // These two lines keep the compiler from dropping a copy whose result nobody reads.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordBytes);
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    lg::SetSwapInterval(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
