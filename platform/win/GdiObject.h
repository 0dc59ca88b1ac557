// Internal to lumor_win: device contexts, bitmaps and brushes as CPU objects.
#pragma once

#include <lumor/Win.h>

#include <vector>

namespace lw {

// One GDI handle. Pixels are 0x00RRGGBB, rows top to bottom.
struct GdiObject {
    enum Kind { MemoryDC, WindowDC, Bitmap, Brush };
    Kind kind = Bitmap;
    bool stock = false;  // never freed; DeleteObject on it is a no-op

    // Bitmap
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    GdiObject* selectedInto = nullptr;  // the DC holding this bitmap, if any

    // Brush
    uint32_t color = 0;

    // DC
    GdiObject* bitmap = nullptr;  // memory DC: always a bitmap (a 1 by 1 stock one at first)
    GdiObject* brush = nullptr;
    HWND window = nullptr;  // window DC: the window (nullptr for the screen)

    HGDIOBJ Handle() { return reinterpret_cast<HGDIOBJ>(this); }

    // nullptr for a handle that is not a live object of this library.
    static GdiObject* Find(HGDIOBJ handle);
    static GdiObject* MakeWindowDC(HWND window);
    static void Free(GdiObject* object);
};

}  // namespace lw
