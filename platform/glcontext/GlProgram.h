// Compiling and linking GL programs, for the drawing platform's effects and the ImGui
// renderer alike, with the driver's log when a step fails. Need a context current.
#pragma once

#include "GlFunctions.h"

#include <string>

namespace lgl {

// A compiled shader of `stage`, or 0 with the driver's log put in `log` when it is given.
GLuint CompileShader(GLenum stage, const char* text, std::string* log = nullptr);

// A program linked from the two shaders, which are detached again and stay the caller's;
// or 0 with the driver's log put in `log` when it is given.
GLuint LinkProgram(GLuint vertex, GLuint pixel, std::string* log = nullptr);

}  // namespace lgl
