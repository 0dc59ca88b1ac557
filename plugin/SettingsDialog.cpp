#include "plugin/SettingsDialog.h"

INT_PTR SettingsDialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
