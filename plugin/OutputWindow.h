#pragma once

#include <lumor/HostRequests.h>
#include <lumor/ModuleRecord.h>
#include <lumor/Win.h>

#include <cstdint>

constexpr const char* kOutputWindowClass = "KestrApp";
constexpr DWORD kWindowedStyle = 0x56000000;    // child, visible, clip siblings and children
constexpr DWORD kFullScreenStyle = 0x96000003;  // popup, visible, clip siblings and children

LRESULT OutputWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The steps OnInit and OnQuit take, each reporting to the user as the host expects.
void SetOutputSize(int32_t width, int32_t height);
bool RegisterOutputClass(const ModuleRecord* module);
bool CreateOutputWindow(const ModuleRecord* module, HWND frame);
void CorrectOutputSize(HWND window, int32_t width, int32_t height);
void CreateMemorySurface();
void ReleaseMemorySurface();
void UnregisterOutputClass(const ModuleRecord* module);
// The window went with its frame.
void ForgetOutputWindow();

HWND GetOutputWindow();
int32_t GetOutputWidth();
int32_t GetOutputHeight();
int32_t GetRememberedX();
int32_t GetRememberedY();
HDC GetMemoryDC();

// Tests only: forget the remembered position and command state, as an unload would.
void ResetOutputWindowState();
