// The GL 3.3 core entry points Lumor calls, loaded through SDL so the same table serves
// EGL (offscreen) and GLX contexts. Internal to the two platform libraries, which each
// hold their own copy.
#pragma once

#include <GL/glcorearb.h>

namespace lgl {

// X(return type, name, parameter list)
#define LG_GL_FUNCTIONS(X)                                                                         \
    X(void, ActiveTexture, (GLenum))                                                               \
    X(void, AttachShader, (GLuint, GLuint))                                                        \
    X(void, BindBuffer, (GLenum, GLuint))                                                          \
    X(void, BindFramebuffer, (GLenum, GLuint))                                                     \
    X(void, BindRenderbuffer, (GLenum, GLuint))                                                    \
    X(void, BindSampler, (GLuint, GLuint))                                                         \
    X(void, BindTexture, (GLenum, GLuint))                                                         \
    X(void, BindVertexArray, (GLuint))                                                             \
    X(void, BlendEquation, (GLenum))                                                               \
    X(void, BlendFunc, (GLenum, GLenum))                                                           \
    X(void, BlendFuncSeparate, (GLenum, GLenum, GLenum, GLenum))                                   \
    X(void, BlitFramebuffer,                                                                       \
      (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))                \
    X(void, BufferData, (GLenum, GLsizeiptr, const void*, GLenum))                                 \
    X(void, BufferSubData, (GLenum, GLintptr, GLsizeiptr, const void*))                            \
    X(GLenum, CheckFramebufferStatus, (GLenum))                                                    \
    X(void, Clear, (GLbitfield))                                                                   \
    X(void, ClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                      \
    X(void, ClearDepth, (GLdouble))                                                                \
    X(void, CompileShader, (GLuint))                                                               \
    X(GLuint, CreateProgram, ())                                                                   \
    X(GLuint, CreateShader, (GLenum))                                                              \
    X(void, CullFace, (GLenum))                                                                    \
    X(void, DeleteBuffers, (GLsizei, const GLuint*))                                               \
    X(void, DeleteFramebuffers, (GLsizei, const GLuint*))                                          \
    X(void, DeleteProgram, (GLuint))                                                               \
    X(void, DeleteRenderbuffers, (GLsizei, const GLuint*))                                         \
    X(void, DeleteSamplers, (GLsizei, const GLuint*))                                              \
    X(void, DeleteShader, (GLuint))                                                                \
    X(void, DeleteTextures, (GLsizei, const GLuint*))                                              \
    X(void, DeleteVertexArrays, (GLsizei, const GLuint*))                                          \
    X(void, DepthFunc, (GLenum))                                                                   \
    X(void, DepthMask, (GLboolean))                                                                \
    X(void, DetachShader, (GLuint, GLuint))                                                        \
    X(void, Disable, (GLenum))                                                                     \
    X(void, DisableVertexAttribArray, (GLuint))                                                    \
    X(void, DrawArrays, (GLenum, GLint, GLsizei))                                                  \
    X(void, DrawElements, (GLenum, GLsizei, GLenum, const void*))                                  \
    X(void, DrawElementsBaseVertex, (GLenum, GLsizei, GLenum, const void*, GLint))                 \
    X(void, DrawElementsInstanced, (GLenum, GLsizei, GLenum, const void*, GLsizei))                \
    X(void, DrawElementsInstancedBaseVertex,                                                       \
      (GLenum, GLsizei, GLenum, const void*, GLsizei, GLint))                                      \
    X(void, Enable, (GLenum))                                                                      \
    X(void, EnableVertexAttribArray, (GLuint))                                                     \
    X(void, Finish, ())                                                                            \
    X(void, FramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))                             \
    X(void, FramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                         \
    X(void, FrontFace, (GLenum))                                                                   \
    X(void, GenBuffers, (GLsizei, GLuint*))                                                        \
    X(void, GenerateMipmap, (GLenum))                                                              \
    X(void, GenFramebuffers, (GLsizei, GLuint*))                                                   \
    X(void, GenRenderbuffers, (GLsizei, GLuint*))                                                  \
    X(void, GenSamplers, (GLsizei, GLuint*))                                                       \
    X(void, GenTextures, (GLsizei, GLuint*))                                                       \
    X(void, GenVertexArrays, (GLsizei, GLuint*))                                                   \
    X(GLenum, GetError, ())                                                                        \
    X(void, GetIntegerv, (GLenum, GLint*))                                                         \
    X(void, GetProgramInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                               \
    X(void, GetProgramiv, (GLuint, GLenum, GLint*))                                                \
    X(void, GetShaderInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                                \
    X(void, GetShaderiv, (GLuint, GLenum, GLint*))                                                 \
    X(const GLubyte*, GetString, (GLenum))                                                         \
    X(const GLubyte*, GetStringi, (GLenum, GLuint))                                                \
    X(GLint, GetUniformLocation, (GLuint, const GLchar*))                                          \
    X(void, LinkProgram, (GLuint))                                                                 \
    X(void*, MapBufferRange, (GLenum, GLintptr, GLsizeiptr, GLbitfield))                           \
    X(void, PixelStorei, (GLenum, GLint))                                                          \
    X(void, PolygonMode, (GLenum, GLenum))                                                         \
    X(void, ReadBuffer, (GLenum))                                                                  \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                   \
    X(void, RenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei))                               \
    X(void, SamplerParameterfv, (GLuint, GLenum, const GLfloat*))                                  \
    X(void, SamplerParameteri, (GLuint, GLenum, GLint))                                            \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                                             \
    X(void, ShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))                   \
    X(void, TexImage2D,                                                                            \
      (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))                \
    X(void, TexParameteri, (GLenum, GLenum, GLint))                                                \
    X(void, TexSubImage2D,                                                                         \
      (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))                \
    X(void, Uniform1fv, (GLint, GLsizei, const GLfloat*))                                          \
    X(void, Uniform1i, (GLint, GLint))                                                             \
    X(void, Uniform2fv, (GLint, GLsizei, const GLfloat*))                                          \
    X(void, Uniform3fv, (GLint, GLsizei, const GLfloat*))                                          \
    X(void, Uniform4fv, (GLint, GLsizei, const GLfloat*))                                          \
    X(void, UniformMatrix4fv, (GLint, GLsizei, GLboolean, const GLfloat*))                         \
    X(GLboolean, UnmapBuffer, (GLenum))                                                            \
    X(void, UseProgram, (GLuint))                                                                  \
    X(void, VertexAttribDivisor, (GLuint, GLuint))                                                 \
    X(void, VertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))         \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))

// Holds one function pointer for each entry of LG_GL_FUNCTIONS. The list is expanded twice, here
// to declare the pointers and in Load to look them up, so a new required function needs only one
// new line in the list and the two can't drift apart. Names leave out the "gl" prefix because Load
// puts it back when it builds the string: the entry Clear is looked up as "glClear" and called as
// gl.Clear(...). Every pointer is null until Load has run, so a call made through the table before
// the first context exists would go through a null pointer.
struct GlFunctions {
// Turns one list entry into a member declaration: X(void, ClearDepth, (GLdouble)) becomes
// void(APIENTRY* ClearDepth) (GLdouble) = nullptr; with the semicolon supplied here, which is why
// the list has no separators. The parameter list keeps its own parentheses so that its commas stay
// inside one macro argument; without them (GLenum, GLuint) would count as two. APIENTRY is the
// calling convention of the GL library and has to match the cast in Load, since on platforms where
// it differs from the default a mismatch would corrupt the call.
#define LG_GL_DECLARE(ret, name, params) ret(APIENTRY* name) params = nullptr;
    // Everything declared by this expansion is required: a single null result makes Load return
    // false, and CreateContext then gives up the new context. A function that a 3.3 driver may
    // lack therefore belongs beside the debug pointers below, not in the list. The reverse does
    // not hold, because some GL libraries return a non-null address even for functions the context
    // does not support, so CreateContext checks the version as well. The return and parameter
    // types written in the list are what the compiler checks calls against; a wrong one would
    // still load, as Load casts the address to whatever type the entry states.
    LG_GL_FUNCTIONS(LG_GL_DECLARE)
#undef LG_GL_DECLARE
    // Optional: KHR_debug (core in 4.3).
    PFNGLDEBUGMESSAGECALLBACKPROC DebugMessageCallback = nullptr;
    // Load looks up both debug pointers by hand and leaves them out of its result, so a context
    // without them still loads. Code that uses either must test that pointer for null first, each
    // on its own, because the two lookups are independent. As with the required functions, a
    // non-null address alone does not prove that the context supports the call. Their types come
    // from the typedefs in glcorearb.h rather than from the list. Each Load overwrites them too,
    // so a pointer that was set under one context can be null after the next one is created.
    PFNGLDEBUGMESSAGECONTROLPROC DebugMessageControl = nullptr;

    // The result of the latest Load: true when every function of the list was found, whatever
    // became of the two debug pointers, and false before the first call. After a failed Load the
    // table is partly filled, with some pointers set and others null, so false means that no entry
    // should be relied on. The flag says nothing about a context being current; DeleteContext does
    // not reset it, and a GL call still needs a current context. Since there is one table, a Load
    // made for a new context also replaces the pointers and this flag for the contexts that
    // already exist.
    bool loaded = false;

    // Needs a current context; called at every context creation. False when a required
    // entry point is missing.
    bool Load();
};

// The one table; the pointers serve every context of the loaded GL library.
extern GlFunctions gl;

}  // namespace lgl
