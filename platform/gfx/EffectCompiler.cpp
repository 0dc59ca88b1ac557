/*
 * Builds one linked GL program for each pass it is given. Link has Compile make both stage
 * shaders; Compile looks up the function's structures with FindSignature, joins the text from
 * Declarations to a generated main, and caches the shader by function name. Link then matches
 * pixel inputs to vertex outputs, links, and records uniform locations. The stages meet by
 * semantic: a TEXCOORD0 field travels as lm_TEXCOORD0 in both shaders. The parsed source is held
 * by reference, so it must stay alive and unchanged while Link is in use.
 */
#include "EffectCompiler.h"

#include "D3DToGl.h"
#include "GlErrorLog.h"
#include "GlProgram.h"

#include <cctype>
#include <cstdio>

namespace lg {

namespace {

// HLSL spellings the effect code may use.
const char kPrelude[] = "#define float2 vec2\n"
                        "#define float3 vec3\n"
                        "#define float4 vec4\n"
                        "#define float2x2 mat2\n"
                        "#define float3x3 mat3\n"
                        "#define float4x4 mat4\n"
                        "#define saturate(x) clamp((x), 0.0, 1.0)\n"
                        "#define lerp mix\n"
                        "#define frac fract\n"
                        "#define tex2D texture\n"
                        "#define mul(a, b) ((a) * (b))\n";

// A texture parameter has no GLSL type, because shaders reach it through a sampler2D uniform.
// Declarations skips textures before calling this, so the empty string never ends up in a shader.
const char* GlslType(ParamType type)
{
    switch (type) {
    case ParamType::Float: return "float";
    case ParamType::Float2: return "vec2";
    case ParamType::Float3: return "vec3";
    case ParamType::Float4: return "vec4";
    case ParamType::Matrix: return "mat4";
    case ParamType::Texture: break;
    }
    return "";
}

// Compares canonical spellings exactly: POSITION and NORMAL carry no index, TEXCOORD0 and COLOR0
// do. Parse rejects a semantic used twice in a structure, so the first match is the only one. The
// result points into the structure's own field list.
const EffectField* FindSemantic(const EffectStruct& s, const char* semantic)
{
    for (const EffectField& field : s.fields)
        if (field.semantic == semantic)
            return &field;
    return nullptr;
}

std::string AtLine(int line)
{
    char text[32];
    std::snprintf(text, sizeof text, "effect(%d): ", line);
    return text;
}

// Identifiers and single punctuation marks of the code, without comments and
// preprocessor lines.
std::vector<std::string> Tokens(const std::string& code)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    // Stays true across blanks and comments, so an indented '#' still starts a preprocessor line,
    // while a '#' after a token is an ordinary mark.
    bool lineStart = true;
    while (i < code.size()) {
        const char c = code[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#' && lineStart) {
            // Stops on the newline rather than after it, so the first branch sees it and sets
            // lineStart again.
            while (i < code.size() && code[i] != '\n')
                ++i;
        } else if (code.compare(i, 2, "//") == 0) {
            while (i < code.size() && code[i] != '\n')
                ++i;
        } else if (code.compare(i, 2, "/*") == 0) {
            const size_t end = code.find("*/", i + 2);
            // A comment that is not closed swallows the rest of the code.
            i = end == std::string::npos ? code.size() : end + 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            // Numbers take this path too, so 1.5 becomes the tokens 1, '.' and 5. That does no
            // harm here, since FindSignature only matches names, parentheses and qualifiers.
            const size_t begin = i;
            while (i < code.size() &&
                   (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '_'))
                ++i;
            tokens.push_back(code.substr(begin, i - begin));
            lineStart = false;
        } else {
            tokens.emplace_back(1, c);
            ++i;
            lineStart = false;
        }
    }
    return tokens;
}

}  // namespace

EffectCompiler::EffectCompiler(const EffectSource& source) : source_(source) {}

// The cached shaders are owned here and deleted through GL, so the context must still be current.
// Programs already linked keep working, because GL does not need the shader objects after a link.
EffectCompiler::~EffectCompiler()
{
    for (const Compiled& compiled : vertexShaders_)
        gl.DeleteShader(compiled.shader);
    for (const Compiled& compiled : pixelShaders_)
        gl.DeleteShader(compiled.shader);
}

// Matches token patterns instead of parsing the language. For "float4 Shade(VsOut i)" the tokens
// are float4, Shade, (, VsOut, i, ), so i is 1, p is 3 and t[5] must be the closing parenthesis.
// The first match wins. The pointers handed out lead into source_.structs.
bool EffectCompiler::FindSignature(const std::string& function, bool vertex,
                                   Signature& signature) const
{
    std::string code;
    for (const CodeChunk& chunk : source_.code)
        code += chunk.text;
    const std::vector<std::string> t = Tokens(code);
    // ResultType Function ( [in|const] ParamType name )
    for (size_t i = 1; i + 4 < t.size(); ++i) {
        if (t[i] != function || t[i + 1] != "(")
            continue;
        size_t p = i + 2;
        while (p < t.size() && (t[p] == "in" || t[p] == "const"))
            ++p;
        // Allows exactly one parameter, with no semantic or default after its name; anything else
        // sends the search on to the next occurrence.
        if (p + 2 >= t.size() || t[p + 2] != ")")
            continue;
        const EffectStruct* input = source_.FindStruct(t[p]);
        if (input == nullptr)
            continue;
        // A vertex function must return a declared structure, whereas a pixel function returns a
        // plain four-component colour and leaves signature.output null.
        if (vertex) {
            const EffectStruct* output = source_.FindStruct(t[i - 1]);
            if (output == nullptr)
                continue;
            signature.output = output;
        } else if (t[i - 1] != "float4" && t[i - 1] != "vec4") {
            continue;
        }
        signature.input = input;
        return true;
    }
    return false;
}

// The order matters: #version has to come first, the prelude must precede the float2 and float4
// spellings it maps to GLSL types, and the uniforms and structures must precede the code that uses
// them.
std::string EffectCompiler::Declarations(bool vertex) const
{
    std::string text = "#version 330 core\n";
    text += vertex ? "#define LUMOR_VERTEX 1\n" : "#define LUMOR_PIXEL 1\n";
    text += kPrelude;
    for (const EffectParam& param : source_.params)
        if (param.type != ParamType::Texture)
            text += std::string("uniform ") + GlslType(param.type) + " " + param.name + ";\n";
    for (const EffectSampler& sampler : source_.samplers)
        text += "uniform sampler2D " + sampler.name + ";\n";
    for (const EffectStruct& s : source_.structs) {
        // In GLSL 3.30 the number given applies to the line after the directive. The whole
        // structure is written on one line, so a driver message about any of its fields carries
        // the line of its '@struct'.
        text += "#line " + std::to_string(s.line) + "\n";
        text += "struct " + s.name + " {";
        for (const EffectField& field : s.fields)
            text += " " + field.type + " " + field.name + ";";
        text += " };\n";
    }
    for (const CodeChunk& chunk : source_.code) {
        text += "#line " + std::to_string(chunk.firstLine) + "\n";
        text += chunk.text;
    }
    return text;
}

// The shader text depends only on the stage, the function and the source, which is why the
// function name suffices as cache key; the pass is used only for messages. Failures are not
// cached, so another pass naming the same broken function reports it again.
bool EffectCompiler::Compile(bool vertex, const std::string& function, const EffectPass& pass,
                             GLuint& shader, std::string& error)
{
    std::vector<Compiled>& cache = vertex ? vertexShaders_ : pixelShaders_;
    for (const Compiled& compiled : cache)
        if (compiled.function == function) {
            shader = compiled.shader;
            return true;
        }

    Signature signature;
    if (!FindSignature(function, vertex, signature)) {
        error += AtLine(pass.line) + "pass " + pass.name + ": no " +
                 (vertex ? "vertex function 'STRUCT " : "pixel function 'float4 ") + function +
                 "(STRUCT i)'\n";
        return false;
    }
    const EffectStruct& input = *signature.input;
    std::string text = Declarations(vertex);
    // Numbers the generated part from 100000, so driver messages about it stand apart from effect
    // line numbers.
    text += "#line 100000\n";
    if (vertex) {
        const EffectStruct& output = *signature.output;
        const EffectField* position = FindSemantic(output, "POSITION");
        if (position == nullptr || position->type != "float4") {
            error += AtLine(output.line) + "structure " + output.name +
                     " needs a float4 field with semantic POSITION\n";
            return false;
        }
        // The attribute location follows from the semantic and not from field order, so vertex
        // functions that take the same semantic read the same attribute slot.
        for (const EffectField& field : input.fields)
            text += "layout(location = " + std::to_string(GlSemanticLocation(field.semantic)) +
                    ") in " + field.type + " lm_in_" + field.semantic + ";\n";
        // Written by every vertex shader, so any pixel function may read POSITION. The loops over
        // the output fields leave POSITION out because it is handled here.
        text += "out vec4 lm_POSITION;\n";
        for (const EffectField& field : output.fields)
            if (field.semantic != "POSITION")
                text += "out " + field.type + " lm_" + field.semantic + ";\n";
        text += "void main()\n{\n    " + input.name + " lm_input;\n";
        for (const EffectField& field : input.fields)
            text += "    lm_input." + field.name + " = lm_in_" + field.semantic + ";\n";
        text += "    " + output.name + " lm_output = " + function + "(lm_input);\n";
        for (const EffectField& field : output.fields)
            if (field.semantic != "POSITION")
                text += "    lm_" + field.semantic + " = lm_output." + field.name + ";\n";
        // Direct3D clip space to GL's: y flipped so targets are stored top row first,
        // depth 0..1 onto -1..1.
        text += "    vec4 p = lm_output." + position->name + ";\n";
        // The pixel stage receives the position as the effect computed it, before the conversion
        // on the next line.
        text += "    lm_POSITION = p;\n";
        // With w = 2, a z of 0 becomes -2 and a z of 2 becomes 2; the divide by w then gives -1
        // and 1, the ends of GL's depth range.
        text += "    gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);\n}\n";
    } else {
        for (const EffectField& field : input.fields) {
            // The vertex stage declares lm_POSITION as a vec4, and the types on both sides of the
            // interface must agree for the program to link.
            if (field.semantic == "POSITION" && field.type != "float4") {
                error += AtLine(field.line) + "a POSITION field of a pixel input is a float4\n";
                return false;
            }
            text += "in " + field.type + " lm_" + field.semantic + ";\n";
        }
        text += "layout(location = 0) out vec4 lm_Color;\n";
        text += "void main()\n{\n    " + input.name + " lm_input;\n";
        for (const EffectField& field : input.fields)
            text += "    lm_input." + field.name + " = lm_" + field.semantic + ";\n";
        text += "    lm_Color = " + function + "(lm_input);\n}\n";
    }

    std::string log;
    shader = lgl::CompileShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, text.c_str(), &log);
    if (shader == 0) {
        error += (vertex ? "vertex function " : "pixel function ") + function + ":\n" + log;
        if (!error.empty() && error.back() != '\n')
            error += '\n';
        return false;
    }
    // From here the cache owns the shader, and callers only borrow the name.
    cache.push_back({function, shader});
    return true;
}

bool EffectCompiler::Link(const EffectPass& pass, PassProgram& program, std::string& error)
{
    GLuint vertexShader = 0;
    GLuint pixelShader = 0;
    // Both stages are compiled before either result is tested, so one call reports the errors of
    // both.
    const bool vertexOk = Compile(true, pass.vertexFunction, pass, vertexShader, error);
    const bool pixelOk = Compile(false, pass.pixelFunction, pass, pixelShader, error);
    if (!vertexOk || !pixelOk)
        return false;

    // Every value the pixel stage reads must come from the vertex stage.
    Signature vertex;
    Signature pixel;
    // The results can be ignored: Compile succeeds, or finds a cached shader, only for functions
    // whose signature was found, so vertex.output and pixel.input are not null below.
    FindSignature(pass.vertexFunction, true, vertex);
    FindSignature(pass.pixelFunction, false, pixel);
    for (const EffectField& field : pixel.input->fields)
        if (FindSemantic(*vertex.output, field.semantic.c_str()) == nullptr) {
            error += AtLine(pass.line) + "pass " + pass.name + ": " + pass.pixelFunction +
                     " reads " + field.semantic + ", which " + pass.vertexFunction +
                     " does not write\n";
            return false;
        }

    std::string log;
    const GLuint name = lgl::LinkProgram(vertexShader, pixelShader, &log);
    if (name == 0) {
        error += AtLine(pass.line) + "pass " + pass.name + " does not link:\n" + log;
        return false;
    }

    // The caller takes over the program object, as nothing here deletes it. On the failure paths
    // above, the program argument is left untouched.
    program.program = name;
    program.paramLocations.assign(source_.params.size(), -1);
    for (size_t i = 0; i < source_.params.size(); ++i)
        if (source_.params[i].type != ParamType::Texture)
            program.paramLocations[i] = gl.GetUniformLocation(name, source_.params[i].name.c_str());
    program.samplerLocations.assign(source_.samplers.size(), -1);
    // Uniform1i acts on the program in use, so this one is bound for the loop and the previous one
    // restored afterwards.
    GLint previous = 0;
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &previous);
    gl.UseProgram(name);
    for (size_t i = 0; i < source_.samplers.size(); ++i) {
        const GLint location = gl.GetUniformLocation(name, source_.samplers[i].name.c_str());
        program.samplerLocations[i] = location;
        // A sampler's index is also its texture unit, so the third sampler reads unit 2. A
        // location of -1 means this program does not use the sampler.
        if (location >= 0)
            gl.Uniform1i(location, static_cast<GLint>(i));
    }
    gl.UseProgram(static_cast<GLuint>(previous));
    LG_GL_CHECK("effect link");
    return true;
}

}  // namespace lg
