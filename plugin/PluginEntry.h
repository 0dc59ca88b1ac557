#pragma once

#include <lumor/ModuleRecord.h>

#include <cstdint>

// The module's only export; everything else stays hidden.
extern "C" __attribute__((visibility("default"))) PluginHeader* winampVisGetHeader();

// The one static ModuleRecord; its moduleInstance is the handle every resource comes from.
ModuleRecord* GetPluginModule();
// The header's module getter: the record for index 0, null for any other.
ModuleRecord* GetModule(int32_t index);

// Asks the host for full screen (kRequestVideoPlaying, then kRequestFullScreen); changes
// no state of ours.
void RequestFullScreen();

int32_t OnConfig(ModuleRecord* module);
int32_t OnInit(ModuleRecord* module);
int32_t OnRender(ModuleRecord* module);
void OnQuit(ModuleRecord* module);

// The record OnInit received (null before), which every later host request goes through.
ModuleRecord* GetHostModule();
// The frame-window record handed to the host; it survives restarts.
EmbedRecord& GetEmbedRecord();
// Sends host request `request` with `wParam`, returning the reply (0 with no host).
LRESULT SendHostRequest(WPARAM wParam, LPARAM request);

// Tests only: forget what a loaded module would remember between runs.
void ResetPluginEntryState();
