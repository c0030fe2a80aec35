#include "job/page_prefetch.h"

#include "decode/page_mapping.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace lucentra {

// One page decoded ahead into memory of its own (mapped, so that the rows read
// can be handed back to the system while the rest are still to come).
struct PrefetchedRows {
    std::shared_ptr<const ImageFile> image;
    int page = 0;
    int height = 0;
    size_t stride = 0, bytes = 0;
    std::unique_ptr<PageMapping> pixels;
    bool taken = false;  // a reader has them (job thread only)

    std::mutex mutex;
    std::condition_variable more;
    int ready = 0;       // rows decoded
    bool failed = false; // the row after the last ready one cannot be decoded
    std::string error;
    bool cancel = false; // the rows are no longer wanted

    void decode() {
        try {
            auto reader = image->open_rows(page);
            for (int y = 0; y < height; ++y) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (cancel) return;
                }
                reader->read(pixels->data() + stride * (size_t)y);
                std::lock_guard<std::mutex> lock(mutex);
                ready = y + 1;
                more.notify_all();
            }
        } catch (const std::bad_alloc&) {
            finish_with(image->path() + ": out of memory");
        } catch (const std::exception& e) {
            finish_with(e.what());
        }
    }

    void finish_with(const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        error = message;
        more.notify_all();
    }
};

// Fires once: starts decoding the page after this one.
struct PrefetchTrigger {
    std::function<void()> start;
    bool fired = false;
    void fire() {
        if (fired) return;
        fired = true;
        if (start) start();
    }
};

struct PagePrefetch::Core {
    size_t max_bytes;
    std::shared_ptr<PrefetchedRows> ahead;
    std::thread thread;
    bool closed = false;

    explicit Core(size_t max) : max_bytes(max) {}
    ~Core() { stop(); }

    static bool plain(const JobPage& page) { return page.image && !page.layout; }

    void stop() {
        if (ahead) {
            std::lock_guard<std::mutex> lock(ahead->mutex);
            ahead->cancel = true;
        }
        if (thread.joinable()) thread.join();
        ahead.reset();
    }

    void start(const JobPage& page) {
        stop();
        if (closed || !plain(page) || page.page < 0 || page.page >= page.image->page_count()) return;
        const PageInfo& info = page.image->page(page.page);
        auto rows = std::make_shared<PrefetchedRows>();
        rows->image = page.image;
        rows->page = page.page;
        rows->height = info.height;
        rows->stride = info.row_bytes();
        if (info.height <= 0 || rows->stride == 0 || rows->stride > max_bytes / (size_t)info.height) return;
        rows->bytes = rows->stride * (size_t)info.height;
        try {
            rows->pixels = std::make_unique<PageMapping>(rows->bytes);
        } catch (const std::bad_alloc&) {
            return;  // without the memory the page is simply decoded when it prints
        }
        try {
            thread = std::thread([rows] { rows->decode(); });
        } catch (const std::system_error&) {
            return;
        }
        ahead = std::move(rows);
    }

    // The rows decoded ahead for `page`, once; null when it was not decoded ahead.
    std::shared_ptr<PrefetchedRows> take(const JobPage& page) {
        if (!ahead || ahead->taken || ahead->image != page.image || ahead->page != page.page) {
            stop();
            return nullptr;
        }
        ahead->taken = true;
        return ahead;
    }
};

namespace {

// Rows from the memory a page was decoded into, waiting for rows still being
// decoded; the memory of rows read is given back as they are read.
class PrefetchedReader : public RowReader {
public:
    PrefetchedReader(std::shared_ptr<PrefetchedRows> rows, std::shared_ptr<PrefetchTrigger> trigger)
        : rows_(std::move(rows)), trigger_(std::move(trigger)) {}

    ~PrefetchedReader() override {
        {
            std::lock_guard<std::mutex> lock(rows_->mutex);
            rows_->cancel = true;
        }
        trigger_->fire();
    }

    void read(uint8_t* out) override {
        if (next_ >= rows_->height) throw DecodeError(rows_->image->path() + ": read past the last row");
        bool all_decoded;
        {
            std::unique_lock<std::mutex> lock(rows_->mutex);
            rows_->more.wait(lock, [&] { return rows_->ready > next_ || rows_->failed; });
            if (rows_->ready <= next_) throw DecodeError(rows_->error);
            all_decoded = rows_->ready == rows_->height;
        }
        memcpy(out, rows_->pixels->data() + rows_->stride * (size_t)next_, rows_->stride);
        ++next_;
        give_back();
        // Once this page is decoded, the next one can be: its rows take the
        // place of the ones read here, which are given back as they are read,
        // so the two together stay within about one page beside the
        // destination's own copy. The second core then decodes while this page
        // is pulled, not only while it is compressed.
        if (all_decoded) trigger_->fire();
    }

private:
    void give_back() {
        rows_->pixels->give_back(next_ == rows_->height ? rows_->bytes : rows_->stride * (size_t)next_);
    }

    std::shared_ptr<PrefetchedRows> rows_;
    std::shared_ptr<PrefetchTrigger> trigger_;
    int next_ = 0;
};

// The page's own decoder, telling the trigger when its last row was read.
class WatchedReader : public RowReader {
public:
    WatchedReader(std::unique_ptr<RowReader> reader, int height, std::shared_ptr<PrefetchTrigger> trigger)
        : reader_(std::move(reader)), height_(height), trigger_(std::move(trigger)) {}
    ~WatchedReader() override {
        reader_.reset();
        trigger_->fire();
    }
    void read(uint8_t* out) override {
        reader_->read(out);
        if (++next_ == height_) trigger_->fire();
    }
    bool reads_on_any_thread() const override { return reader_->reads_on_any_thread(); }

private:
    std::unique_ptr<RowReader> reader_;
    int height_, next_ = 0;
    std::shared_ptr<PrefetchTrigger> trigger_;
};

// A page's image as the job prints it: its first reader of the page reads the
// rows decoded ahead, or watches the decoder; every other reader decodes.
class PrefetchingImage : public ImageFile {
public:
    PrefetchingImage(std::shared_ptr<const ImageFile> image, int page, std::shared_ptr<PrefetchedRows> rows,
                     std::shared_ptr<PrefetchTrigger> trigger)
        : ImageFile(image->path(), DecodeOptions{}),
          image_(std::move(image)),
          page_(page),
          rows_(std::move(rows)),
          trigger_(std::move(trigger)) {
        for (int i = 0; i < image_->page_count(); ++i) pages_.push_back(image_->page(i));
    }

    std::unique_ptr<RowReader> open_rows(int index) const override {
        if (index != page_ || used_) return image_->open_rows(index);
        used_ = true;
        if (rows_) return std::make_unique<PrefetchedReader>(std::move(rows_), trigger_);
        return std::make_unique<WatchedReader>(image_->open_rows(index), image_->page(index).height, trigger_);
    }

private:
    std::shared_ptr<const ImageFile> image_;
    int page_;
    // Readers are opened on the job's thread only.
    mutable std::shared_ptr<PrefetchedRows> rows_;
    std::shared_ptr<PrefetchTrigger> trigger_;
    mutable bool used_ = false;
};

}  // namespace

PagePrefetch::PagePrefetch(size_t max_bytes) : core_(std::make_shared<Core>(max_bytes)) {}

PagePrefetch::~PagePrefetch() {
    core_->closed = true;
    core_->stop();
}

JobPage PagePrefetch::hand_out(const JobPage& page, const JobPage* after) {
    if (!Core::plain(page)) {
        core_->stop();
        return page;
    }
    auto rows = core_->take(page);
    if (!rows && !(after && Core::plain(*after))) return page;
    auto trigger = std::make_shared<PrefetchTrigger>();
    if (after && Core::plain(*after)) {
        std::weak_ptr<Core> core = core_;
        trigger->start = [core, next = *after] {
            if (auto alive = core.lock()) alive->start(next);
        };
    }
    JobPage handed = page;
    handed.image = std::make_shared<PrefetchingImage>(page.image, page.page, std::move(rows), std::move(trigger));
    return handed;
}

}  // namespace lucentra
