/*
 * Builds effect text into GL programs and sampler objects, then feeds them parameter values while
 * passes run. The setters only store a value and, for numbers, raise its version; nothing reaches
 * GL until BeginPass or CommitChanges runs Upload, which compares those versions with the pass's
 * own record. A frame calls Begin, BeginPass, the draws, EndPass and End in that order, with
 * CommitChanges after a setter used inside a pass. A parameter has the same index in
 * source_.params, values_, paramLocations and uploaded.
 */
#include "Effect.h"

#include "Controls.h"
#include "D3DToGl.h"
#include "Device.h"
#include "GlErrorLog.h"
#include "Texture.h"

#include <cstring>
#include <new>

namespace lg {

namespace {

// Counts the floats a parameter holds. SetVector sizes its copy with this and admits only the four
// float types, so it never gets more than 4.
int Components(ParamType type)
{
    switch (type) {
    case ParamType::Float: return 1;
    case ParamType::Float2: return 2;
    case ParamType::Float3: return 3;
    case ParamType::Float4: return 4;
    case ParamType::Matrix: return 16;
    case ParamType::Texture: break;
    }
    return 0;
}

}  // namespace

// On failure *effect stays null and the half-built object is released, so the destructor has to
// cope with a Build that stopped early: unlinked passes have program 0 and the sampler list may be
// empty.
HRESULT Effect::Create(Device* device, const char* text, size_t length, Effect** effect,
                       std::string& log)
{
    *effect = nullptr;
    Effect* created = new (std::nothrow) Effect(device);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    if (!created->Build(text, length, log)) {
        created->Release();
        return D3DXERR_INVALIDDATA;
    }
    *effect = created;
    return D3D_OK;
}

Effect::Effect(Device* device) : device_(device)
{
    device_->AddRef();
}

// The context is made current first because the names to delete belong to it. With the window gone
// the GL deletes are skipped, but the device still forgets each program and texture references are
// still dropped. The device reference goes last, after its final use here.
Effect::~Effect()
{
    const bool current = device_->MakeCurrent();
    for (std::vector<Pass>& technique : passes_)
        for (Pass& pass : technique)
            if (pass.program.program != 0) {
                device_->ForgetProgram(pass.program.program);
                if (current)
                    gl.DeleteProgram(pass.program.program);
            }
    if (current && !samplers_.empty())
        gl.DeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    for (Value& value : values_)
        if (value.texture != nullptr)
            value.texture->Release();
    device_->Release();
}

bool Effect::Build(const char* text, size_t length, std::string& log)
{
    if (!source_.Parse(text, length, log))
        return false;
    if (!device_->MakeCurrent()) {
        log = "the device's window is gone";
        return false;
    }
    values_.resize(source_.params.size());

    // Sampler s has the same index in source_.samplers, samplers_, samplerTextures_ and
    // samplerLocations, and Upload also uses it as the texture unit.
    samplers_.assign(source_.samplers.size(), 0);
    if (!samplers_.empty())
        gl.GenSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    for (size_t s = 0; s < source_.samplers.size(); ++s) {
        const EffectSampler& sampler = source_.samplers[s];
        const GLuint name = samplers_[s];
        gl.SamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                             GlMinFilter(sampler.minFilter, sampler.mipFilter));
        gl.SamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GlMagFilter(sampler.magFilter));
        gl.SamplerParameteri(name, GL_TEXTURE_WRAP_S, GlWrap(sampler.addressU));
        gl.SamplerParameteri(name, GL_TEXTURE_WRAP_T, GlWrap(sampler.addressV));
        gl.SamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, GlColour(sampler.borderColor).data());
        samplerTextures_.push_back(source_.FindParam(sampler.texture.c_str()));
    }

    EffectCompiler compiler(source_);
    bool ok = true;
    passes_.resize(source_.techniques.size());
    for (size_t t = 0; t < source_.techniques.size(); ++t) {
        const EffectTechnique& technique = source_.techniques[t];
        passes_[t].resize(technique.passes.size());
        for (size_t p = 0; p < technique.passes.size(); ++p) {
            Pass& pass = passes_[t][p];
            // Link stands left of && so that later passes are still linked after one has failed.
            ok = compiler.Link(technique.passes[p], pass.program, log) && ok;
            // Values start at version 0 too, so a parameter that was never set is not uploaded and
            // the program keeps its initial value.
            pass.uploaded.assign(source_.params.size(), 0);
        }
    }
    LG_GL_CHECK("effect creation");
    return ok;
}

// An unknown name and a parameter of the wrong type both give null. The pointer stays good for the
// effect's life, since values_ is resized only in Build.
Effect::Value* Effect::Find(D3DXHANDLE name, std::initializer_list<ParamType> types,
                            ParamType* type)
{
    if (name == nullptr)
        return nullptr;
    const int index = source_.FindParam(name);
    if (index < 0)
        return nullptr;
    const ParamType actual = source_.params[static_cast<size_t>(index)].type;
    for (const ParamType allowed : types)
        if (allowed == actual) {
            if (type != nullptr)
                *type = actual;
            return &values_[static_cast<size_t>(index)];
        }
    return nullptr;
}

// Refused between Begin and End, because activePass_ is an index into the passes of technique_.
HRESULT Effect::SetTechnique(D3DXHANDLE technique)
{
    if (technique == nullptr || begun_)
        return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < source_.techniques.size(); ++i)
        if (source_.techniques[i].name == technique) {
            technique_ = i;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

// Writes the first component only: a Float4 holding (1, 2, 3, 4) becomes (9, 2, 3, 4) after a
// value of 9.
HRESULT Effect::SetFloat(D3DXHANDLE parameter, float value)
{
    Value* target =
        Find(parameter, {ParamType::Float, ParamType::Float2, ParamType::Float3, ParamType::Float4},
             nullptr);
    if (target == nullptr)
        return D3DERR_INVALIDCALL;
    target->data[0] = value;
    ++target->version;
    return D3D_OK;
}

HRESULT Effect::SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* value)
{
    ParamType type;
    Value* target =
        Find(parameter, {ParamType::Float, ParamType::Float2, ParamType::Float3, ParamType::Float4},
             &type);
    if (target == nullptr || value == nullptr)
        return D3DERR_INVALIDCALL;
    // A shorter parameter takes the first components.
    const float components[4] = {value->x, value->y, value->z, value->w};
    // A Float2 given (1, 2, 3, 4) copies 8 bytes and holds (1, 2).
    std::memcpy(target->data, components, sizeof(float) * static_cast<size_t>(Components(type)));
    ++target->version;
    return D3D_OK;
}

HRESULT Effect::SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* value)
{
    Value* target = Find(parameter, {ParamType::Matrix}, nullptr);
    if (target == nullptr || value == nullptr)
        return D3DERR_INVALIDCALL;
    std::memcpy(target->data, value->m, sizeof target->data);
    ++target->version;
    return D3D_OK;
}

HRESULT Effect::SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture)
{
    Value* target = Find(parameter, {ParamType::Texture}, nullptr);
    Texture* given = static_cast<Texture*>(texture);
    if (target == nullptr || (given != nullptr && given->GetDevice() != device_))
        return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is dropped, so setting the same texture again
    // cannot destroy it. No version is raised, since Upload binds textures each time.
    if (given != nullptr)
        given->AddRef();
    if (target->texture != nullptr)
        target->texture->Release();
    target->texture = given;
    return D3D_OK;
}

HRESULT Effect::Begin(UINT* passes, DWORD)
{
    if (begun_)
        return D3DERR_INVALIDCALL;
    begun_ = true;
    if (passes != nullptr)
        *passes = static_cast<UINT>(passes_[technique_].size());
    return D3D_OK;
}

// The program is made the device's before the commit, because glUniform calls write to the program
// in use.
HRESULT Effect::BeginPass(UINT pass)
{
    if (!begun_ || activePass_ >= 0 || pass >= passes_[technique_].size())
        return D3DERR_INVALIDCALL;
    activePass_ = static_cast<int>(pass);
    device_->UseProgram(passes_[technique_][pass].program.program);
    return CommitChanges();
}

// With the window gone this still succeeds but uploads nothing; the recorded versions stay old, so
// the values go up on a later commit.
HRESULT Effect::CommitChanges()
{
    if (activePass_ < 0)
        return D3DERR_INVALIDCALL;
    if (device_->MakeCurrent())
        Upload(passes_[technique_][static_cast<size_t>(activePass_)]);
    return D3D_OK;
}

void Effect::Upload(Pass& pass)
{
    const PassProgram& program = pass.program;
    for (size_t i = 0; i < values_.size(); ++i) {
        const GLint location = program.paramLocations[i];
        const Value& value = values_[i];
        // Each pass keeps its own record because uniforms belong to a program. Two sets since the
        // last upload take a version from 1 to 3 and cost one upload here, while another pass
        // still at 1 uploads for itself later.
        if (location < 0 || pass.uploaded[i] == value.version)
            continue;
        switch (source_.params[i].type) {
        case ParamType::Float: gl.Uniform1fv(location, 1, value.data); break;
        case ParamType::Float2: gl.Uniform2fv(location, 1, value.data); break;
        case ParamType::Float3: gl.Uniform3fv(location, 1, value.data); break;
        case ParamType::Float4: gl.Uniform4fv(location, 1, value.data); break;
        // Row-major p x M uploaded transposed, so GLSL's p * M is the same product.
        case ParamType::Matrix: gl.UniformMatrix4fv(location, 1, GL_TRUE, value.data); break;
        case ParamType::Texture: break;
        }
        pass.uploaded[i] = value.version;
    }
    // Texture bindings are context state, not program state: bind them every time.
    for (size_t s = 0; s < samplers_.size(); ++s) {
        if (program.samplerLocations[s] < 0)
            continue;
        const Texture* texture = values_[static_cast<size_t>(samplerTextures_[s])].texture;
        if (texture != nullptr)
            Controls::Get().NoteSampled(texture->GetName());
        gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s));
        // A null texture binds 0, so the unit doesn't keep one left by an earlier pass.
        gl.BindTexture(GL_TEXTURE_2D, texture != nullptr ? texture->GetName() : 0);
        gl.BindSampler(static_cast<GLuint>(s), samplers_[s]);
    }
    LG_GL_CHECK("effect pass");
}

// The program stays with the device until the next BeginPass or End.
HRESULT Effect::EndPass()
{
    if (activePass_ < 0)
        return D3DERR_INVALIDCALL;
    activePass_ = -1;
    return D3D_OK;
}

// Also closes a pass that is still open.
HRESULT Effect::End()
{
    if (!begun_)
        return D3DERR_INVALIDCALL;
    // Begin saved the state and End gives it back: no program outside Begin and End.
    activePass_ = -1;
    begun_ = false;
    device_->UseProgram(0);
    return D3D_OK;
}

}  // namespace lg
