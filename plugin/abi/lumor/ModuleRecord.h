// The records of the host's visualization interface. The host shell includes this too,
// so it holds nothing of the plug-in's insides.
//
// The host interface was defined for 32-bit modules: pointers, handles and integers of
// 4 bytes with no gaps. A 64-bit build keeps the same fields in the same order at their
// natural widths; the 32-bit offsets are asserted below whenever pointers are 4 bytes.
#pragma once

#include <lumor/Win.h>

#include <cstddef>
#include <cstdint>

// The values of one channel of the spectrum (and of the waveform) the host writes: bins
// 1 to 576 of its 1152-sample transform. Host and plug-in both size their arrays by it.
constexpr int32_t kSpectrumBands = 576;
constexpr uint32_t kPluginHeaderVersion = 0x101;

struct ModuleRecord;
struct EmbedRecord;

// What the host's frame-window function (the reply to request 505) looks like.
using FrameWindowFunction = HWND (*)(EmbedRecord* embed);

struct PluginHeader {
    uint32_t version;
    const char* description;
    ModuleRecord* (*getModule)(int32_t index);
};

struct ModuleRecord {
    const char* description;
    HWND parentWindow;         // host: receives requests, owns boxes and the dialog
    HINSTANCE moduleInstance;  // host: the plug-in's own module handle
    int32_t sampleRate;        // host, not read
    int32_t channelCount;      // host, not read
    int32_t latencyMs;
    int32_t delayMs;
    int32_t spectrumChannels;
    int32_t waveformChannels;
    uint8_t spectrumData[2][kSpectrumBands];  // host
    uint8_t waveformData[2][kSpectrumBands];  // host, not read
    int32_t (*config)(ModuleRecord* module);
    int32_t (*init)(ModuleRecord* module);
    int32_t (*render)(ModuleRecord* module);
    void (*quit)(ModuleRecord* module);
    void* userData;
};

struct EmbedRecord {
    HWND frameWindow;  // written by the host's frame-window function
    int32_t flags;
    RECT frameRect;  // screen coordinates
    uint8_t hostArea[260];
};

// Natural widths in the 32-bit field order.
static_assert(offsetof(ModuleRecord, spectrumData) == 3 * sizeof(void*) + 6 * sizeof(int32_t));
static_assert(offsetof(ModuleRecord, waveformData) ==
              offsetof(ModuleRecord, spectrumData) + 2 * kSpectrumBands);
static_assert(sizeof(RECT) == 16);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PluginHeader) == 12);
static_assert(offsetof(PluginHeader, description) == 4);
static_assert(offsetof(PluginHeader, getModule) == 8);
static_assert(sizeof(ModuleRecord) == 2360);
static_assert(offsetof(ModuleRecord, moduleInstance) == 8);
static_assert(offsetof(ModuleRecord, latencyMs) == 20);
static_assert(offsetof(ModuleRecord, spectrumData) == 36);
static_assert(offsetof(ModuleRecord, waveformData) == 1188);
static_assert(offsetof(ModuleRecord, config) == 2340);
static_assert(offsetof(ModuleRecord, quit) == 2352);
static_assert(offsetof(ModuleRecord, userData) == 2356);
static_assert(sizeof(EmbedRecord) == 284);
static_assert(offsetof(EmbedRecord, flags) == 4);
static_assert(offsetof(EmbedRecord, frameRect) == 8);
static_assert(offsetof(EmbedRecord, hostArea) == 24);
#endif
