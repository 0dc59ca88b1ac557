// The host's overlay: text and translucent boxes drawn over the plug-in's picture inside
// Present, after the plug-in's last draw and before capture, readback and the blit to the
// window. Pixels the overlay does not cover keep the plug-in's values exactly, and with no
// callback set Present does what it did before.
#pragma once

#include <lumor/D3D9.h>

#include <functional>

namespace lg {

// Called in every Present that draws (never in discard mode) with the back buffer's size.
// Positions are back-buffer pixels from its top-left corner; colours are D3DCOLOR
// (0xAARRGGBB, alpha 0xFF opaque) and blend over the picture by their alpha.
using OverlayCallback = std::function<void(UINT width, UINT height)>;
// An empty callback removes the overlay.
void SetOverlay(OverlayCallback callback);

// These draw only inside the callback; elsewhere they do nothing.
void OverlayBox(float left, float top, float right, float bottom, D3DCOLOR colour);
// UTF-8 text with its top-left corner at (x, y); `size` is the line height in pixels and
// '\n' starts a line.
void OverlayText(float x, float y, const char* text, D3DCOLOR colour, float size);

// The width and height of `text` at `size`, for centring it or fitting a box behind it;
// usable anywhere.
void OverlayTextSize(const char* text, float size, float* width, float* height);

}  // namespace lg
