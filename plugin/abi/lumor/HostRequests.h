// What the plug-in asks of its host, and the commands the host may send its window.
// A request is WM_USER sent to the ModuleRecord's parentWindow with the request in
// lParam and its argument in wParam; the reply is the message's result.
#pragma once

enum HostRequestNumber {
    kRequestVideoPlaying = 501,   // wParam 0; a reply of 2 or more refuses full screen
    kRequestFrameFunction = 505,  // wParam 0; the reply is a FrameWindowFunction, 0 if none
    kRequestOutputWindow = 611,   // wParam the output window, 0 once it is going
    kRequestCommandState = 628,   // wParam the command state, 0 or 1
    kRequestFullScreen = 631,     // wParam 1
};

// WM_COMMAND ids the output window takes from the host (the low word of wParam).
enum HostCommandId {
    kCommandState = 40384,       // high word 0xFFFF: send request 628; else set the state
    kCommandFullScreen = 40389,  // ask for full screen
};
