// A page's rows made on a second thread while the caller uses the ones
// before them.
//
// A 600-dpi page sent to a raster printer spent as long making its rows (the
// page device's pixels, converted to the printer's colour space) as coding
// and writing them; with the rows made ahead, the two halves run on both
// cores. Rows are made in batches of up to 64 rows (about 256 kB), at most
// four batches ahead of the caller, and come out strictly in order.
//
// When `make` throws for a row, that row's next() throws the same, and so does
// every next() after it; the rows before it come out as made. Where no thread
// can be had, next() makes each row itself, on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pw::print {

class RowsAhead {
public:
    // make(y, out) writes row y (of `rows`) into `out`, `row_bytes` bytes.
    RowsAhead(int rows, size_t row_bytes, std::function<void(int y, uint8_t* out)> make);
    // Stops making rows (after the one being made) and waits for the thread.
    ~RowsAhead();
    RowsAhead(const RowsAhead&) = delete;
    RowsAhead& operator=(const RowsAhead&) = delete;

    // The next row, valid until the next call; at most `rows` calls.
    const uint8_t* next();

private:
    static constexpr int kSlots = 4;

    void produce();
    uint8_t* slot_row(int y) { return memory_.data() + (static_cast<size_t>(y / batch_) % kSlots * batch_ + y % batch_) * row_bytes_; }

    const int rows_;
    const size_t row_bytes_;
    const int batch_;  // rows per batch
    std::function<void(int, uint8_t*)> make_;
    std::vector<uint8_t> memory_;  // kSlots batches of rows, or one row without a thread
    int next_ = 0;                 // the row next() returns next
    int ready_until_ = 0;          // rows before it are known to be made (caller's thread only)

    std::mutex mutex_;
    std::condition_variable changed_;
    int made_ = 0;      // batches made whole
    int released_ = 0;  // batches the caller is done with
    bool stop_ = false;
    std::exception_ptr failure_;  // what making row failed_row_ threw; null while none failed
    int failed_row_ = 0;          // rows before it are made; from it on, next() throws failure_
    std::thread thread_;
};

}  // namespace pw::print
