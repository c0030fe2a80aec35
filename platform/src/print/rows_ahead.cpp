/*
 * A second thread fills a ring of kSlots batches of rows by calling make_, while next() hands the
 * rows out in order on the caller's thread. The two sides share made_, released_, stop_ and the
 * failure under mutex_, and wake each other through changed_. produce() waits until the batch it
 * would overwrite is released; next() waits until its batch is made or a row has failed. Without a
 * thread, next() makes each row into one row's buffer.
 */
#include "print/rows_ahead.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace pw::print {
namespace {

constexpr size_t kBatchBytes = 256 * 1024;
constexpr int kMostBatchRows = 64;

int batch_rows(size_t row_bytes) {
    // Rows of 4,800 bytes give 262,144 / 4,800 = 54 rows a batch; rows over 256 kB still get 1,
    // and empty rows get 64.
    const size_t rows = row_bytes ? kBatchBytes / row_bytes : kMostBatchRows;
    return static_cast<int>(std::clamp<size_t>(rows, 1, kMostBatchRows));
}

}  // namespace

RowsAhead::RowsAhead(int rows, size_t row_bytes, std::function<void(int, uint8_t*)> make)
    : rows_(std::max(rows, 0)), row_bytes_(row_bytes), batch_(batch_rows(row_bytes)), make_(std::move(make)) {
    if (rows_ == 0) return;
    memory_.resize(static_cast<size_t>(kSlots) * static_cast<size_t>(batch_) * row_bytes_);
    try {
        thread_ = std::thread([this] { produce(); });
    } catch (const std::system_error&) {
        // thread_ stays unjoinable, which is how next() and the destructor tell there is no
        // producer.
        memory_.assign(row_bytes_, 0);  // made on the caller's thread, a row at a time
    }
}

RowsAhead::~RowsAhead() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RowsAhead::produce() {
    const int batches = (rows_ + batch_ - 1) / batch_;
    for (int b = 0; b < batches; ++b) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Batch b reuses batch b - kSlots's slot, so it waits until the caller has moved past
            // that one.
            changed_.wait(lock, [&] { return stop_ || b - released_ < kSlots; });
            if (stop_) return;
        }
        const int end = std::min(rows_, (b + 1) * batch_);
        for (int y = b * batch_; y < end; ++y) {
            try {
                make_(y, slot_row(y));
            } catch (...) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    failed_row_ = y;
                    failure_ = std::current_exception();
                }
                changed_.notify_all();
                return;
            }
            // Checking stop_ every eight rows keeps the destructor from waiting out a whole batch.
            if (y + 1 < end && (y & 7) == 7) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_) return;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            made_ = b + 1;
        }
        changed_.notify_all();
    }
}

const uint8_t* RowsAhead::next() {
    if (next_ >= rows_) throw std::out_of_range("no row after the page's last");
    const int y = next_++;
    if (!thread_.joinable()) {
        make_(y, memory_.data());
        return memory_.data();
    }
    if (y < ready_until_) return slot_row(y);
    const int b = y / batch_;
    std::unique_lock<std::mutex> lock(mutex_);
    // Rows are valid only until the next call, so entering batch b frees every batch before it.
    if (b > released_) {
        released_ = b;  // the caller is done with the batches before this one
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return made_ > b || failure_ != nullptr; });
    // In a failed batch the rows before failed_row_ are still served; from it on, each call
    // rethrows.
    if (made_ > b)
        ready_until_ = std::min(rows_, (b + 1) * batch_);
    else if (y < failed_row_)
        ready_until_ = failed_row_;
    else
        std::rethrow_exception(failure_);
    return slot_row(y);
}

}  // namespace pw::print
