// Loading, sharing and giving back effect programs, and what the user sees when a
// program cannot be loaded.
#include "core/Visualizer.h"
#include "render/EffectCache.h"

#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <lumor/WinHooks.h>

#include <cstring>
#include <string>

namespace {

constexpr int32_t kBrokenProgramId = 9001;
constexpr int32_t kMissingId = 118;

// A program the GL compiler refuses: the pixel function reads a name nobody declares.
const char kBrokenProgram[] =
    "@struct VS_INPUT\n    float4 vPos : POSITION\n@end\n"
    "@struct VS_OUTPUT\n    float4 Position : POSITION\n@end\n"
    "VS_OUTPUT BrokenVS(VS_INPUT i) { VS_OUTPUT o; o.Position = i.vPos; return o; }\n"
    "float4 BrokenPS(VS_OUTPUT i) { return float4(undeclaredColour, 1.0); }\n"
    "@technique Broken\n    pass P0 vertex=BrokenVS pixel=BrokenPS\n@end\n";

// The executable's resource table again, with the broken program added. It must live in
// the executable so that the registry files it under the same module; it replaces the
// first table, so it carries every resource that table had.
lw::ResourceEntry gTestResources[64];

void AddBrokenProgram()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const HMODULE self = nullptr;  // the executable
    size_t count = 0;
    for (uint16_t type : {uint16_t{5}, uint16_t{10}}) {
        for (int id = 1; id < 1000 && count + 1 < std::size(gTestResources); ++id) {
            HRSRC resource = FindResourceA(self, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
            if (!resource)
                continue;
            gTestResources[count++] = lw::ResourceEntry{type, static_cast<uint16_t>(id),
                                                        LockResource(LoadResource(self, resource)),
                                                        SizeofResource(self, resource)};
        }
    }
    gTestResources[count++] =
        lw::ResourceEntry{10, static_cast<uint16_t>(kBrokenProgramId), kBrokenProgram,
                          static_cast<uint32_t>(std::strlen(kBrokenProgram))};
    lw::RegisterModuleResources(gTestResources, count);
}

class EffectCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddBrokenProgram();
        ASSERT_EQ(host.Init(), 0);
        ASSERT_NE(TheVisualizer(), nullptr);
        ASSERT_NE(TheVisualizer()->GetDevice(), nullptr);
        lw::ClearMessageBoxLog();
    }

    lumortest::ScriptedHost host;
};

TEST_F(EffectCacheTest, SharesOneProgramByUseCount)
{
    EffectCache cache;
    ID3DXEffect* first = cache.AcquireEffect(117);
    ASSERT_NE(first, nullptr);
    ID3DXEffect* second = cache.AcquireEffect(117);
    EXPECT_EQ(second, first);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.GetUseCount(117), 2);

    cache.ReleaseEffect(first);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.GetUseCount(117), 1);
    // Still alive and usable.
    EXPECT_EQ(first->SetTechnique("Shadow"), D3D_OK);

    cache.ReleaseEffect(first);
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    EXPECT_EQ(cache.GetUseCount(117), 0);
    EXPECT_TRUE(lw::MessageBoxLog().empty());
}

TEST_F(EffectCacheTest, ReleaseKeepsTheOrderOfTheRest)
{
    EffectCache cache;
    ID3DXEffect* post = cache.AcquireEffect(116);
    ID3DXEffect* objects = cache.AcquireEffect(117);
    ASSERT_NE(post, nullptr);
    ASSERT_NE(objects, nullptr);
    EXPECT_NE(post, objects);
    ASSERT_EQ(cache.GetEntryCount(), 2u);
    EXPECT_EQ(cache.GetEntryId(0), 116);
    EXPECT_EQ(cache.GetEntryId(1), 117);

    cache.ReleaseEffect(post);
    ASSERT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.GetEntryId(0), 117);
    EXPECT_EQ(cache.AcquireEffect(117), objects);
    EXPECT_EQ(cache.GetUseCount(117), 2);

    // A program loaded again after its release goes to the end.
    ASSERT_NE(cache.AcquireEffect(116), nullptr);
    EXPECT_EQ(cache.GetEntryId(1), 116);
}

TEST_F(EffectCacheTest, UnknownEffectsChangeNothing)
{
    EffectCache cache;
    ID3DXEffect* objects = cache.AcquireEffect(117);
    ASSERT_NE(objects, nullptr);
    cache.ReleaseEffect(nullptr);

    // An effect compiled elsewhere (here: another cache's) is not ours to release.
    EffectCache other;
    ID3DXEffect* foreign = other.AcquireEffect(117);
    ASSERT_NE(foreign, nullptr);
    ASSERT_NE(foreign, objects);
    cache.ReleaseEffect(foreign);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.GetUseCount(117), 1);
    EXPECT_EQ(other.GetUseCount(117), 1);
    EXPECT_TRUE(lw::MessageBoxLog().empty());
}

TEST_F(EffectCacheTest, DestructionReleasesWhatIsLeft)
{
    ID3DXEffect* objects = nullptr;
    {
        EffectCache cache;
        objects = cache.AcquireEffect(117);
        ASSERT_NE(objects, nullptr);
        cache.AcquireEffect(117);
        ASSERT_NE(cache.AcquireEffect(116), nullptr);
        // One reference of our own, to see what the cache gives up.
        objects->AddRef();
    }
    // Exactly the cache's one reference went, whatever the use count was.
    EXPECT_EQ(objects->Release(), 0u);
}

TEST_F(EffectCacheTest, MissingProgramIsReportedEachTime)
{
    EffectCache cache;
    EXPECT_EQ(cache.AcquireEffect(kMissingId), nullptr);
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    std::vector<lw::MessageBoxEntry> boxes = lw::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(boxes[0].text.rfind("Shader loading error: ", 0), 0u) << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(), std::strlen("Shader loading error: "));

    // No entry is kept, so the next try loads (and fails, and says so) again.
    EXPECT_EQ(cache.AcquireEffect(kMissingId), nullptr);
    EXPECT_EQ(lw::MessageBoxLog().size(), 2u);
    EXPECT_EQ(cache.GetUseCount(kMissingId), 0);
}

TEST_F(EffectCacheTest, CompileErrorShowsTheDriverLog)
{
    EffectCache cache;
    ASSERT_NE(cache.AcquireEffect(117), nullptr);
    EXPECT_EQ(cache.AcquireEffect(kBrokenProgramId), nullptr);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.GetEntryId(0), 117);
    std::vector<lw::MessageBoxEntry> boxes = lw::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(boxes[0].text.rfind("Shader loading error: ", 0), 0u) << boxes[0].text;
    // The compiler's own words name what is wrong.
    EXPECT_NE(boxes[0].text.find("undeclaredColour"), std::string::npos) << boxes[0].text;
}

}  // namespace
