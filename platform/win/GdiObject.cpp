// Painting over CPU pixel buffers. A window DC draws nothing on screen: the drawing
// platform owns the window's pixels through its GL context, and SDL forbids mixing a
// window surface with GL on one window. Blits into a window DC therefore succeed and
// leave the screen to the device's next present.
#include "GdiObject.h"

#include "LastError.h"
#include "WindowSystem.h"

#include <algorithm>
#include <memory>

using lw::GdiObject;

namespace {

constexpr DWORD kBlackness = 0x00000042;
constexpr DWORD kWhiteness = 0x00FF0062;
constexpr int kMaxBitmapPixels = 16384 * 16384;

std::vector<std::unique_ptr<GdiObject>>& Objects()
{
    static auto* objects = new std::vector<std::unique_ptr<GdiObject>>();
    return *objects;
}

GdiObject* Add(std::unique_ptr<GdiObject> object)
{
    GdiObject* raw = object.get();
    Objects().push_back(std::move(object));
    return raw;
}

GdiObject* StockBrush(int index)
{
    // WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH
    static GdiObject* brushes[6] = {};
    static const uint32_t colors[6] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0x000000};
    if (index < 0 || index > 5)
        return nullptr;
    if (brushes[index] == nullptr) {
        auto brush = std::make_unique<GdiObject>();
        brush->kind = GdiObject::Brush;
        brush->stock = true;
        brush->color = colors[index];
        brushes[index] = Add(std::move(brush));
    }
    return brushes[index];
}

// Win32 gives every new memory DC a 1 by 1 monochrome bitmap; it is shared, so it
// can be selected into many DCs at once.
GdiObject* StockBitmap()
{
    static GdiObject* bitmap = nullptr;
    if (bitmap == nullptr) {
        auto object = std::make_unique<GdiObject>();
        object->kind = GdiObject::Bitmap;
        object->stock = true;
        object->width = 1;
        object->height = 1;
        object->pixels.assign(1, 0);
        bitmap = Add(std::move(object));
    }
    return bitmap;
}

bool IsDC(const GdiObject* object)
{
    return object != nullptr && (object->kind == GdiObject::MemoryDC || object->kind == GdiObject::WindowDC);
}

GdiObject* TargetBitmap(GdiObject* dc)
{
    return dc->kind == GdiObject::MemoryDC ? dc->bitmap : nullptr;
}

}  // namespace

namespace lw {

GdiObject* GdiObject::Find(HGDIOBJ handle)
{
    if (handle == nullptr)
        return nullptr;
    for (const auto& object : Objects())
        if (object.get() == reinterpret_cast<GdiObject*>(handle))
            return object.get();
    return nullptr;
}

GdiObject* GdiObject::MakeWindowDC(HWND window)
{
    auto dc = std::make_unique<GdiObject>();
    dc->kind = WindowDC;
    dc->window = window;
    dc->brush = StockBrush(0);
    return Add(std::move(dc));
}

void GdiObject::Free(GdiObject* object)
{
    auto& objects = Objects();
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [object](const std::unique_ptr<GdiObject>& o) { return o.get() == object; }),
                  objects.end());
}

}  // namespace lw

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint)
{
    lw::Window* window = lw::WindowSystem::Get().Find(handle);
    if (window == nullptr || paint == nullptr) {
        SetLastError(lw::kErrorInvalidWindowHandle);
        return nullptr;
    }
    window->needsPaint = false;
    GetClientRect(handle, &paint->rcPaint);
    paint->fErase = FALSE;
    paint->hdc = GdiObject::MakeWindowDC(handle)->Handle();
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (paint == nullptr)
        return FALSE;
    GdiObject* dc = GdiObject::Find(paint->hdc);
    if (dc != nullptr && dc->kind == GdiObject::WindowDC)
        GdiObject::Free(dc);
    return TRUE;
}

HDC GetDC(HWND handle)
{
    if (handle != nullptr && lw::WindowSystem::Get().Find(handle) == nullptr) {
        SetLastError(lw::kErrorInvalidWindowHandle);
        return nullptr;
    }
    return GdiObject::MakeWindowDC(handle)->Handle();
}

int ReleaseDC(HWND, HDC handle)
{
    GdiObject* dc = GdiObject::Find(handle);
    if (dc == nullptr || dc->kind != GdiObject::WindowDC)
        return 0;
    GdiObject::Free(dc);
    return 1;
}

HDC CreateCompatibleDC(HDC handle)
{
    if (handle != nullptr && !IsDC(GdiObject::Find(handle))) {
        SetLastError(lw::kErrorInvalidHandle);
        return nullptr;
    }
    auto dc = std::make_unique<GdiObject>();
    dc->kind = GdiObject::MemoryDC;
    dc->bitmap = StockBitmap();
    dc->brush = StockBrush(0);
    return Add(std::move(dc))->Handle();
}

HBITMAP CreateCompatibleBitmap(HDC handle, int width, int height)
{
    if (!IsDC(GdiObject::Find(handle)) || width < 0 || height < 0 ||
        static_cast<int64_t>(width) * height > kMaxBitmapPixels) {
        SetLastError(lw::kErrorInvalidParameter);
        return nullptr;
    }
    if (width == 0 || height == 0)
        return StockBitmap()->Handle();  // as Win32 does for an empty size
    auto bitmap = std::make_unique<GdiObject>();
    bitmap->kind = GdiObject::Bitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels.assign(static_cast<size_t>(width) * height, 0);
    return Add(std::move(bitmap))->Handle();
}

HGDIOBJ SelectObject(HDC dcHandle, HGDIOBJ objectHandle)
{
    GdiObject* dc = GdiObject::Find(dcHandle);
    GdiObject* object = GdiObject::Find(objectHandle);
    if (!IsDC(dc) || object == nullptr || IsDC(object)) {
        SetLastError(lw::kErrorInvalidHandle);
        return nullptr;
    }
    if (object->kind == GdiObject::Brush) {
        GdiObject* previous = dc->brush;
        dc->brush = object;
        return previous != nullptr ? previous->Handle() : nullptr;
    }
    // A bitmap goes into one memory DC at a time (the stock one into any number).
    if (dc->kind != GdiObject::MemoryDC || (!object->stock && object->selectedInto != nullptr &&
                                            object->selectedInto != dc)) {
        SetLastError(lw::kErrorInvalidParameter);
        return nullptr;
    }
    GdiObject* previous = dc->bitmap;
    if (previous != nullptr && !previous->stock)
        previous->selectedInto = nullptr;
    dc->bitmap = object;
    if (!object->stock)
        object->selectedInto = dc;
    return previous->Handle();
}

HGDIOBJ GetStockObject(int index)
{
    GdiObject* brush = StockBrush(index);
    return brush != nullptr ? brush->Handle() : nullptr;
}

int FillRect(HDC dcHandle, const RECT* rect, HBRUSH brushHandle)
{
    GdiObject* dc = GdiObject::Find(dcHandle);
    GdiObject* brush = GdiObject::Find(brushHandle);
    if (!IsDC(dc) || rect == nullptr || brush == nullptr || brush->kind != GdiObject::Brush)
        return 0;
    GdiObject* bitmap = TargetBitmap(dc);
    if (bitmap == nullptr)
        return 1;  // a window DC: see the note at the top
    const int left = std::max<int>(0, rect->left);
    const int top = std::max<int>(0, rect->top);
    const int right = std::min<int>(bitmap->width, rect->right);
    const int bottom = std::min<int>(bitmap->height, rect->bottom);
    for (int y = top; y < bottom; ++y)
        std::fill_n(bitmap->pixels.begin() + static_cast<ptrdiff_t>(y) * bitmap->width + left,
                    std::max(0, right - left), brush->color);
    return 1;
}

BOOL BitBlt(HDC dstHandle, int x, int y, int width, int height, HDC srcHandle, int srcX, int srcY, DWORD rop)
{
    GdiObject* dst = GdiObject::Find(dstHandle);
    if (!IsDC(dst) || width < 0 || height < 0)
        return FALSE;
    GdiObject* src = nullptr;
    if (rop == SRCCOPY) {
        src = GdiObject::Find(srcHandle);
        if (!IsDC(src))
            return FALSE;
    } else if (rop != kBlackness && rop != kWhiteness) {
        return FALSE;
    }
    GdiObject* target = TargetBitmap(dst);
    if (target == nullptr)
        return TRUE;  // a window DC: see the note at the top
    GdiObject* source = src != nullptr ? TargetBitmap(src) : nullptr;
    for (int row = 0; row < height; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= target->height)
            continue;
        for (int col = 0; col < width; ++col) {
            const int tx = x + col;
            if (tx < 0 || tx >= target->width)
                continue;
            uint32_t color = rop == kWhiteness ? 0xFFFFFFu : 0u;
            if (rop == SRCCOPY) {
                const int sx = srcX + col;
                const int sy = srcY + row;
                // Outside the source (or from a window DC) there is nothing to copy.
                if (source == nullptr || sx < 0 || sy < 0 || sx >= source->width || sy >= source->height)
                    continue;
                color = source->pixels[static_cast<size_t>(sy) * source->width + sx];
            }
            target->pixels[static_cast<size_t>(ty) * target->width + tx] = color;
        }
    }
    return TRUE;
}

BOOL DeleteDC(HDC handle)
{
    GdiObject* dc = GdiObject::Find(handle);
    if (dc == nullptr || dc->kind != GdiObject::MemoryDC)
        return FALSE;
    if (dc->bitmap != nullptr && !dc->bitmap->stock)
        dc->bitmap->selectedInto = nullptr;
    GdiObject::Free(dc);
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ handle)
{
    GdiObject* object = GdiObject::Find(handle);
    if (object == nullptr || IsDC(object))
        return FALSE;
    if (object->stock)
        return TRUE;
    // Win32 refuses to delete a bitmap that is still selected into a DC.
    if (object->selectedInto != nullptr)
        return FALSE;
    for (const auto& other : Objects())
        if (other->brush == object)
            other->brush = StockBrush(0);
    GdiObject::Free(object);
    return TRUE;
}
