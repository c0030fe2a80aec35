#include "print/pdf_flate.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "print/run_deflate.h"

namespace pw::print {
namespace {

// Raw bytes a chunk covers: large enough that the per-chunk costs (a buffer, a
// sync flush of 5 bytes, one extra row made for the predictor) vanish,
// small enough that two cores share even a small image.
constexpr size_t kChunkBytes = 512 * 1024;

// Room for one chunk's predicted rows, as kChunkBytes gives them out: never
// more than kChunkBytes, except a single row longer than that.
constexpr size_t kSlotBytes = kChunkBytes + 64 * 1024;
constexpr size_t kHugePage = 2u << 20;

// The predicted rows of the threads that compress, in slots of one huge page
// that they share (three to a page). Each thread's slot was 128 fresh 4 kB
// pages of its own, faulted in one at a time by the first chunk it
// compressed: on a one-page fax, a third of the helper's time. A slot a
// thread gives back at its end is the next thread's; the pages stay with the
// process, as a thread's buffers stay with the thread.
class SharedSlots {
public:
    // A slot of kSlotBytes, or null when none can be mapped (the caller then
    // uses memory of its own).
    uint8_t* take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) carve();
        if (free_.empty()) return nullptr;
        uint8_t* slot = free_.back();
        free_.pop_back();
        return slot;
    }
    void give(uint8_t* slot) {
        std::lock_guard lock(mutex_);
        free_.push_back(slot);
    }

private:
    // Maps one huge page, from a 2 MB boundary, and cuts it into slots.
    void carve() {
        void* p = mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        auto* raw = static_cast<uint8_t*>(p);
        auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) &
                                                 ~static_cast<uintptr_t>(kHugePage - 1));
        if (start > raw) munmap(raw, static_cast<size_t>(start - raw));
        const size_t tail = static_cast<size_t>(raw + 2 * kHugePage - (start + kHugePage));
        if (tail) munmap(start + kHugePage, tail);
#ifdef MADV_HUGEPAGE
        madvise(start, kHugePage, MADV_HUGEPAGE);  // advice only: 4 kB pages where huge ones are off
#endif
        try {
            // Room for every slot ever carved, so that giving one back (at a
            // thread's end) never allocates.
            free_.reserve(carved_ + kHugePage / kSlotBytes);
        } catch (const std::bad_alloc&) {
            munmap(start, kHugePage);
            return;
        }
        for (size_t at = 0; at + kSlotBytes <= kHugePage; at += kSlotBytes, ++carved_) free_.push_back(start + at);
    }

    std::mutex mutex_;
    std::vector<uint8_t*> free_;
    size_t carved_ = 0;
};

SharedSlots& shared_slots() {
    // Never destroyed: threads give their slots back as they end, also after
    // static destruction has begun.
    static SharedSlots* slots = new SharedSlots;
    return *slots;
}

// The working memory of a thread's chunks, kept for the thread's life and
// grown when an image needs more, left uninitialised: every byte is written
// before it is read. A fresh half-megabyte buffer per chunk cost a clearing
// and a page fault per 4 kB, and three allocations per small picture added
// up on a page of thousands.
struct ChunkBuffers {
    std::unique_ptr<uint8_t[]> above, row, own_tagged;
    size_t row_room = 0, own_room = 0;
    uint8_t* slot = nullptr;  // from shared_slots(), while this thread lives
    ~ChunkBuffers() {
        if (slot) shared_slots().give(slot);
    }
    void fit_rows(size_t row_bytes) {
        if (row_room >= row_bytes) return;
        above.reset(new uint8_t[row_bytes]);
        row.reset(new uint8_t[row_bytes]);
        row_room = row_bytes;
    }
    // Room for `bytes` of predicted rows: the thread's slot, or for rows
    // longer than a chunk a block of the thread's own.
    uint8_t* tagged(size_t bytes) {
        if (bytes <= kSlotBytes) {
            if (!slot) slot = shared_slots().take();
            if (slot) return slot;
        }
        if (own_room < bytes) {
            // Forgotten before the new block is asked for: when that throws,
            // the next chunk must not find the freed one.
            own_tagged.reset();
            own_room = 0;
            own_tagged.reset(new uint8_t[bytes]);
            own_room = bytes;
        }
        return own_tagged.get();
    }
};

ChunkBuffers& thread_buffers(size_t row_bytes) {
    thread_local ChunkBuffers buffers;
    buffers.fit_rows(row_bytes);
    return buffers;
}

// Compresses rows [y0, y1) with the Up predictor into raw deflate data, ending
// with a sync flush, or with the stream's end when `last`. `adler` receives the
// Adler-32 of the predicted bytes.
bool deflate_chunk(int y0, int y1, size_t row_bytes, const RowMaker& make_row, bool last, ChunkBuffers& buffers,
                   std::string* out, uLong* adler) {
    uint8_t* above = buffers.above.get();
    uint8_t* row = buffers.row.get();
    if (y0 > 0)
        make_row(y0 - 1, above);
    else
        std::fill(above, above + row_bytes, 0);
    const size_t size = (row_bytes + 1) * static_cast<size_t>(y1 - y0);
    uint8_t* const tagged = buffers.tagged(size);
    uint8_t* t = tagged;
    for (int y = y0; y < y1; ++y, t += row_bytes + 1) {
        make_row(y, row);
        t[0] = 2;  // PNG filter type Up
        size_t i = 0;
#if defined(__SSE2__)
        // The compiler leaves this loop a byte at a time: a tenth of a photo
        // page's compression.
        for (; i + 16 <= row_bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 1 + i),
                             _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i))));
#endif
        for (; i < row_bytes; ++i) t[1 + i] = static_cast<uint8_t>(row[i] - above[i]);
        std::swap(row, above);
    }
    // libdeflate's Adler-32 is vectorised, several times zlib's; the chunks'
    // sums are joined with zlib's adler32_combine.
    *adler = libdeflate_adler32(1, tagged, size);
    out->clear();
    out->reserve(size / 2);
    run_deflate(tagged, size, last, out);
    return true;
}

void put_be32(std::string* s, uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    s->append(b, 4);
}

}  // namespace

// Asked once: the C library reads it from /sys on every call, which a page of
// thousands of small images would pay per image.
int compression_threads() {
    static const int n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    return n;
}

ChunkedRows::ChunkedRows(int rows, size_t row_bytes, RowMaker make_row)
    : rows_(rows), row_bytes_(row_bytes), make_row_(std::move(make_row)) {
    if (rows <= 0 || row_bytes == 0) {
        ok_ = false;
        return;
    }
    // Chunks of at most kChunkBytes, as many as make every thread's share the
    // same: a page drawn in bands of five and a bit chunks each left one core
    // idle through each band's last round.
    const int most_rows = static_cast<int>(std::max<size_t>(1, kChunkBytes / (row_bytes + 1)));
    int chunks = (rows + most_rows - 1) / most_rows;
    const int threads = compression_threads();
    if (chunks > 1) chunks = (chunks + threads - 1) / threads * threads;
    chunk_rows_ = (rows + chunks - 1) / chunks;
    chunks_ = (rows + chunk_rows_ - 1) / chunk_rows_;
    data_.resize(static_cast<size_t>(chunks_));
    adlers_.resize(static_cast<size_t>(chunks_));
}

void ChunkedRows::chunk_done(int count, bool ok) {
    std::lock_guard lock(mutex_);
    done_ += count;
    ok_ = ok_ && ok;
    if (done_ >= chunks_) finished_.notify_all();
}

bool ChunkedRows::compress_next() {
    const int k = next_.fetch_add(1);
    if (k >= chunks_) return false;
    const int y0 = k * chunk_rows_, y1 = std::min(rows_, y0 + chunk_rows_);
    bool ok = false;
    try {
        ChunkBuffers& buffers = thread_buffers(row_bytes_);
        uLong adler = 0;
        ok = deflate_chunk(y0, y1, row_bytes_, make_row_, k + 1 == chunks_, buffers, &data_[static_cast<size_t>(k)],
                           &adler);
        adlers_[static_cast<size_t>(k)] = adler;
    } catch (const std::exception&) {
        ok = false;
    }
    // A chunk that failed fails the image: the others need not be made.
    if (!ok) stop();
    chunk_done(1, ok);
    return true;
}

void ChunkedRows::stop() {
    // The chunks nobody took are never to be compressed: done as far as
    // waiting is concerned.
    const int taken = next_.exchange(chunks_);
    chunk_done(taken < chunks_ ? chunks_ - taken : 0, false);
}

bool ChunkedRows::finished() {
    std::lock_guard lock(mutex_);
    return done_ >= chunks_;
}

void ChunkedRows::wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_ >= chunks_; });
}

bool ChunkedRows::take(FlateStream* out) {
    out->parts.clear();
    {
        std::lock_guard lock(mutex_);
        if (!ok_ || done_ < chunks_) return false;
    }
    uLong adler = adler32(0, nullptr, 0);
    for (int k = 0; k < chunks_; ++k) {
        const int y0 = k * chunk_rows_, y1 = std::min(rows_, y0 + chunk_rows_);
        const z_off_t length = static_cast<z_off_t>((row_bytes_ + 1) * static_cast<size_t>(y1 - y0));
        adler = adler32_combine(adler, adlers_[static_cast<size_t>(k)], length);
    }
    std::string head("\x78\x01", 2), tail;
    put_be32(&tail, static_cast<uint32_t>(adler));
    out->parts.reserve(data_.size() + 2);
    out->parts.push_back(std::move(head));
    for (std::string& d : data_) out->parts.push_back(std::move(d));
    out->parts.push_back(std::move(tail));
    return true;
}

bool deflate_rows_up(int rows, size_t row_bytes, const RowMaker& make_row, const std::function<bool()>& keep_going,
                     FlateStream* out) {
    out->parts.clear();
    if (rows <= 0 || row_bytes == 0) return false;
    // The rows are made by reference: the caller's maker outlives the work.
    ChunkedRows job(rows, row_bytes, [&make_row](int y, uint8_t* o) { make_row(y, o); });
    auto help = [&job] {
        while (job.compress_next()) {
        }
    };
    std::vector<std::thread> helpers;
    const int threads = std::min(compression_threads(), job.chunks());
    try {
        for (int i = 1; i < threads; ++i) helpers.emplace_back(help);
    } catch (const std::exception&) {
        // Fewer helpers than cores: the caller does the rest.
    }
    for (;;) {
        if (keep_going && !keep_going()) {
            job.stop();
            break;
        }
        if (!job.compress_next()) break;
    }
    for (std::thread& t : helpers) t.join();
    job.wait();
    return job.take(out);
}

// Page descriptions are text of a few repeated operators: the fastest level
// packs them within a tenth of the default's size, in a quarter of its time
// (a page of 10,000 pictures has half a megabyte of them).
bool deflate_bytes(const std::string& data, FlateStream* out) {
    out->parts.clear();
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string z(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_SPEED) != Z_OK)
        return false;
    z.resize(size);
    out->parts.push_back(std::move(z));
    return true;
}

}  // namespace pw::print
