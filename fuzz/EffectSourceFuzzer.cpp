// The effect format's parser, the part of effect loading that runs before any GL call.
// A refused text gets a message that names its line; an accepted one only names
// structures and functions that lookups can find or report missing without a crash.
#include "platform/gfx/EffectSource.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lg::EffectSource source;
    std::string error;
    if (!source.Parse(reinterpret_cast<const char*>(data), size, error)) {
        if (error.rfind("effect(", 0) != 0) {
            fprintf(stderr, "error without its line: %s\n", error.c_str());
            abort();
        }
        return 0;
    }
    for (const lg::EffectParam& param : source.params)
        source.FindParam(param.name.c_str());
    for (const lg::EffectStruct& s : source.structs)
        source.FindStruct(s.name);
    for (const lg::EffectSampler& sampler : source.samplers)
        source.FindParam(sampler.texture.c_str());
    return 0;
}
