/*
 * Runs the plug-in's output window and the off-screen bitmap that its paints are copied from. One
 * module-wide state holds the size, position, handles and command flag that the functions and the
 * window procedure share. SetOutputSize comes first, because window creation and the bitmap both
 * read the stored size, and the class must be registered before the window is created. While the
 * window lives, its procedure copies the bitmap on paint, posts key messages on to the parent
 * window and ends the message loop on quit keys or destruction.
 */
#include "plugin/OutputWindow.h"

#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"

#include <cstdio>

namespace {

// What a loaded module keeps between runs, and the surface of the current run.
struct OutputWindowState {
    int32_t width = 0;
    int32_t height = 0;
    HWND outputWindow = nullptr;
    HDC memoryDC = nullptr;
    HBITMAP memoryBitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    // Screen position for the next window; WM_WINDOWPOSCHANGING updates it from the frame window.
    int32_t windowX = 150;
    int32_t windowY = 150;
    // Kept to 0 or 1 by HandleCommand.
    int32_t commandState = 0;
};
OutputWindowState g_state;

bool IsQuitKey(WPARAM key)
{
    switch (key) {
    case VK_TAB:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU: return true;
    default: return false;
    }
}

// Posts rather than sends, so the window procedure doesn't wait for the receiver. The user data is
// set only after CreateWindowExA returns, so messages that arrive during creation are dropped
// here.
void Forward(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* module = reinterpret_cast<const ModuleRecord*>(GetWindowLongPtrA(window, GWL_USERDATA));
    if (module && module->parentWindow)
        PostMessageA(module->parentWindow, message, wParam, lParam);
}

void HandleCommand(WPARAM wParam)
{
    WORD id = LOWORD(wParam);
    WORD code = HIWORD(wParam);
    // The high word picks between query and store: 0xFFFF reports the current flag to the host, 0
    // clears it, and any other value, such as 5, stores 1.
    if (id == kCommandState) {
        if (code == 0xFFFF)
            SendHostRequest(static_cast<WPARAM>(g_state.commandState), kRequestCommandState);
        else
            g_state.commandState = code != 0 ? 1 : 0;
    } else if (id == kCommandFullScreen) {
        RequestFullScreen();
    }
}

}  // namespace

LRESULT OutputWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
    case WM_ERASEBKGND: return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        // Without a surface the copy is skipped, but BeginPaint and EndPaint still run, since the
        // pair is what marks the window as painted.
        if (dc && g_state.memoryDC)
            BitBlt(dc, 0, 0, client.right, client.bottom, g_state.memoryDC, 0, 0, SRCCOPY);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_WINDOWPOSCHANGING: {
        RECT frame{};
        // The position comes from the frame window, not from the one proposed in lParam. With no
        // frame window the last known position stays.
        HWND frameWindow = GetEmbedRecord().frameWindow;
        if (frameWindow && GetWindowRect(frameWindow, &frame)) {
            g_state.windowX = frame.left;
            g_state.windowY = frame.top;
        }
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Escape quits in either mode, the IsQuitKey keys only in full screen. A key that quits is
        // still forwarded.
        if (wParam == VK_ESCAPE || (IsQuitKey(wParam) && Settings().FullScreen == 1))
            PostQuitMessage(0);
        Forward(window, message, wParam, lParam);
        return 0;
    case WM_KEYUP: Forward(window, message, wParam, lParam); return 0;
    case WM_COMMAND: HandleCommand(wParam); return DefWindowProcA(window, message, wParam, lParam);
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

void SetOutputSize(int32_t width, int32_t height)
{
    g_state.width = width;
    g_state.height = height;
}

bool RegisterOutputClass(const ModuleRecord* module)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &OutputWindowProc;
    windowClass.hInstance = module->moduleInstance;
    windowClass.lpszClassName = kOutputWindowClass;
    if (RegisterClassA(&windowClass))
        return true;
    // A class left behind by a run that never reached its quit.
    UnregisterClassA(kOutputWindowClass, module->moduleInstance);
    if (RegisterClassA(&windowClass))
        return true;
    char text[96];
    std::snprintf(text, sizeof text, "Error registering window class\nError: %d",
                  static_cast<int>(GetLastError()));
    MessageBoxA(module->parentWindow, text, "blah", MB_OK);
    return false;
}

bool CreateOutputWindow(const ModuleRecord* module, HWND frame)
{
    bool fullScreen = Settings().FullScreen == 1;
    // The class is registered without a cursor, so the window shows the thread's cursor and
    // clearing that hides it.
    if (fullScreen)
        SetCursor(nullptr);
    HWND window =
        CreateWindowExA(0, kOutputWindowClass, "", fullScreen ? kFullScreenStyle : kWindowedStyle,
                        g_state.windowX, g_state.windowY, g_state.width, g_state.height, frame,
                        nullptr, module->moduleInstance, nullptr);
    if (!window) {
        MessageBoxA(module->parentWindow, "Error creating window", "blah", MB_OK);
        return false;
    }
    g_state.outputWindow = window;
    // The window keeps this bare pointer for Forward, so the record must outlive the window.
    SetWindowLongPtrA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(module));
    return true;
}

// Expects a window whose outer size is still width by height. The frame then takes width -
// client.right, and adding that to width gives 2 * width - client.right: for 640 with a client of
// 632, the outer width becomes 648 and the client 640. A second call would undo this, as it would
// find no difference and set 640 again.
void CorrectOutputSize(HWND window, int32_t width, int32_t height)
{
    RECT client{};
    GetClientRect(window, &client);
    SetWindowPos(window, nullptr, 0, 0, 2 * width - client.right, 2 * height - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CreateMemorySurface()
{
    g_state.memoryDC = CreateCompatibleDC(nullptr);
    g_state.memoryBitmap = CreateCompatibleBitmap(g_state.memoryDC, g_state.width, g_state.height);
    g_state.previousBitmap = SelectObject(g_state.memoryDC, g_state.memoryBitmap);
    // Starts black, so a paint that comes before any drawing has defined content to copy.
    RECT all{0, 0, g_state.width, g_state.height};
    FillRect(g_state.memoryDC, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void ReleaseMemorySurface()
{
    if (g_state.memoryDC) {
        // A bitmap can't be deleted while it is selected into a DC, so the original one goes back
        // first.
        SelectObject(g_state.memoryDC, g_state.previousBitmap);
        DeleteDC(g_state.memoryDC);
    }
    if (g_state.memoryBitmap)
        DeleteObject(g_state.memoryBitmap);
    // Cleared handles make a repeated release harmless and let WM_PAINT skip its copy.
    g_state.memoryDC = nullptr;
    g_state.memoryBitmap = nullptr;
    g_state.previousBitmap = nullptr;
}

// Drops only the handle; the window itself isn't destroyed, and size and position stay for the
// next run.
void ForgetOutputWindow()
{
    g_state.outputWindow = nullptr;
}

void UnregisterOutputClass(const ModuleRecord* module)
{
    UnregisterClassA(kOutputWindowClass, module->moduleInstance);
}

HWND GetOutputWindow()
{
    return g_state.outputWindow;
}

int32_t GetOutputWidth()
{
    return g_state.width;
}

int32_t GetOutputHeight()
{
    return g_state.height;
}

int32_t GetRememberedX()
{
    return g_state.windowX;
}

int32_t GetRememberedY()
{
    return g_state.windowY;
}

HDC GetMemoryDC()
{
    return g_state.memoryDC;
}

void ResetOutputWindowState()
{
    // Must precede the assignment, which would otherwise overwrite the only handles to the DC and
    // bitmap.
    ReleaseMemorySurface();
    g_state = OutputWindowState{};
}
