// Where a print job's time goes, without a profiler: loaded with LD_PRELOAD into
// `lucentra print`, it stands between the plug-in and the platform layer's
// spooler and picture calls, times each phase and prints one line on stderr when
// the process ends:
//
//   phases (ms): document 4.1..71.3; page 4.6..69.0; pictures 26.2..68.1 (10, 43.9 inside);
//                page end 0.4; document end 2.6; exit 0.3
//
// All times count from this library's set-up, i.e. after the loader mapped every
// library of the program. "pictures a..b (n, x inside)" is the span from the first
// picture call's start to the last one's end, the number of calls and the time
// spent inside them; what lies between StartPage and the first picture is the
// plug-in pulling and preparing the page's pixels.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>

#include "pw/gdi.h"
#include "pw/spool.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_set_up = Clock::now();

double ms_since_set_up(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - g_set_up).count();
}

struct Span {
    double first = -1, last = -1, inside = 0;
    int calls = 0;
    void add(Clock::time_point a, Clock::time_point b) {
        if (first < 0) first = ms_since_set_up(a);
        last = ms_since_set_up(b);
        inside += std::chrono::duration<double, std::milli>(b - a).count();
        ++calls;
    }
};

Span g_doc_start, g_page_start, g_pictures, g_page_end, g_doc_end;
Clock::time_point g_exit_from{};

// pw_StretchDIBitsChecked may be carried out by StretchDIBits or the other way
// round: only the outermost picture call counts.
thread_local int t_picture_depth = 0;

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

template <typename F, typename... A>
auto timed(Span& span, F fn, A... args) {
    const auto a = Clock::now();
    auto r = fn(args...);
    span.add(a, Clock::now());
    return r;
}

struct Report {
    ~Report() {
        if (g_doc_start.calls == 0) return;  // not a print job (a wrapper such as `time`)
        const auto end = Clock::now();
        const double exit_ms = g_exit_from == Clock::time_point{}
                                   ? 0.0
                                   : std::chrono::duration<double, std::milli>(end - g_exit_from).count();
        std::fprintf(stderr,
                     "phases (ms): document %.1f..%.1f; page %.1f..%.1f; pictures %.1f..%.1f (%d, %.1f "
                     "inside); page end %.1f; document end %.1f; exit %.1f\n",
                     g_doc_start.first, g_doc_end.last, g_page_start.first, g_page_end.last,
                     g_pictures.first, g_pictures.last, g_pictures.calls, g_pictures.inside,
                     g_page_end.inside, g_doc_end.inside, exit_ms);
    }
} g_report;

}  // namespace

extern "C" {

PW_EXPORT int StartDocA(HDC hdc, const DOCINFOA* info) {
    static auto fn = next<int (*)(HDC, const DOCINFOA*)>("StartDocA");
    return timed(g_doc_start, fn, hdc, info);
}

PW_EXPORT int StartPage(HDC hdc) {
    static auto fn = next<int (*)(HDC)>("StartPage");
    return timed(g_page_start, fn, hdc);
}

PW_EXPORT int EndPage(HDC hdc) {
    static auto fn = next<int (*)(HDC)>("EndPage");
    return timed(g_page_end, fn, hdc);
}

PW_EXPORT int EndDoc(HDC hdc) {
    static auto fn = next<int (*)(HDC)>("EndDoc");
    const int r = timed(g_doc_end, fn, hdc);
    g_exit_from = Clock::now();
    return r;
}

PW_EXPORT int WINAPI StretchDIBits(HDC dc, int x_dst, int y_dst, int w_dst, int h_dst, int x_src,
                                   int y_src, int w_src, int h_src, const void* bits,
                                   const BITMAPINFO* info, UINT usage, DWORD rop) {
    using Fn = int (*)(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*,
                       UINT, DWORD);
    static auto fn = next<Fn>("StretchDIBits");
    if (t_picture_depth++ > 0) {
        const int r = fn(dc, x_dst, y_dst, w_dst, h_dst, x_src, y_src, w_src, h_src, bits, info, usage, rop);
        --t_picture_depth;
        return r;
    }
    const int r = timed(g_pictures, fn, dc, x_dst, y_dst, w_dst, h_dst, x_src, y_src, w_src, h_src, bits,
                        info, usage, rop);
    --t_picture_depth;
    return r;
}

PW_EXPORT int WINAPI pw_StretchDIBitsChecked(HDC dc, int x_dst, int y_dst, int w_dst, int h_dst,
                                             int x_src, int y_src, int w_src, int h_src,
                                             const void* bits, size_t bits_size,
                                             const BITMAPINFO* info, size_t info_size, UINT usage,
                                             DWORD rop) {
    using Fn = int (*)(HDC, int, int, int, int, int, int, int, int, const void*, size_t,
                       const BITMAPINFO*, size_t, UINT, DWORD);
    static auto fn = next<Fn>("pw_StretchDIBitsChecked");
    if (t_picture_depth++ > 0) {
        const int r = fn(dc, x_dst, y_dst, w_dst, h_dst, x_src, y_src, w_src, h_src, bits, bits_size,
                         info, info_size, usage, rop);
        --t_picture_depth;
        return r;
    }
    const int r = timed(g_pictures, fn, dc, x_dst, y_dst, w_dst, h_dst, x_src, y_src, w_src, h_src, bits,
                        bits_size, info, info_size, usage, rop);
    --t_picture_depth;
    return r;
}

}  // extern "C"
