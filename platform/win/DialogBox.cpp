// Placeholder dialog services; the modal dialog follows.
#include <lumor/Win.h>
#include <lumor/WinHooks.h>

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }
BOOL EndDialog(HWND, INT_PTR) { return FALSE; }
HWND GetDlgItem(HWND, int) { return nullptr; }
int GetDlgCtrlID(HWND) { return 0; }
LRESULT SendDlgItemMessageA(HWND, int, UINT, WPARAM, LPARAM) { return 0; }
BOOL SetDlgItemTextA(HWND, int, LPCSTR) { return FALSE; }
UINT GetDlgItemTextA(HWND, int, LPSTR text, int maxCount) {
    if (text && maxCount > 0) text[0] = '\0';
    return 0;
}
BOOL CheckDlgButton(HWND, int, UINT) { return FALSE; }
UINT IsDlgButtonChecked(HWND, int) { return BST_UNCHECKED; }

namespace lw {
void SetDialogScript(std::vector<DialogAction>) {}
void SetModalIdleHook(std::function<void()>) {}
}  // namespace lw
