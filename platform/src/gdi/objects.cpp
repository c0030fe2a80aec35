#include "gdi/objects.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>

namespace pw::gdi {

// Below this a block comes from calloc; a mapping per small bitmap would cost
// more than it saves.
constexpr size_t kMappedPixelBytes = 2u << 20;
constexpr size_t kHugePage = 2u << 20;
// Blocks this large (a page's DIB) are backed ahead on a thread of their own.
constexpr size_t kBackedAheadBytes = 8u << 20;

// The part of a block of `bytes` worth advising as huge pages: its whole huge
// pages, and the last, partial one only when more than half of it is used.
// Band recordings of 2.5 MB each backed as 4 MB took a job's peak from 62 to
// 80 MB.
static size_t huge_part(size_t bytes) {
    const size_t whole = bytes / kHugePage * kHugePage;
    return bytes - whole > kHugePage / 2 ? whole + kHugePage : whole;
}

// Large blocks are mapped from a 2 MB boundary, in whole huge pages, and
// advised as huge pages: a page-sized DIB filled 4 kB at a time cost
// thousands of page faults, and an unaligned mapping cannot be backed by huge
// pages at its ends. The spare address space around the aligned start goes
// back at once; pages never touched cost nothing.
void PixelMemory::allocate(size_t bytes) {
    release();
    if (bytes >= kMappedPixelBytes) {
        if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
        const size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        const size_t span = whole + kHugePage;
        void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        auto* raw = static_cast<uint8_t*>(p);
        auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) &
                                                 ~static_cast<uintptr_t>(kHugePage - 1));
        if (start > raw) munmap(raw, static_cast<size_t>(start - raw));
        const size_t tail = static_cast<size_t>(raw + span - (start + whole));
        if (tail) munmap(start + whole, tail);
#ifdef MADV_HUGEPAGE
        madvise(start, huge_part(bytes), MADV_HUGEPAGE);  // advice only: ignored where huge pages are off
#endif
        data_ = start;
        mapped_ = whole;
#ifdef MADV_POPULATE_WRITE
        // A page's DIB is filled line by line on one core while the other
        // waits for the first band: the system backs and zeroes the memory on
        // that other core meanwhile, instead of at each first write. Where
        // the call is unknown or no thread can be had, the first writes do it.
        if (bytes >= kBackedAheadBytes && std::thread::hardware_concurrency() > 1) {
            try {
                const size_t used = (bytes + 4095) / 4096 * 4096;  // no more than the first writes would
                backing_ = std::thread([start, used] { madvise(start, used, MADV_POPULATE_WRITE); });
            } catch (const std::system_error&) {
            }
        }
#endif
        return;
    }
    data_ = static_cast<uint8_t*>(calloc(bytes ? bytes : 1, 1));
    if (!data_) throw std::bad_alloc();
}

void PixelMemory::release() {
    if (backing_.joinable()) backing_.join();
    if (mapped_)
        munmap(data_, mapped_);
    else
        free(data_);
    data_ = nullptr;
    mapped_ = 0;
}
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<const void*, GdiObject*> live;
};

HandleTable& table() {
    // Never destroyed: handles may be checked from static destructors of other modules.
    static HandleTable* t = new HandleTable;
    return *t;
}

template <class T>
T* make_stock(T* object) {
    object->stock = true;
    register_object(object);
    return object;
}

} // namespace

void register_object(GdiObject* object) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.live[static_cast<const void*>(object)] = object;
}

void unregister_object(GdiObject* object) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.live.erase(static_cast<const void*>(object));
}

GdiObject* find_object(const void* handle, DWORD type) {
    if (!handle) return nullptr;
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.live.find(handle);
    if (it == t.live.end()) return nullptr;
    if (type != 0 && it->second->type != type) return nullptr;
    return it->second;
}

BrushObject* stock_brush(int index) {
    static BrushObject* brushes[6] = {
        make_stock(new BrushObject(BS_SOLID, RGB(255, 255, 255))),
        make_stock(new BrushObject(BS_SOLID, RGB(192, 192, 192))),
        make_stock(new BrushObject(BS_SOLID, RGB(128, 128, 128))),
        make_stock(new BrushObject(BS_SOLID, RGB(64, 64, 64))),
        make_stock(new BrushObject(BS_SOLID, RGB(0, 0, 0))),
        make_stock(new BrushObject(BS_NULL, 0)),
    };
    return index >= 0 && index < 6 ? brushes[index] : nullptr;
}

PenObject* stock_pen(int index) {
    static PenObject* pens[3] = {
        make_stock(new PenObject(PS_SOLID, 0, RGB(255, 255, 255))),
        make_stock(new PenObject(PS_SOLID, 0, RGB(0, 0, 0))),
        make_stock(new PenObject(PS_NULL, 0, 0)),
    };
    return index >= WHITE_PEN && index <= NULL_PEN ? pens[index - WHITE_PEN] : nullptr;
}

PaletteObject* default_palette() {
    // The 20 static colours of the original platform's default palette.
    static PaletteObject* palette = [] {
        auto* p = new PaletteObject;
        static const BYTE rgb[20][3] = {
            {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        for (auto& c : rgb) p->data.entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
        return make_stock(p);
    }();
    return palette;
}

BitmapObject* default_bitmap() {
    static BitmapObject* bitmap = [] {
        auto* b = new BitmapObject;
        b->header.biSize = sizeof(BITMAPINFOHEADER);
        b->header.biWidth = 1;
        b->header.biHeight = 1;
        b->header.biPlanes = 1;
        b->header.biBitCount = 1;
        b->colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        b->stride = 4;
        b->size = 4;
        b->width = b->height = 1;
        b->pixels.allocate(4);
        b->pixels.get()[0] = 0xFF;
        return make_stock(b);
    }();
    return bitmap;
}

} // namespace pw::gdi
