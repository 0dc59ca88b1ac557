// The field's per-frame processor work at the largest grid, beside a plain copy of the
// same bytes: Update rewrites 130 x 130 records and refills the instance buffer.
#include "core/DeviceContext.h"
#include "core/Visualizer.h"
#include "field/InstancedMesh.h"
#include "field/ObjectField.h"
#include "field/SpectrumHistory.h"
#include "plugin/ModuleRecord.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"

#include <lumor/GfxHooks.h>
#include <lumor/Win.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kGrid = 130;
constexpr size_t kRecordBytes = static_cast<size_t>(kGrid) * kGrid * sizeof(InstanceRecord);

HWND MakeFrame(EmbedRecord* embed)
{
    const RECT& r = embed->frameRect;
    embed->frameWindow = CreateWindowExA(0, "BenchFrame", "", WS_OVERLAPPEDWINDOW, r.left, r.top,
                                         r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                         nullptr, nullptr);
    return embed->frameWindow;
}

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER && lParam == 505)
        return reinterpret_cast<LRESULT>(&MakeFrame);
    if (message == WM_USER)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// The plug-in started by a minimal host at a 130 by 130 grid, headless.
class BenchHost {
public:
    BenchHost()
    {
        folder = (std::filesystem::temp_directory_path() / "lumor-bench-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            return;
        std::ofstream(folder + "/kestrel7.ini")
            << "[Lumor]\nScreenX=640\nScreenY=480\nFullScreen=0\nTimeRes=" << kGrid
            << "\nSpectRes=" << kGrid << "\nObjType=3\n";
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
        started = module->init(module) == 0 && TheVisualizer() != nullptr;
    }
    ~BenchHost()
    {
        if (module)
            module->quit(module);
        if (hostWindow)
            DestroyWindow(hostWindow);
        if (module && module->moduleInstance)
            dlclose(module->moduleInstance);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    ModuleRecord* module = nullptr;
    HWND hostWindow = nullptr;
    std::string folder;
    bool started = false;
};

BenchHost* g_host = nullptr;

void FieldUpdate(benchmark::State& state)
{
    if (!g_host || !g_host->started) {
        state.SkipWithError("no headless device");
        return;
    }
    ObjectField* field = TheVisualizer()->GetObjectField();
    SpectrumHistory* history = TheVisualizer()->GetSpectrumHistory();
    uint8_t spectrum[kSpectrumBands];
    for (int i = 0; i < kSpectrumBands; ++i)
        spectrum[i] = static_cast<uint8_t>(i * 7);
    for (int row = 0; row < kGrid; ++row) {
        history->AddFrame(spectrum);
        history->Advance();
    }
    for (auto _ : state)
        field->Update();  // the rows' positions, then FillInstanceBuffer
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordBytes);
    state.counters["instancing"] = TheVisualizer()->GetDeviceContext()->IsInstancingSupported();
}
BENCHMARK(FieldUpdate)->Unit(benchmark::kMicrosecond);

void PlainCopy(benchmark::State& state)
{
    std::vector<uint8_t> from(kRecordBytes, 1), to(kRecordBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kRecordBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordBytes);
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    lg::SetSwapInterval(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        BenchHost host;
        g_host = &host;
        benchmark::RunSpecifiedBenchmarks();
        g_host = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
