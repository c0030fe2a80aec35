// The PDF printer's lossless image encoder alone, on one core: the rows of real
// pages after the PNG Up predictor, in the 512 kB pieces the printer compresses
// on each core, as the printer makes them (a filter byte and the differences).
//
// The pages are the side-by-side benchmark's inputs (bench/compare.py makes
// them): PW_BENCH_WORK names their folder, /tmp/pw-bench by default. A page
// that is missing is skipped with a message.
//
// Reports bytes of rows a second and the output's share of the rows
// ("ratio"); every piece is inflated once before timing to check that the
// stream gives the rows back.
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../platform/src/print/run_deflate.h"
#include "decode/image.h"

namespace {

constexpr size_t kPieceBytes = 512 * 1024;

struct Pieces {
    std::vector<std::vector<uint8_t>> rows;  // one entry a piece
    std::string error;
};

std::string work_folder() {
    const char* w = std::getenv("PW_BENCH_WORK");
    return w && *w ? w : "/tmp/pw-bench";
}

Pieces predicted_pieces(const std::string& name) {
    Pieces out;
    try {
        auto image = lucentra::open_image(work_folder() + "/" + name);
        const lucentra::PageInfo& info = image->page(0);
        const size_t row_bytes = info.row_bytes();
        auto reader = image->open_rows(0);
        std::vector<uint8_t> above(row_bytes, 0), row(row_bytes + 64);
        const size_t rows_a_piece = std::max<size_t>(1, kPieceBytes / (row_bytes + 1));
        for (int y = 0; y < info.height; ++y) {
            if (y % rows_a_piece == 0) out.rows.emplace_back();
            reader->read(row.data());
            std::vector<uint8_t>& piece = out.rows.back();
            piece.push_back(2);
            for (size_t i = 0; i < row_bytes; ++i) piece.push_back(static_cast<uint8_t>(row[i] - above[i]));
            std::memcpy(above.data(), row.data(), row_bytes);
        }
    } catch (const std::exception& e) {
        out.rows.clear();
        out.error = e.what();
    }
    return out;
}

bool inflates_back(const std::string& deflated, const std::vector<uint8_t>& rows) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::vector<uint8_t> back(rows.size() + 1);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    const int r = inflate(&z, Z_SYNC_FLUSH);
    const size_t got = back.size() - z.avail_out;
    inflateEnd(&z);
    return (r == Z_OK || r == Z_STREAM_END) && got == rows.size() &&
           std::memcmp(back.data(), rows.data(), got) == 0;
}

// An encoder under test: compresses a piece into raw deflate data that ends
// byte-aligned, or with the stream's end when `last`.
using Encoder = std::function<void(const uint8_t*, size_t, bool last, std::string* out)>;

void our_encoder(const uint8_t* p, size_t n, bool last, std::string* out) { pw::print::run_deflate(p, n, last, out); }

// ISA-L's one-shot deflate at `level`, the reference a general-purpose fast
// encoder sets.
Encoder isal_encoder(int level) {
    return [level](const uint8_t* p, size_t n, bool last, std::string* out) {
        thread_local std::vector<uint8_t> level_buf(ISAL_DEF_LVL3_DEFAULT);
        isal_zstream s;
        isal_deflate_stateless_init(&s);
        s.level = static_cast<uint32_t>(level);
        s.level_buf = level_buf.data();
        s.level_buf_size = static_cast<uint32_t>(level_buf.size());
        s.end_of_stream = last ? 1 : 0;
        s.flush = FULL_FLUSH;
        s.next_in = const_cast<uint8_t*>(p);
        s.avail_in = static_cast<uint32_t>(n);
        out->resize(n + n / 16 + 1024);
        s.next_out = reinterpret_cast<uint8_t*>(out->data());
        s.avail_out = static_cast<uint32_t>(out->size());
        if (isal_deflate_stateless(&s) != COMP_OK) out->clear();
        out->resize(s.total_out);
    };
}

// Checks that each piece inflates back to itself, then times the encoder over
// all of them (each the stream's `last` piece or not), and reports bytes a
// second and the output's share of the input.
void time_pieces(benchmark::State& state, const std::vector<std::vector<uint8_t>>& pieces, const std::string& error,
                 bool last, const Encoder& encode = our_encoder) {
    if (pieces.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t in = 0, out = 0;
    std::string z;
    for (const auto& p : pieces) {
        z.clear();
        encode(p.data(), p.size(), true, &z);
        if (!inflates_back(z, p)) {
            state.SkipWithError("the encoder's output does not inflate to its input");
            return;
        }
        in += p.size();
        out += z.size();
    }
    for (auto _ : state)
        for (const auto& p : pieces) {
            z.clear();
            encode(p.data(), p.size(), last, &z);
            benchmark::DoNotOptimize(z.data());
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in));
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in);
}

const Pieces& cached_pieces(const char* name) {
    static std::vector<std::pair<std::string, Pieces>> cache;
    for (auto& [n, p] : cache)
        if (n == name) return p;
    return cache.emplace_back(name, predicted_pieces(name)).second;
}

void BM_RunDeflate(benchmark::State& state, const char* name) {
    const Pieces& pieces = cached_pieces(name);
    time_pieces(state, pieces.rows, pieces.error, false);
}

// The same pieces through ISA-L at the level given as the benchmark's argument.
void BM_IsalDeflate(benchmark::State& state, const char* name) {
    const Pieces& pieces = cached_pieces(name);
    time_pieces(state, pieces.rows, pieces.error, false, isal_encoder(static_cast<int>(state.range(0))));
}

// The same rows as pictures of 2,500 bytes each (a page cut into 10,000
// regions): what each piece costs beyond its bytes.
void BM_RunDeflateSmallPieces(benchmark::State& state, const char* name) {
    const Pieces pieces = predicted_pieces(name);
    if (pieces.rows.empty()) {
        state.SkipWithError(pieces.error.c_str());
        return;
    }
    constexpr size_t kSmall = 2500;
    size_t in = 0, out = 0;
    std::string z;
    for (auto _ : state) {
        in = out = 0;
        for (const auto& p : pieces.rows)
            for (size_t at = 0; at + kSmall <= p.size(); at += kSmall, in += kSmall) {
                z.clear();
                pw::print::run_deflate(p.data() + at, kSmall, true, &z);
                out += z.size();
                benchmark::DoNotOptimize(z.data());
            }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in));
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in);
}

// The page cut into a grid of 100 x 100 tiles, each with its levels stretched
// to the full range channel by channel (as the tone steps stretch each region
// of a layout), as the pictures of job 7 reach the encoder: each tile's rows
// after the Up predictor, one piece a tile. Unlike the pieces above, each
// tile has statistics of its own.
struct Tiles {
    std::vector<std::vector<uint8_t>> pieces;
    std::string error;
};

Tiles levelled_tiles(const std::string& name) {
    Tiles out;
    try {
        auto image = lucentra::open_image(work_folder() + "/" + name);
        const lucentra::PageInfo& info = image->page(0);
        const size_t row_bytes = info.row_bytes();
        const int channels = info.channels, width = info.width, height = info.height;
        std::vector<uint8_t> page(row_bytes * static_cast<size_t>(height) + 64);
        auto reader = image->open_rows(0);
        for (int y = 0; y < height; ++y) reader->read(page.data() + row_bytes * static_cast<size_t>(y));
        constexpr int kGrid = 100;
        for (int ty = 0; ty < kGrid; ++ty)
            for (int tx = 0; tx < kGrid; ++tx) {
                const int x0 = width * tx / kGrid, x1 = width * (tx + 1) / kGrid;
                const int y0 = height * ty / kGrid, y1 = height * (ty + 1) / kGrid;
                const size_t tile_row = static_cast<size_t>(x1 - x0) * channels;
                int low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
                for (int y = y0; y < y1; ++y)
                    for (size_t i = 0; i < tile_row; ++i) {
                        const uint8_t v = page[row_bytes * y + static_cast<size_t>(x0) * channels + i];
                        low[i % channels] = std::min<int>(low[i % channels], v);
                        high[i % channels] = std::max<int>(high[i % channels], v);
                    }
                std::vector<uint8_t> piece, above(tile_row, 0), row(tile_row);
                for (int y = y0; y < y1; ++y) {
                    for (size_t i = 0; i < tile_row; ++i) {
                        const int c = static_cast<int>(i % channels);
                        const int v = page[row_bytes * y + static_cast<size_t>(x0) * channels + i];
                        row[i] = static_cast<uint8_t>(high[c] > low[c] ? (v - low[c]) * 255 / (high[c] - low[c]) : v);
                    }
                    piece.push_back(2);
                    for (size_t i = 0; i < tile_row; ++i) piece.push_back(static_cast<uint8_t>(row[i] - above[i]));
                    above = row;
                }
                out.pieces.push_back(std::move(piece));
            }
    } catch (const std::exception& e) {
        out.pieces.clear();
        out.error = e.what();
    }
    return out;
}

void BM_RunDeflateLevelledTiles(benchmark::State& state, const char* name) {
    const Tiles tiles = levelled_tiles(name);
    time_pieces(state, tiles.pieces, tiles.error, true);
}

BENCHMARK_CAPTURE(BM_RunDeflateLevelledTiles, colour_page, "page-colour.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunDeflateSmallPieces, colour_page, "page-colour.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunDeflate, colour_page, "page-colour.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunDeflate, colour_page_jpeg, "page-colour.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunDeflate, gray_page, "page-gray.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunDeflate, colour_letter, "scan-colour.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunDeflate, fax_page, "fax-g4.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsalDeflate, colour_page, "page-colour.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsalDeflate, colour_page_jpeg, "page-colour.jpg")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsalDeflate, gray_page, "page-gray.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsalDeflate, fax_page, "fax-g4.tif")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
