#pragma once

#include <lumor/D3DX9.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Compiles each effect resource of the plug-in once and lends it out by use count.
// Entries stay in the order their programs were first loaded.
class EffectCache {
public:
    EffectCache() = default;
    ~EffectCache();
    EffectCache(const EffectCache&) = delete;
    EffectCache& operator=(const EffectCache&) = delete;

    // The shared effect of `resourceId`, compiled on first use; nullptr (after an error
    // box) when the program cannot be loaded.
    ID3DXEffect* AcquireEffect(int32_t resourceId);
    // Gives back one use; an effect the cache does not hold (or nullptr) is ignored.
    void ReleaseEffect(ID3DXEffect* effect);

    size_t GetEntryCount() const { return entries.size(); }
    // 0 when the id has no entry.
    int32_t GetUseCount(int32_t resourceId) const;
    // Resource id of the entry at `index` (load order), for tests.
    int32_t GetEntryId(size_t index) const;

private:
    struct Entry {
        ID3DXEffect* effect = nullptr;
        int32_t resourceId = 0;
        int32_t useCount = 0;
    };
    std::vector<Entry*> entries;
};
