// Flate (zlib) streams for the PDF printer, compressed on every core.
//
// Images are compressed with the PNG "Up" predictor (each row minus the row above,
// a tag byte before every row; PDF's /Predictor 12) and our own literal-and-run
// deflate encoder (run_deflate.h): on scans, whose fine sensor noise defeats long
// matches, that is as small as zlib's run-length or Huffman-only strategies at
// about three times their speed, and on clean synthetic pages the runs still
// collapse. The rows are cut into chunks of a fixed
// number of rows; each chunk is compressed on its own (raw deflate ending in a
// sync flush) by whichever thread is free, and the chunks are joined into one
// zlib stream with a combined Adler-32, as pigz does. Chunk boundaries depend on
// the rows and on the number of cores (so that every core gets the same share),
// never on which thread took which chunk: the same rows on the same machine
// always give the same bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pw::print {

// A finished zlib stream, kept in the pieces it was made in (written in order).
struct FlateStream {
    std::vector<std::string> parts;
    size_t size() const {
        size_t n = 0;
        for (const std::string& p : parts) n += p.size();
        return n;
    }
};

// Writes row `y` (0 = first row of the image) into `out`, which holds the
// row's bytes. Called from several threads at once, for different rows.
using RowMaker = std::function<void(int y, uint8_t* out)>;

// The rows of one image compressed with the Up predictor, chunk by chunk, by
// whichever threads take its chunks, in any order and at any time: the device
// can go on drawing while its helpers compress. The joined stream is the same
// bytes whoever compressed which chunk.
class ChunkedRows {
public:
    // `make_row` must stay callable, from any thread, until finished().
    ChunkedRows(int rows, size_t row_bytes, RowMaker make_row);
    ChunkedRows(const ChunkedRows&) = delete;
    ChunkedRows& operator=(const ChunkedRows&) = delete;

    int chunks() const { return chunks_; }
    // Compresses the next chunk nobody has taken; false when none is left
    // (all taken, or the work stopped).
    bool compress_next();
    // No chunk is taken after this; the ones being compressed are finished.
    void stop();
    // Every chunk taken is compressed and none is left to take.
    bool finished();
    // Waits until finished().
    void wait();
    // Once finished: the zlib stream, or false when a chunk could not be
    // compressed (memory) or the work was stopped.
    bool take(FlateStream* out);

private:
    void chunk_done(int count, bool ok);

    int rows_, chunks_ = 0, chunk_rows_ = 0;
    size_t row_bytes_;
    RowMaker make_row_;
    std::vector<std::string> data_;
    std::vector<unsigned long> adlers_;
    std::atomic<int> next_{0};
    std::mutex mutex_;
    std::condition_variable finished_;
    int done_ = 0;      // chunks compressed or never to be (guarded by mutex_)
    bool ok_ = true;    // guarded by mutex_
};

// How many threads compress an image's chunks at once: the cores, up to 8.
int compression_threads();

// Compresses `rows` rows of `row_bytes` bytes each with the Up predictor.
// `keep_going` is asked on the calling thread between chunks; when it answers
// false the work stops and the result is false (so is it when memory is short).
bool deflate_rows_up(int rows, size_t row_bytes, const RowMaker& make_row, const std::function<bool()>& keep_going,
                     FlateStream* out);

// Compresses bytes as they are (content streams), on the calling thread.
bool deflate_bytes(const std::string& data, FlateStream* out);

}  // namespace pw::print
