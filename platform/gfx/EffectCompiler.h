// Turns an EffectSource into GL programs, one per pass: the prelude, the declarations
// and the shared code (kept at their effect line numbers), then a generated main per
// stage. Shaders are compiled once per function and reused by every pass naming it.
#pragma once

#include "EffectSource.h"
#include "Gl.h"

#include <string>
#include <vector>

namespace lg {

struct PassProgram {
    GLuint program = 0;
    std::vector<GLint> paramLocations;    // per EffectSource param; -1 when unused
    std::vector<GLint> samplerLocations;  // per EffectSource sampler; its unit is its index
};

class EffectCompiler {
public:
    explicit EffectCompiler(const EffectSource& source);
    ~EffectCompiler();
    EffectCompiler(const EffectCompiler&) = delete;
    EffectCompiler& operator=(const EffectCompiler&) = delete;

    // Needs the device's context current. False with the reason (the driver's info
    // log for a compile or link error) appended to `error`.
    bool Link(const EffectPass& pass, PassProgram& program, std::string& error);

private:
    struct Compiled {
        std::string function;
        GLuint shader;
    };
    struct Signature {
        const EffectStruct* input = nullptr;
        const EffectStruct* output = nullptr;  // vertex functions only
    };

    bool FindSignature(const std::string& function, bool vertex, Signature& signature) const;
    bool Compile(bool vertex, const std::string& function, const EffectPass& pass, GLuint& shader,
                 std::string& error);
    std::string Declarations(bool vertex) const;

    const EffectSource& source_;
    std::vector<Compiled> vertexShaders_;
    std::vector<Compiled> pixelShaders_;
};

}  // namespace lg
