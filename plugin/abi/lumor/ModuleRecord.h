// The records of the host's visualization interface and the one function that hands
// them out. The host shell includes this too, so it holds nothing of the plug-in's
// insides, and it compiles as C so that a host written in C can use it as it stands.
//
// The host interface was defined for 32-bit modules: pointers, handles and integers of
// 4 bytes with no gaps. A 64-bit build keeps the same fields in the same order at their
// natural widths. A 32-bit compile of tests/layout checks the interface's own offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <lumor/Win.h>
#else
// The same types as the windowing platform's, spelled for C.
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // The values of one channel of the spectrum (and of the waveform) the host writes:
    // bins 1 to 576 of its 1152-sample transform. Host and plug-in size arrays by it.
    kSpectrumBands = 576,
    kPluginHeaderVersion = 0x101,
    // What the plug-in ORs into EmbedRecord.flags before asking for its frame.
    kEmbedFlags = 2,
};

// The module's one export, looked up by this name.
#define LUMOR_EXPORT_SYMBOL "winampVisGetHeader"

typedef struct PluginHeader PluginHeader;
typedef struct ModuleRecord ModuleRecord;
typedef struct EmbedRecord EmbedRecord;

// The type of the export.
typedef PluginHeader* (*HeaderFunction)(void);
// What the host's frame-window function (the reply to request 505) looks like.
typedef HWND (*FrameWindowFunction)(EmbedRecord* embed);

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

#ifdef __cplusplus
}
#define LUMOR_ABI_ASSERT(condition) static_assert(condition, #condition)
#else
#define LUMOR_ABI_ASSERT(condition) _Static_assert(condition, #condition)
#endif

// Natural widths in the 32-bit field order.
LUMOR_ABI_ASSERT(offsetof(ModuleRecord, spectrumData) == 3 * sizeof(void*) + 6 * sizeof(int32_t));
LUMOR_ABI_ASSERT(offsetof(ModuleRecord, waveformData) ==
                 offsetof(ModuleRecord, spectrumData) + 2 * kSpectrumBands);
LUMOR_ABI_ASSERT(sizeof(RECT) == 16);
