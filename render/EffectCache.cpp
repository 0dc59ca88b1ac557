/*
 * Shares compiled effects by resource id and counts their users. The first AcquireEffect for an id
 * compiles the effect from the plug-in's resources on the Visualizer's device; later calls return
 * the same pointer and raise the count. Each successful call needs one ReleaseEffect, and the last
 * of them frees the effect and its entry. A failure is shown to the user and not stored, so the
 * next request compiles again.
 */
#include "render/EffectCache.h"

#include "core/Visualizer.h"
#include "plugin/PluginEntry.h"

#include <cassert>
#include <cstdio>
#include <string>

namespace {

// The description of the failure code, then the compiler's log, so the user sees why.
void ShowLoadError(HRESULT hr, ID3DXBuffer* errors)
{
    std::string detail = DXGetErrorDescription(hr);
    if (errors && errors->GetBufferPointer() && errors->GetBufferSize() > 0) {
        const char* log = static_cast<const char*>(errors->GetBufferPointer());
        std::string text(log, errors->GetBufferSize());
        // The buffer's size can include the terminating null; cutting at the first null lets an
        // empty log count as empty.
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        if (!text.empty())
            detail += "\n" + text;
    }
    char message[4096];
    // A long log is cut to fit the 4096 bytes, terminator included.
    std::snprintf(message, sizeof message, "Shader loading error: %s", detail.c_str());
    MessageBoxA(nullptr, message, "Error", MB_ICONERROR);
}

}  // namespace

EffectCache::~EffectCache()
{
    // Effects still held are released whatever their use count, so pointers from AcquireEffect
    // must not be used after this.
    for (Entry* entry : entries) {
        if (entry->effect)
            entry->effect->Release();
        delete entry;
    }
    entries.clear();
}

ID3DXEffect* EffectCache::AcquireEffect(int32_t resourceId)
{
    for (Entry* entry : entries) {
        if (entry->resourceId == resourceId) {
            ++entry->useCount;
            return entry->effect;
        }
    }

    Visualizer* visualizer = TheVisualizer();
    IDirect3DDevice9* device = visualizer ? visualizer->GetDevice() : nullptr;
    const ModuleRecord* module = GetPluginModule();
    // A null handle would make the resource lookup search the host's executable.
    HMODULE instance = module ? module->moduleInstance : nullptr;

    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffectFromResourceA(device, instance, MAKEINTRESOURCEA(resourceId),
                                               nullptr, nullptr, D3DXSHADER_OPTIMIZATION_LEVEL3,
                                               nullptr, &effect, &errors);
    if (FAILED(hr) || !effect) {
        // A success code without an effect is reported as E_FAIL.
        ShowLoadError(FAILED(hr) ? hr : E_FAIL, errors);
        if (effect)
            effect->Release();
        if (errors)
            errors->Release();
        return nullptr;
    }
    if (errors)
        errors->Release();

    entries.push_back(new Entry{effect, resourceId, 1});
    return effect;
}

void EffectCache::ReleaseEffect(ID3DXEffect* effect)
{
    if (!effect)
        return;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry* entry = entries[i];
        if (entry->effect != effect)
            continue;
        // Only the last user gets past this test; with a count of 3, two calls merely lower it to
        // 1.
        if (entry->useCount != 1) {
            --entry->useCount;
            return;
        }
        entry->effect->Release();
        delete entry;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

int32_t EffectCache::GetUseCount(int32_t resourceId) const
{
    for (const Entry* entry : entries)
        if (entry->resourceId == resourceId)
            return entry->useCount;
    return 0;
}

int32_t EffectCache::GetEntryId(size_t index) const
{
    assert(index < entries.size());
    return entries[index]->resourceId;
}
