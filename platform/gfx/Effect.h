// A compiled effect: parameter values by name, GL sampler objects, and one program
// per pass. Values are uploaded to a pass's program when they changed since it last
// saw them. The effect keeps its device alive.
#pragma once

#include "EffectCompiler.h"
#include "EffectSource.h"
#include "RefCounted.h"

#include <lumor/D3DX9.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lg {

class Device;
class Texture;

class Effect final : public RefCounted<ID3DXEffect> {
public:
    // On failure the result is negative and `log` says why.
    static HRESULT Create(Device* device, const char* text, size_t length, Effect** effect,
                          std::string& log);

    HRESULT SetTechnique(D3DXHANDLE technique) override;
    HRESULT SetFloat(D3DXHANDLE parameter, float value) override;
    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* value) override;
    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* value) override;
    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override;
    HRESULT Begin(UINT* passes, DWORD flags) override;
    HRESULT BeginPass(UINT pass) override;
    HRESULT CommitChanges() override;
    HRESULT EndPass() override;
    HRESULT End() override;

private:
    struct Value {
        float data[16] = {};
        uint32_t version = 0;
        Texture* texture = nullptr;  // a reference while set
    };
    struct Pass {
        PassProgram program;
        std::vector<uint32_t> uploaded;  // the value versions this program has
    };

    explicit Effect(Device* device);
    ~Effect() override;

    bool Build(const char* text, size_t length, std::string& log);
    // The value of a parameter of one of `types`, or null.
    Value* Find(D3DXHANDLE name, std::initializer_list<ParamType> types, ParamType* type);
    void Upload(Pass& pass);

    Device* device_;
    EffectSource source_;
    std::vector<Value> values_;
    std::vector<unsigned int> samplers_;     // GL sampler objects, per EffectSource sampler
    std::vector<int> samplerTextures_;       // the texture parameter each sampler reads
    std::vector<std::vector<Pass>> passes_;  // per technique
    size_t technique_ = 0;
    bool begun_ = false;
    int activePass_ = -1;
};

}  // namespace lg
