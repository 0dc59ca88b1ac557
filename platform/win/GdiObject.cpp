// Painting over CPU pixel buffers. A window DC draws into its window's SDL surface, so
// a repaint from a memory DC shows its pixels where no device presents (none was made,
// or it failed); where one presents, its next frame covers them, as on Win32.
#include "GdiObject.h"

#include "LastError.h"
#include "WindowSystem.h"

#include <lumor/WinHooks.h>

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <optional>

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
    return object != nullptr &&
           (object->kind == GdiObject::MemoryDC || object->kind == GdiObject::WindowDC);
}

GdiObject* TargetBitmap(GdiObject* dc)
{
    return dc->kind == GdiObject::MemoryDC ? dc->bitmap : nullptr;
}

// The pixels of a window DC: its window's part of its top-level window's SDL surface.
class WindowPixels {
public:
    explicit WindowPixels(const GdiObject* dc)
    {
        lw::WindowSystem& system = lw::WindowSystem::Get();
        const lw::Window* window = system.Find(dc->window);
        const lw::Window* top = system.Find(lw::TopLevelWindow(dc->window));
        if (window == nullptr || top == nullptr || top->sdl == nullptr)
            return;
        // SDL would otherwise back the surface with a renderer, whose GL context would
        // be made current on a window the drawing platform draws on.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
        sdl_ = top->sdl;
        surface_ = SDL_GetWindowSurface(sdl_);
        if (surface_ == nullptr || SDL_LockSurface(surface_) != 0) {
            surface_ = nullptr;
            return;
        }
        const POINT origin = system.ClientOrigin(window);
        const POINT topOrigin = system.ClientOrigin(top);
        originX_ = origin.x - topOrigin.x;
        originY_ = origin.y - topOrigin.y;
        RECT client{};
        GetClientRect(dc->window, &client);
        clipRight_ = std::min(client.right, surface_->w - originX_);
        clipBottom_ = std::min(client.bottom, surface_->h - originY_);
    }
    ~WindowPixels()
    {
        if (surface_ == nullptr)
            return;
        SDL_UnlockSurface(surface_);
        if (dirty_.w > 0 && dirty_.h > 0)
            SDL_UpdateWindowSurfaceRects(sdl_, &dirty_, 1);
    }
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    bool Ready() const { return surface_ != nullptr; }
    // `count` pixels of a row from (x, y), in client coordinates of the DC's window:
    // `colors` (0x00RRGGBB), or `fill` for all of them where `colors` is null. A row at a
    // time, since a frame's blit of a whole window pixel by pixel costs milliseconds.
    void PutRow(int x, int y, int count, const uint32_t* colors, uint32_t fill)
    {
        const int sy = originY_ + y;
        if (y < 0 || y >= clipBottom_ || sy < 0)
            return;
        const int first = std::max({0, -x, -originX_ - x});
        const int last = std::min(count, clipRight_ - x);
        if (first >= last)
            return;
        const int sx = originX_ + x + first;
        const int n = last - first;
        if (colors != nullptr)
            colors += first;
        auto* row =
            static_cast<uint8_t*>(surface_->pixels) + static_cast<ptrdiff_t>(sy) * surface_->pitch;
        switch (surface_->format->BytesPerPixel) {
        case 4: Store(reinterpret_cast<Uint32*>(row) + sx, n, colors, fill); break;
        case 2: Store(reinterpret_cast<Uint16*>(row) + sx, n, colors, fill); break;
        default: {
            SDL_UnlockSurface(surface_);
            for (int i = 0; i < n; ++i) {
                const SDL_Rect one{sx + i, sy, 1, 1};
                SDL_FillRect(surface_, &one, Map(colors != nullptr ? colors[i] : fill));
            }
            SDL_LockSurface(surface_);
            break;
        }
        }
        const SDL_Rect span{sx, sy, n, 1};
        if (dirty_.w == 0)
            dirty_ = span;
        else
            SDL_UnionRect(&dirty_, &span, &dirty_);
    }

private:
    // The surface's pixel for 0x00RRGGBB; a blit is mostly runs of one colour.
    Uint32 Map(uint32_t color)
    {
        if (!mapped_ || color != mappedColor_) {
            mappedPixel_ = SDL_MapRGB(surface_->format, (color >> 16) & 0xFF, (color >> 8) & 0xFF,
                                      color & 0xFF);
            mappedColor_ = color;
            mapped_ = true;
        }
        return mappedPixel_;
    }
    template <typename Pixel>
    void Store(Pixel* out, int n, const uint32_t* colors, uint32_t fill)
    {
        if (colors == nullptr) {
            std::fill_n(out, n, static_cast<Pixel>(Map(fill)));
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<Pixel>(Map(colors[i]));
    }

    SDL_Window* sdl_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    int originX_ = 0;
    int originY_ = 0;
    int clipRight_ = 0;
    int clipBottom_ = 0;
    SDL_Rect dirty_{0, 0, 0, 0};
    bool mapped_ = false;
    uint32_t mappedColor_ = 0;
    Uint32 mappedPixel_ = 0;
};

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
                                 [object](const std::unique_ptr<GdiObject>& o) {
                                     return o.get() == object;
                                 }),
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
    if (dc->kind != GdiObject::MemoryDC ||
        (!object->stock && object->selectedInto != nullptr && object->selectedInto != dc)) {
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
    if (bitmap == nullptr) {
        WindowPixels pixels(dc);
        if (pixels.Ready()) {
            const int left = std::max<int>(0, rect->left);
            for (int y = std::max<int>(0, rect->top); y < rect->bottom; ++y)
                pixels.PutRow(left, y, rect->right - left, nullptr, brush->color);
        }
        return 1;
    }
    const int left = std::max<int>(0, rect->left);
    const int top = std::max<int>(0, rect->top);
    const int right = std::min<int>(bitmap->width, rect->right);
    const int bottom = std::min<int>(bitmap->height, rect->bottom);
    for (int y = top; y < bottom; ++y)
        std::fill_n(bitmap->pixels.begin() + static_cast<ptrdiff_t>(y) * bitmap->width + left,
                    std::max(0, right - left), brush->color);
    return 1;
}

BOOL BitBlt(HDC dstHandle, int x, int y, int width, int height, HDC srcHandle, int srcX, int srcY,
            DWORD rop)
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
    GdiObject* source = src != nullptr ? TargetBitmap(src) : nullptr;
    std::optional<WindowPixels> window;
    if (target == nullptr) {
        window.emplace(dst);
        if (!window->Ready())
            return TRUE;  // nothing on screen to draw into (the screen DC, a hidden surface)
    }
    const uint32_t fill = rop == kWhiteness ? 0xFFFFFFu : 0u;
    for (int row = 0; row < height; ++row) {
        const int ty = y + row;
        if (target != nullptr && (ty < 0 || ty >= target->height))
            continue;
        // The columns [first, last) that get a pixel: inside the source for a copy (outside
        // it, or from a window DC, there is nothing to copy) and inside a target bitmap.
        int first = 0;
        int last = width;
        const uint32_t* from = nullptr;
        if (rop == SRCCOPY) {
            const int sy = srcY + row;
            if (source == nullptr || sy < 0 || sy >= source->height)
                continue;
            first = std::max(first, -srcX);
            last = std::min(last, source->width - srcX);
            if (first >= last)
                continue;
            from = source->pixels.data() + static_cast<size_t>(sy) * source->width + srcX + first;
        }
        if (target != nullptr) {
            const int skipped = std::max(first, -x) - first;
            first += skipped;
            if (from != nullptr)
                from += skipped;
            last = std::min(last, target->width - x);
        }
        if (first >= last)
            continue;
        const int n = last - first;
        if (target == nullptr) {
            window->PutRow(x + first, ty, n, from, fill);
            continue;
        }
        uint32_t* to = target->pixels.data() + static_cast<size_t>(ty) * target->width + x + first;
        // Element by element, front to back, as a blit within one bitmap has always copied.
        for (int i = 0; i < n; ++i)
            to[i] = from != nullptr ? from[i] : fill;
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
