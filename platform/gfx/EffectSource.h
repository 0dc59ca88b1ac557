// An effect text split into what it declares (docs/effect-format.md): parameters,
// samplers, stage structures, techniques, and the shared code with its line numbers.
#pragma once

#include <lumor/D3D9.h>

#include <string>
#include <vector>

namespace lg {

enum class ParamType { Float, Float2, Float3, Float4, Matrix, Texture };

struct EffectParam {
    std::string name;
    ParamType type;
};

enum class Filter { None, Point, Linear };
enum class Address { Wrap, Clamp, Mirror, Border };

struct EffectSampler {
    std::string name;
    std::string texture;
    Filter minFilter = Filter::Linear;
    Filter magFilter = Filter::Linear;
    Filter mipFilter = Filter::Linear;
    Address addressU = Address::Wrap;
    Address addressV = Address::Wrap;
    D3DCOLOR borderColor = 0;
};

struct EffectField {
    std::string type;  // float .. float4
    std::string name;
    std::string semantic;  // canonical: POSITION, NORMAL, TEXCOORD0.., COLOR0..
    int line = 0;
};

struct EffectStruct {
    std::string name;
    std::vector<EffectField> fields;
    int line = 0;
};

struct EffectPass {
    std::string name;
    std::string vertexFunction;
    std::string pixelFunction;
    int line = 0;
};

struct EffectTechnique {
    std::string name;
    std::vector<EffectPass> passes;
};

struct CodeChunk {
    int firstLine = 1;
    std::string text;
};

class EffectSource {
public:
    // False with a message "effect(line): ..." when the text does not follow the format.
    bool Parse(const char* text, size_t length, std::string& error);

    const EffectStruct* FindStruct(const std::string& name) const;
    int FindParam(const char* name) const;

    std::vector<EffectParam> params;
    std::vector<EffectSampler> samplers;
    std::vector<EffectStruct> structs;
    std::vector<EffectTechnique> techniques;
    std::vector<CodeChunk> code;
};

}  // namespace lg
