// The modal settings dialog (template 122 of the plug-in module), opened by OnConfig.
#pragma once

#include <lumor/Win.h>

constexpr int kSettingsDialogId = 122;

// The dialog procedure: edits the process-wide settings in place and saves them on
// every way of closing. 1 when the message was handled, 0 otherwise.
INT_PTR SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
