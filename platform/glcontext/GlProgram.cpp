/*
 * Compiles single shader stages and links a vertex and a pixel shader into a program. Each
 * function returns the GL name, or 0 after deleting the failed object, whose info log is copied
 * first because it goes with the object.
 */
#include "GlProgram.h"

namespace lgl {
namespace {

// Drivers count the terminating zero in the length, and some report none at all.
std::string InfoLog(GLuint name, bool program)
{
    GLint length = 0;
    if (program)
        gl.GetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
    else
        gl.GetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so a reported length of 0 still gives the driver a buffer to end with a
    // zero.
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    if (program)
        gl.GetProgramInfoLog(name, static_cast<GLsizei>(log.size()), nullptr, log.data());
    else
        gl.GetShaderInfoLog(name, static_cast<GLsizei>(log.size()), nullptr, log.data());
    // Cuts at the first zero: "ab" reported as length 3 shrinks to 2.
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    return log;
}

}  // namespace

GLuint CompileShader(GLenum stage, const char* text, std::string* log)
{
    const GLuint shader = gl.CreateShader(stage);
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint status = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        if (log != nullptr)
            *log = InfoLog(shader, false);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint LinkProgram(GLuint vertex, GLuint pixel, std::string* log)
{
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, pixel);
    gl.LinkProgram(program);
    // A linked program no longer needs its shaders. Detached, they are freed as soon as the
    // caller, who still owns them, deletes them.
    gl.DetachShader(program, vertex);
    gl.DetachShader(program, pixel);
    GLint status = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        if (log != nullptr)
            *log = InfoLog(program, true);
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace lgl
