// Message boxes: SDL's on a display, one line on stderr when headless; both recorded.
#include "Display.h"
#include "WindowSystem.h"

#include <lumor/WinHooks.h>

#include <cstdio>
#include <mutex>

namespace {

// Guards the vector behind Log(); hold it for every access.
std::mutex logMutex;

std::vector<lw::MessageBoxEntry>& Log()
{
    // Allocated once and not freed, so it stays usable while other statics are destroyed at exit.
    static auto* log = new std::vector<lw::MessageBoxEntry>();
    return *log;
}

}  // namespace

namespace lw {

std::vector<MessageBoxEntry> MessageBoxLog()
{
    std::lock_guard<std::mutex> lock(logMutex);
    // The copy is made before the lock is released, so callers can read it freely.
    return Log();
}

void ClearMessageBoxLog()
{
    std::lock_guard<std::mutex> lock(logMutex);
    Log().clear();
}

}  // namespace lw

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string body = text != nullptr ? text : "";
    const std::string title = caption != nullptr ? caption : "Error";
    {
        // Recorded before showing, in its own scope: the box blocks until it is closed, and
        // holding the lock that long would stall other users of the log.
        std::lock_guard<std::mutex> lock(logMutex);
        Log().push_back(lw::MessageBoxEntry{owner, body, title, type});
    }
    if (!lw::Display::IsHeadless() && lw::WindowSystem::EnsureSdl()) {
        const Uint32 flags =
            (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        SDL_Window* parent = static_cast<SDL_Window*>(lw::NativeWindow(owner));
        // If SDL can't show the box, the text falls through to stderr. The answer is IDOK either
        // way, whatever buttons were asked for.
        if (SDL_ShowSimpleMessageBox(flags, title.c_str(), body.c_str(), parent) == 0)
            return IDOK;
    }
    // One line, so a log reader sees one message per line.
    std::string line = title + ": " + body;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return IDOK;
}
