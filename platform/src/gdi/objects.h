// GDI objects behind the handles: the common base, the kinds of objects, and
// the table of live handles through which every call checks a handle before
// touching what it points to.
//
// A handle is the address of its object. Objects are created by the Create...
// calls, registered in the handle table, and destroyed by DeleteObject /
// DeleteDC / DeleteMetaFile, which unregister them first. Stock objects are
// registered once for the life of the process and ignore DeleteObject.
#pragma once

#include "pw/device.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace pw::gdi {

struct GdiObject {
    explicit GdiObject(DWORD type) : type(type) {}
    virtual ~GdiObject() = default;
    const DWORD type; // OBJ_*
    bool stock = false;
    int selected = 0; // number of DCs it is selected into
};

struct BrushObject : GdiObject {
    BrushObject(UINT style, COLORREF color) : GdiObject(OBJ_BRUSH), style(style), color(color) {}
    UINT style;
    COLORREF color;
};

struct PenObject : GdiObject {
    PenObject(int style, int width, COLORREF color)
        : GdiObject(OBJ_PEN), style(style), width(width), color(color) {}
    int style;
    int width;
    COLORREF color;
};

struct PaletteObject : GdiObject {
    PaletteObject() : GdiObject(OBJ_PAL) {}
    PaletteData data;
};

// Zeroed pixel memory of a bitmap. Large blocks are mapped from the system
// rather than allocated and cleared: the system's pages are zero already, so a
// page scan is not written twice, and they are offered as huge pages, which
// takes one fault per 2 MB instead of one per 4 kB while the pixels are filled.
class PixelMemory {
public:
    PixelMemory() = default;
    ~PixelMemory() { release(); }
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    // Zeroed memory of `bytes` bytes; throws std::bad_alloc.
    void allocate(size_t bytes);
    uint8_t* get() const { return data_; }

private:
    void release();
    uint8_t* data_ = nullptr;
    size_t mapped_ = 0;  // bytes mapped; 0 when allocated with calloc
    std::thread backing_;  // has the system back a large block ahead of its first writes
};

// A DIB section (or the stock 1x1 monochrome bitmap of a fresh memory DC).
// Owns its pixel memory; rows are stored as the header says (bottom-up for a
// positive height).
struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(OBJ_BITMAP) {}
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colors;
    PixelMemory pixels;
    size_t size = 0;   // bytes of pixel memory
    size_t stride = 0; // bytes per row
    int width = 0;
    int height = 0; // > 0
    bool top_down = false;
    uint8_t* top_row() const {
        return top_down ? pixels.get() : pixels.get() + stride * static_cast<size_t>(height - 1);
    }
};

struct MetafileObject : GdiObject {
    MetafileObject() : GdiObject(OBJ_METAFILE) {}
    std::vector<uint8_t> bytes;
};

// Handle table.
void register_object(GdiObject* object);
void unregister_object(GdiObject* object);
// The live object for `handle`, or null when the handle is null, unknown or
// not of `type` (0: any type).
GdiObject* find_object(const void* handle, DWORD type = 0);

template <class T>
T* find(const void* handle, DWORD type) {
    return static_cast<T*>(find_object(handle, type));
}

BrushObject* stock_brush(int index);
PenObject* stock_pen(int index);
PaletteObject* default_palette();
BitmapObject* default_bitmap();

} // namespace pw::gdi
