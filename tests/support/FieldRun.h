// A started plug-in for the field's device tests: settings written to the scripted
// host's file, OnInit run, and the parts reachable through the Visualizer.
#pragma once

#include "support/ScriptedHost.h"
#include "core/DeviceContext.h"
#include "core/Visualizer.h"
#include "field/InstancedMesh.h"
#include "field/ObjectField.h"

#include <lumor/GfxHooks.h>
#include <lumor/WinHooks.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumortest {

struct FieldSettings {
    int objType = 3;
    int bands = 60;
    int rows = 60;
    int width = 640;
    int height = 480;
    int camFollowMusic = 40;
    lg::CapsProfile caps = lg::CapsProfile::Real;
};

class FieldRun {
public:
    explicit FieldRun(const FieldSettings& settings = {})
    {
        lg::SetCapsProfile(settings.caps);
        lw::UseManualClock(1000);
        host = std::make_unique<ScriptedHost>();
        host->WriteSettingsFile(
            "[Lumor]\nScreenX=" + std::to_string(settings.width) +
            "\nScreenY=" + std::to_string(settings.height) + "\nFullScreen=0\nTimeRes=" +
            std::to_string(settings.bands) + "\nSpectRes=" + std::to_string(settings.rows) +
            "\nObjType=" + std::to_string(settings.objType) +
            "\nCamSpeed=50\nCamFollowMusic=" + std::to_string(settings.camFollowMusic) + "\n");
        started = host->Init() == 0 && TheVisualizer() != nullptr &&
                  TheVisualizer()->GetObjectField() != nullptr;
    }
    ~FieldRun()
    {
        host.reset();
        lw::UseRealClock();
        lg::SetCapsProfile(lg::CapsProfile::Real);
    }

    // One host frame, 1000/60 ms after the previous one on the manual clock.
    void Frame(const Spectrum& spectrum)
    {
        lw::AdvanceClock(17);
        host->Render(spectrum);
    }

    Visualizer* Vis() const { return TheVisualizer(); }
    ObjectField* Field() const { return TheVisualizer()->GetObjectField(); }
    InstancedMesh* Mesh() const { return Field()->GetMesh(); }
    IDirect3DDevice9* Device() const { return TheVisualizer()->GetDevice(); }
    bool Instancing() const { return TheVisualizer()->GetDeviceContext()->IsInstancingSupported(); }

    std::unique_ptr<ScriptedHost> host;
    bool started = false;
};

// The records of a vertex buffer, read back through a lock.
template <typename Record>
std::vector<Record> ReadBuffer(IDirect3DVertexBuffer9* buffer)
{
    std::vector<Record> records;
    void* data = nullptr;
    if (buffer == nullptr || FAILED(buffer->Lock(0, 0, &data, 0)) || data == nullptr)
        return records;
    const Record* first = static_cast<const Record*>(data);
    records.assign(first, first + buffer->GetSize() / sizeof(Record));
    buffer->Unlock();
    return records;
}

}  // namespace lumortest
