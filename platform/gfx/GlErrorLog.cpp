/*
 * Collects GL errors in one process-wide list behind one mutex until Take empties it. Entries come
 * from two sides: the KHR_debug callback once it is installed, and Check, which reads GL's error
 * flags after a piece of work. Neither Check nor Record asks Enabled; the LG_GL_CHECK macro does.
 * No GL call may be made with the mutex held, since a synchronous debug message would enter Record
 * and lock it again.
 */
#include "GlErrorLog.h"

#include "Gl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace lg {

namespace {

std::mutex& LogMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers hold LogMutex for as long as they use the returned reference.
std::vector<std::string>& Entries()
{
    static std::vector<std::string> entries;
    return entries;
}

const char* ErrorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
    }
}

void APIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei length,
                             const GLchar* message, const void*)
{
    // Performance and portability notes are not faults; errors and undefined behaviour
    // are. Shader compile errors reach the effect's caller through its log instead.
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER)
        return;
    // A performance message of high severity still passes; one of medium severity is dropped.
    if (type != GL_DEBUG_TYPE_ERROR && type != GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR &&
        severity != GL_DEBUG_SEVERITY_HIGH)
        return;
    std::string text = "KHR_debug: ";
    // A negative length means that the message ends at its null.
    text.append(message, length >= 0 ? static_cast<size_t>(length) : std::strlen(message));
    GlErrorLog::Record(std::move(text));
}

}  // namespace

bool GlErrorLog::Enabled()
{
#ifdef NDEBUG
    // Any value counts, even an empty one, and later changes to the environment are not seen.
    static const bool enabled = std::getenv("LUMOR_TEST") != nullptr;
#else
    static const bool enabled = true;
#endif
    return enabled;
}

void GlErrorLog::Record(std::string text)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    Entries().push_back(std::move(text));
}

void GlErrorLog::Check(const char* where)
{
    if (gl.GetError == nullptr)
        return;
    // A lost context reports forever; the bound keeps this from spinning.
    for (int i = 0; i < 8; ++i) {
        // GL can hold several error flags, and each call returns and clears one.
        const GLenum error = gl.GetError();
        if (error == GL_NO_ERROR)
            break;
        char text[160];
        std::snprintf(text, sizeof text, "%s in %s", ErrorName(error), where);
        Record(text);
    }
}

void GlErrorLog::InstallDebugCallback()
{
    if (gl.DebugMessageCallback == nullptr)
        return;
    GLint flags = 0;
    gl.GetIntegerv(GL_CONTEXT_FLAGS, &flags);
    if ((flags & GL_CONTEXT_FLAG_DEBUG_BIT) == 0)
        return;
    gl.Enable(GL_DEBUG_OUTPUT);
    gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gl.DebugMessageCallback(OnDebugMessage, nullptr);
    gl.GetError();  // the probing above must not count
}

std::vector<std::string> GlErrorLog::Take()
{
    std::lock_guard<std::mutex> lock(LogMutex());
    std::vector<std::string> taken;
    taken.swap(Entries());
    return taken;
}

}  // namespace lg
