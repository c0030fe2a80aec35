// Coding a 600-dpi page's PWG raster lines: the PWG writer's coder (PwgLines)
// beside libcups' cupsRasterWritePixels, the writer it replaced, over the same
// lines. The page is compare.py's colour Letter scan (300 dpi) drawn at 600 dpi,
// every pixel doubled across and down, as job 2 prints it; and its gray form.
// The inputs' folder: PW_BENCH_WORK, /tmp/pw-bench by default.
#include <benchmark/benchmark.h>
#include <cups/raster.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/src/print/pwg_lines.h"
#include "decode/image.h"

namespace {

// One doubled page kept in memory. `unit` is the bytes a pixel: 3 for RGB, 1 for gray. Lines
// follow one another `bytes_per_line()` apart. When loading fails, `pixels` stays empty and
// `error` holds the reason.
struct Page {
    int width = 0, height = 0, unit = 3;
    std::vector<uint8_t> pixels;
    std::string error;
    size_t bytes_per_line() const { return static_cast<size_t>(width) * unit; }
    const uint8_t* row(int y) const { return pixels.data() + bytes_per_line() * y; }
};

// The scan at twice its resolution; gray when `unit` is 1.
const Page& doubled_page(int unit) {
    // Two pages built at most once a process: slot 1 holds the colour page, slot 0 the gray one. A
    // failure is kept as well, so it is not retried for the next benchmark.
    static Page pages[2];
    Page& page = pages[unit == 3];
    if (!page.pixels.empty() || !page.error.empty()) return page;
    try {
        const char* w = std::getenv("PW_BENCH_WORK");
        auto image = lucentra::open_image(std::string(w && *w ? w : "/tmp/pw-bench") + "/scan-colour.png");
        const lucentra::PageInfo& info = image->page(0);
        if (info.channels != 3) throw std::runtime_error("the scan is not RGB");
        // For example, the 2550 x 3300 colour scan becomes 5100 x 6600, and a colour line is 5100
        // * 3 = 15300 bytes.
        page.width = 2 * info.width, page.height = 2 * info.height, page.unit = unit;
        page.pixels.resize(page.bytes_per_line() * page.height);
        auto reader = image->open_rows(0);
        std::vector<uint8_t> row(info.row_bytes() + 64);
        for (int y = 0; y < info.height; ++y) {
            reader->read(row.data());
            // Only the even output lines are drawn from the scan; each odd line is copied from the
            // one above.
            uint8_t* out = page.pixels.data() + page.bytes_per_line() * (2 * y);
            for (int x = 0; x < info.width; ++x) {
                const uint8_t* px = row.data() + 3 * x;
                if (unit == 3) {
                    std::memcpy(out + 6 * x, px, 3);
                    std::memcpy(out + 6 * x + 3, px, 3);
                } else {
                    // Integer luma with weights 299/587/114 out of 1000. Pure red (255, 0, 0)
                    // gives 76245 / 1000 = 76, written into both pixels across.
                    out[2 * x] = out[2 * x + 1] = static_cast<uint8_t>((299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000);
                }
            }
            // Doubling down: the finished even line is copied whole into the next line.
            std::memcpy(out + page.bytes_per_line(), out, page.bytes_per_line());
        }
    } catch (const std::exception& e) {
        // Clearing `pixels` makes both benchmarks skip with `error` as their message.
        page.pixels.clear();
        page.error = e.what();
    }
    return page;
}

// Write callback for libcups that only counts the bytes and drops them. It reports the full
// length, so every write counts as complete.
ssize_t count_bytes(void* ctx, unsigned char*, size_t length) {
    *static_cast<size_t*>(ctx) += length;
    return static_cast<ssize_t>(length);
}

void BM_PwgLines(benchmark::State& state, int unit) {
    const Page& page = doubled_page(unit);
    if (page.pixels.empty()) return state.SkipWithError(page.error.c_str());
    size_t out = 0;
    for (auto _ : state) {
        out = 0;
        // A fresh coder each iteration, so its set-up is timed too. `out()` is emptied after each
        // line, so its size counts only that line's output.
        pw::print::PwgLines lines(page.bytes_per_line(), page.unit);
        for (int y = 0; y < page.height; ++y) {
            lines.add(page.row(y));
            out += lines.out().size();
            lines.out().clear();
        }
        // `finish` may add trailing bytes, which are counted too.
        lines.finish();
        out += lines.out().size();
    }
    // Throughput is measured in raw pixel bytes, not output bytes, so both coders are compared on
    // the same input.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.pixels.size()));
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(page.pixels.size());
}

void BM_LibcupsWritePixels(benchmark::State& state, int unit) {
    const Page& page = doubled_page(unit);
    if (page.pixels.empty()) return state.SkipWithError(page.error.c_str());
    size_t out = 0;
    for (auto _ : state) {
        out = 0;
        cups_raster_t* r = cupsRasterOpenIO(count_bytes, &out, CUPS_RASTER_WRITE_PWG);
        cups_page_header2_t h;
        cupsRasterInitPWGHeader(&h, pwgMediaForPWG("na_letter_8.5x11in"), unit == 3 ? "srgb_8" : "sgray_8", 600,
                                600, "one-sided", nullptr);
        h.cupsWidth = static_cast<unsigned>(page.width);
        h.cupsHeight = static_cast<unsigned>(page.height);
        h.cupsBytesPerLine = static_cast<unsigned>(page.bytes_per_line());
        cupsRasterWriteHeader2(r, &h);
        for (int y = 0; y < page.height; ++y)
            cupsRasterWritePixels(r, const_cast<uint8_t*>(page.row(y)), h.cupsBytesPerLine);
        cupsRasterClose(r);
        // Takes off the 4-byte sync word and the 1796-byte page header of PWG raster, so the ratio
        // counts only the coded lines.
        out -= 4 + 1796;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.pixels.size()));
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(page.pixels.size());
}

// Each coder runs on the colour and the gray page; the captured argument is `unit`.
BENCHMARK_CAPTURE(BM_PwgLines, colour_600dpi, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibcupsWritePixels, colour_600dpi, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PwgLines, gray_600dpi, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibcupsWritePixels, gray_600dpi, 1)->Unit(benchmark::kMillisecond);

}  // namespace
