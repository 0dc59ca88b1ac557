#pragma once

#include <string>

namespace lumor {

// Starts SDL's audio subsystem (each call to be matched by SDL_QuitSubSystem). The ALSA
// library that SDL loads prints its own lines on standard error when there is no sound
// card; they are silenced first, so the host's one line is what the user reads. False
// with `error` set to "<what>: <SDL's reason>".
bool StartSdlAudio(const std::string& what, std::string& error);

}  // namespace lumor
