// Compiled with -m32 -fsyntax-only: the host interface's records at their 32-bit layout.
#include <lumor/ModuleRecord.h>

#include <cstddef>

// The numbers below hold only with 4-byte pointers, so a 64-bit build stops here with a clear
// message.
static_assert(sizeof(void*) == 4, "compile this file for a 32-bit target");

// Three fields of 4 bytes, with no padding.
static_assert(sizeof(PluginHeader) == 12);
static_assert(offsetof(PluginHeader, version) == 0);
static_assert(offsetof(PluginHeader, description) == 4);
static_assert(offsetof(PluginHeader, getModule) == 8);

// The last field starts at 2356 and takes 4 bytes, so nothing follows it.
static_assert(sizeof(ModuleRecord) == 2360);
static_assert(offsetof(ModuleRecord, description) == 0);
static_assert(offsetof(ModuleRecord, parentWindow) == 4);
static_assert(offsetof(ModuleRecord, moduleInstance) == 8);
static_assert(offsetof(ModuleRecord, sampleRate) == 12);
static_assert(offsetof(ModuleRecord, channelCount) == 16);
static_assert(offsetof(ModuleRecord, latencyMs) == 20);
static_assert(offsetof(ModuleRecord, delayMs) == 24);
static_assert(offsetof(ModuleRecord, spectrumChannels) == 28);
static_assert(offsetof(ModuleRecord, waveformChannels) == 32);
static_assert(offsetof(ModuleRecord, spectrumData) == 36);
// 36 + 1152 = 1188, so the waveform data follows without a gap.
static_assert(sizeof(ModuleRecord::spectrumData) == 1152);
static_assert(offsetof(ModuleRecord, waveformData) == 1188);
// 1188 + 1152 = 2340, where config starts. A change in either array's size would move every field
// after it.
static_assert(sizeof(ModuleRecord::waveformData) == 1152);
static_assert(offsetof(ModuleRecord, config) == 2340);
static_assert(offsetof(ModuleRecord, init) == 2344);
static_assert(offsetof(ModuleRecord, render) == 2348);
static_assert(offsetof(ModuleRecord, quit) == 2352);
static_assert(offsetof(ModuleRecord, userData) == 2356);

static_assert(sizeof(EmbedRecord) == 284);
static_assert(offsetof(EmbedRecord, frameWindow) == 0);
static_assert(offsetof(EmbedRecord, flags) == 4);
// It takes the 16 bytes up to hostArea at 24.
static_assert(offsetof(EmbedRecord, frameRect) == 8);
static_assert(offsetof(EmbedRecord, hostArea) == 24);
// 24 + 260 = 284, the size of the whole record, so the array ends it.
static_assert(sizeof(EmbedRecord::hostArea) == 260);
