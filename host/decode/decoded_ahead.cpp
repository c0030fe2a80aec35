/*
 * Wraps a RowReader so the wrapped reader runs on a worker thread, filling four fixed slots in
 * turn with batches of rows while the caller drains them in order. Worker and caller share one
 * mutex and two condition variables: the worker waits on `free_` until it is fewer than four
 * batches ahead of `taken_`, and the caller waits on `made_` for its batch to finish or fail. A
 * failure records the exception, the batch and how many of its rows were good, so the earlier rows
 * still come out. When no thread starts, rows are read on the caller's thread into the first slot.
 */
#include "decode/decoded_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lucentra {

namespace {

class DecodedAhead : public RowReader {
public:
    DecodedAhead(std::unique_ptr<RowReader> reader, int height, size_t row_bytes, std::string path)
        : reader_(std::move(reader)),
          height_(height),
          row_bytes_(row_bytes),
          batch_((int)std::clamp<size_t>(((size_t)256 << 10) / std::max<size_t>(row_bytes, 1), 1, 64)),
          path_(std::move(path)) {
        // Slots are sized before the thread starts, because the worker writes into them at once.
        // Each slot gets kRowSlack spare bytes for rows handed out by read_view.
        for (auto& slot : slots_) slot.resize((size_t)batch_ * row_bytes_ + kRowSlack);
        try {
            // A failed start leaves thread_ unjoinable, which makes next_row read synchronously.
            thread_ = std::thread([this] { decode(); });
        } catch (const std::system_error&) {
        }
    }

    ~DecodedAhead() override {
        // Setting stop_ under the mutex means a worker blocked in free_.wait sees it. The join
        // must happen before the members the worker uses are destroyed.
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        free_.notify_all();
        thread_.join();
    }

    void read(uint8_t* out) override { std::memcpy(out, next_row(), row_bytes_); }
    const uint8_t* read_view(uint8_t*) override { return next_row(); }

private:
    static constexpr int kSlots = 4;

    // The last batch may be short: 100 rows in batches of 32 make batch 3 hold 4 rows.
    int rows_in(int batch) const { return std::min(batch_, height_ - batch * batch_); }

    void decode() {
        for (int b = 0; b * batch_ < height_; ++b) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Slot b % 4 last held batch b - 4. With taken_ at 2, batches up to 5 may be made.
                free_.wait(lock, [&] { return stop_ || b - taken_ < kSlots; });
                if (stop_) return;
            }
            uint8_t* rows = slots_[b % kSlots].data();
            int done = 0;
            try {
                for (; done < rows_in(b); ++done) {
                    if (stop_.load(std::memory_order_relaxed)) return;
                    reader_->read(rows + row_bytes_ * (size_t)done);
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = std::current_exception();
                failed_batch_ = b;
                // The rows before `done` in this batch stay valid. The worker ends here.
                failed_rows_ = done;
                made_.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // This advances only after a whole batch, so the caller never sees a partial batch
            // except after a failure.
            made_batches_ = b + 1;
            made_.notify_all();
        }
    }

    const uint8_t* next_row() {
        if (next_ >= height_) throw DecodeError(path_ + ": read past the last row");
        if (!thread_.joinable()) {
            reader_->read(slots_[0].data());
            ++next_;
            return slots_[0].data();
        }
        const int b = next_ / batch_, i = next_ % batch_;
        // waited_for_ stops a second wait when a read at a batch's first row has thrown. Every
        // later call then rethrows at once, because next_ does not advance.
        if (i == 0 && next_ != waited_for_) {
            std::unique_lock<std::mutex> lock(mutex_);
            taken_ = b;  // the batches before this one are read: their slots are free
            free_.notify_all();
            made_.wait(lock, [&] { return made_batches_ > b || failed_batch_ == b; });
            available_ = made_batches_ > b ? rows_in(b) : failed_rows_;
            waited_for_ = next_;
        }
        // Only the failed batch can have available_ below its row count, so error_ is set whenever
        // this throws.
        if (i >= available_) std::rethrow_exception(error_);
        ++next_;
        // The row stays valid until the next batch is entered, since only then can this slot be
        // refilled.
        return slots_[b % kSlots].data() + row_bytes_ * (size_t)i;
    }

    std::unique_ptr<RowReader> reader_;  // the thread's, while there is one
    const int height_;
    const size_t row_bytes_;
    const int batch_;
    const std::string path_;
    std::vector<uint8_t> slots_[kSlots];
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable made_, free_;
    int made_batches_ = 0;   // batches decoded whole
    int taken_ = 0;          // the batch the reader is in; those before it are free
    int failed_batch_ = -1;  // the batch in which the decoder failed, after failed_rows_ rows
    int failed_rows_ = 0;
    std::exception_ptr error_;
    std::atomic<bool> stop_{false};

    // The reader's own (the job's thread).
    int next_ = 0;
    int waited_for_ = -1;  // the first row of the batch last waited for
    int available_ = 0;    // rows of the current batch that can be read
};

}  // namespace

std::unique_ptr<RowReader> decode_ahead(std::unique_ptr<RowReader> reader, int height, size_t row_bytes,
                                        const std::string& path) {
    return std::make_unique<DecodedAhead>(std::move(reader), height, row_bytes, path);
}

}  // namespace lucentra
