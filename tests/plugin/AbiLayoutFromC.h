// What a C translation unit makes of the ABI headers, for the C++ side to compare.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AbiLayout {
    size_t headerSize;
    size_t headerGetModule;
    size_t moduleSize;
    size_t moduleSpectrum;
    size_t moduleConfig;
    size_t moduleUserData;
    size_t embedSize;
    size_t embedFrameRect;
    size_t embedHostArea;
    long frameRequest;
    size_t keyCount;
    long oversizedWidth;
} AbiLayout;

AbiLayout AbiLayoutFromC(void);

#ifdef __cplusplus
}
#endif
