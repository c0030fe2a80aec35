#include "print/pdf_device.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "print/ipp_client.h"
#include "print/job_options.h"
#include "print/pdf_image.h"

namespace pw::print {
namespace {

// Creation date of the document in PDF form: fixed by SOURCE_DATE_EPOCH when it
// is set, so that the same document gives the same bytes (tests, reproducible
// output); else now.
std::string creation_date() {
    time_t t = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        long long secs = std::strtoll(epoch, &end, 10);
        if (!*end && secs >= 0) t = static_cast<time_t>(secs);
    }
    struct tm tm;
    char out[32];
    if (!gmtime_r(&t, &tm) || !std::strftime(out, sizeof out, "D:%Y%m%d%H%M%SZ", &tm)) return {};
    return out;
}

void numbers(std::string* out, std::initializer_list<double> values, const char* op) {
    for (double v : values) {
        pdf_number(out, v);
        out->push_back(' ');
    }
    out->append(op);
    out->push_back('\n');
}

// Sets the fill colour (0x00RRGGBB).
void colour_op(std::string* out, uint32_t rgb) {
    numbers(out, {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0}, "rg");
}

// Pictures up to this many bytes of pixels go to the worker; larger ones are
// compressed in chunks on every core.
constexpr size_t kSmallPicture = 256 * 1024;
// At most this many bytes of copied pixels wait for the worker; beyond it the
// application waits for the oldest picture.
constexpr size_t kQueuedBytes = 8 * 1024 * 1024;
// Larger pictures up to this size (a band of a page) are copied and
// compressed by the helpers while the application draws the next one; a
// larger one (a whole page in one call) is compressed while StretchDIBits
// waits, with no copy.
constexpr size_t kLargestCopied = 8 * 1024 * 1024;
// The time a picture's compression must be expected to take alone, on the
// calling thread, before starting a helper for it is worth the helper's start.
constexpr std::chrono::microseconds kWorthAHelper{4000};

// A picture waiting to be compressed: a copy of the rows it uses, since the
// caller's DIB may be gone once StretchDIBits returns.
struct QueuedImage {
    int number = 0;
    // The copied rows (dib.bits_size bytes), left uninitialised until copied:
    // clearing them first was a tenth of the queueing on a page of 10,000
    // pictures.
    std::unique_ptr<uint8_t[]> bits;
    std::vector<RGBQUAD> colors;
    DibView dib;
    DeviceRect src;
    bool invert = false, gray = false;
    PdfImage image;
    bool ok = false;
    bool done = false;  // compressed (under the worker's lock)
};

// Small pictures go to the worker whole; larger ones are compressed in chunks.
bool small_picture(const DeviceRect& src) {
    return static_cast<size_t>(src.width()) * static_cast<size_t>(src.height()) * 3 <= kSmallPicture;
}

// Copies the rows of the picture `src` of `dib` into `bits` (top row first,
// with the caller's stride; dib.stride x src.height() bytes) and its colour
// table into `colors`; the view of the copy, whose picture is
// {src.left, 0, src.right, src.height()}.
DibView copy_picture(const DibView& dib, const DeviceRect& src, uint8_t* bits, std::vector<RGBQUAD>* colors) {
    const int h = src.height();
    for (int y = 0; y < h; ++y)
        std::memcpy(bits + dib.stride * static_cast<size_t>(y), dib.row(src.top + y), dib.stride);
    if (dib.colors) colors->assign(dib.colors, dib.colors + dib.num_colors);
    DibView copy = dib;
    copy.header = nullptr;
    copy.colors = colors->empty() ? nullptr : colors->data();
    copy.bits = bits;
    copy.bits_size = dib.stride * static_cast<size_t>(h);
    copy.height = h;
    copy.top_down = true;
    return copy;
}

}  // namespace

// One thread that compresses queued pictures in the order queued. The device
// takes them back, oldest first, once compressed. A device that has to wait
// for one (its queue is full, or the page ends) compresses the next ones
// itself meanwhile, so that both threads work until the queue is done.
class PdfPrinterDevice::ImageWorker {
public:
    ~ImageWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Starts the thread if it is not running; false when it cannot be started.
    bool start() {
        if (thread_.joinable()) return true;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    // Small pictures come in quick succession: the thread is woken for a batch
    // of them, not for each one (every wake is a system call on both sides),
    // and by take() when the device waits for one.
    void submit(std::unique_ptr<QueuedImage> image) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued_bytes_ += image->dib.bits_size;
            unclaimed_bytes_ += image->dib.bits_size;
            queue_.push_back(std::move(image));
            wake = queue_.size() - claimed_ >= kBatch || unclaimed_bytes_ >= kBatchBytes;
        }
        if (wake) wake_.notify_all();
    }

    // The oldest picture once compressed, waiting for it when `wait`; null when
    // none is queued, or it is not compressed yet and `wait` is false.
    std::unique_ptr<QueuedImage> take(bool wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool woken = false;
        for (;;) {
            if (queue_.empty()) return nullptr;
            if (queue_.front()->done) break;
            if (!wait) return nullptr;
            if (!woken) {
                wake_.notify_all();
                woken = true;
            }
            if (claimed_ < queue_.size()) {
                compress(queue_[claimed_++].get(), lock);
                continue;
            }
            done_.wait(lock, [this] { return queue_.front()->done; });
        }
        std::unique_ptr<QueuedImage> image = std::move(queue_.front());
        queue_.pop_front();
        --claimed_;
        queued_bytes_ -= image->dib.bits_size;
        return image;
    }

    size_t queued_bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queued_bytes_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || claimed_ < queue_.size(); });
            if (stop_) return;
            compress(queue_[claimed_++].get(), lock);
        }
    }

    // Compresses a picture claimed under `lock`, without holding it meanwhile.
    // A claimed picture stays in the queue until it is done, so `image` stays put.
    void compress(QueuedImage* image, std::unique_lock<std::mutex>& lock) {
        const size_t bytes = image->dib.bits_size;
        unclaimed_bytes_ -= bytes;
        lock.unlock();
        bool ok;
        try {
            ok = encode_image(image->dib, image->src, image->invert, nullptr, &image->image, image->gray);
        } catch (const std::exception&) {
            ok = false;
        }
        lock.lock();
        image->ok = ok;
        image->done = true;
        done_.notify_all();
    }

    static constexpr size_t kBatch = 32, kBatchBytes = 256 * 1024;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::unique_ptr<QueuedImage>> queue_;
    size_t claimed_ = 0;  // queue_[0, claimed_) are being compressed or done
    size_t queued_bytes_ = 0;
    size_t unclaimed_bytes_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// Threads that compress the chunks of large pictures, the oldest picture
// first, while the application draws. One fewer than the compressing threads:
// the device's own thread helps whenever it waits for a picture.
class PdfPrinterDevice::ChunkHelpers {
public:
    explicit ChunkHelpers(int threads) {
        try {
            for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
        } catch (const std::exception&) {
            // Fewer helpers: the device's thread does the rest when it waits.
        }
    }
    ~ChunkHelpers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void submit(std::shared_ptr<ChunkedRows> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) return;
            std::shared_ptr<ChunkedRows> job = jobs_.front();
            lock.unlock();
            const bool took = job->compress_next();
            lock.lock();
            // No chunk left to take: the next picture's, if any.
            if (!took && !jobs_.empty() && jobs_.front() == job) jobs_.pop_front();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<ChunkedRows>> jobs_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// A large picture being compressed by the helpers: a copy of its rows, since
// the caller's DIB may change once StretchDIBits returns.
struct PdfPrinterDevice::PendingPicture {
    int number = 0;
    std::string dict;
    std::unique_ptr<uint8_t[]> bits;
    size_t bits_bytes = 0;
    std::vector<RGBQUAD> colors;
    std::shared_ptr<ChunkedRows> job;
};

PdfPrinterDevice::PdfPrinterDevice(Printer printer, JobSettings settings, int bits_pixel)
    : PrinterDevice(std::move(printer), settings, bits_pixel) {}

PdfPrinterDevice::~PdfPrinterDevice() { discard_document(); }

bool PdfPrinterDevice::written(std::string* why) {
    if (pdf_ && pdf_->ok()) {
        // The disk is set to work on what is written as it comes, so that
        // the commit at the end does not wait for all of it at once.
        if (file_) file_->written(pdf_->offset());
        return true;
    }
    // Say where and why (a full disk, a vanished folder), as the user can act on it.
    const int error = pdf_ ? pdf_->write_errno() : 0;
    *why = file_ ? "cannot write '" + file_->path() + "'" : std::string("the PDF could not be written");
    if (error) *why += std::string(": ") + std::strerror(error);
    return false;
}

bool PdfPrinterDevice::begin_document(std::string* why) {
    FILE* out = nullptr;
    if (printer().kind == Kind::ipp) {
        std::string gone = ipp_printer_answers(printer());
        if (!gone.empty()) {
            *why = gone;
            return false;
        }
        spool_ = std::tmpfile();
        if (!spool_) {
            *why = "no room for a temporary file to spool the document";
            return false;
        }
        out = spool_;
    } else {
        file_ = OutputFile::open(output_target(printer(), doc(), ".pdf"), why);
        if (!file_) return false;
        out = file_->stream();
    }
    pdf_ = std::make_unique<PdfWriter>(out);
    pages_object_ = pdf_->reserve();
    page_objects_.clear();
    if (!written(why)) {
        discard_document();
        return false;
    }
    return true;
}

bool PdfPrinterDevice::begin_page(std::string* why) {
    const JobSettings& s = settings();
    content_.clear();
    images_.clear();
    multiply_ = screen_ = difference_ = false;
    large_drawn_ = false;
    // Page space is device pixels from the printable area's corner, y down, as GDI
    // sees it; the PDF's is points from the paper's lower left corner, y up.
    const double sx = 72.0 / s.resolution.x, sy = 72.0 / s.resolution.y;
    const double height = s.physical_height() * sy;
    content_ = "q\n";
    numbers(&content_, {sx, 0, 0, -sy, s.offset_x() * sx, height - s.offset_y() * sy}, "cm");
    numbers(&content_, {0, 0, static_cast<double>(s.printable_width()), static_cast<double>(s.printable_height())},
            "re W n");
    return written(why);
}

bool PdfPrinterDevice::finish_page(std::string* why) {
    const JobSettings& s = settings();
    content_ += "Q\n";
    // The page description is compressed while the worker still compresses
    // the last queued pictures (a page of 10,000 pictures has half a megabyte
    // of it); it is written after them, as before.
    FlateStream content;
    if (!deflate_bytes(content_, &content)) {
        *why = "no memory to finish the PDF page";
        return false;
    }
    if (!write_queued(true, why)) return false;
    const int contents = pdf_->reserve(), page = pdf_->reserve();
    pdf_->stream(contents, "/Filter /FlateDecode", content);
    std::string resources = "<<";
    if (!images_.empty()) {
        resources += "/XObject <<";
        for (const auto& [name, number] : images_) resources += "/" + name + " " + std::to_string(number) + " 0 R ";
        resources += ">> ";
    }
    if (multiply_ || screen_ || difference_) {
        resources += "/ExtGState <<";
        if (multiply_) resources += "/Multiply <</BM /Multiply>> ";
        if (screen_) resources += "/Screen <</BM /Screen>> ";
        if (difference_) resources += "/Difference <</BM /Difference>> ";
        resources += ">> ";
    }
    resources += ">>";
    std::string box = "[0 0 ";
    pdf_number(&box, s.physical_width() * 72.0 / s.resolution.x);
    box += " ";
    pdf_number(&box, s.physical_height() * 72.0 / s.resolution.y);
    box += "]";
    pdf_->object(page, "<</Type /Page /Parent " + std::to_string(pages_object_) + " 0 R /MediaBox " + box +
                           " /Resources " + resources + " /Contents " + std::to_string(contents) + " 0 R>>");
    page_objects_.push_back(page);
    content_.clear();
    content_.shrink_to_fit();
    images_.clear();
    if (file_ && file_->holds_pages()) pdf_->flush();
    return written(why);
}

bool PdfPrinterDevice::finish_document(std::string* why) {
    std::string kids;
    for (int p : page_objects_) kids += std::to_string(p) + " 0 R ";
    pdf_->object(pages_object_, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_objects_.size()) +
                                    ">>");
    const int catalog = pdf_->reserve(), info = pdf_->reserve();
    pdf_->object(catalog, "<</Type /Catalog /Pages " + std::to_string(pages_object_) + " 0 R>>");
    std::string meta = "<</Title " + pdf_text_string(doc().name) + " /Creator (Pagewright) /Producer (Pagewright)";
    const std::string date = creation_date();
    if (!date.empty()) meta += " /CreationDate (" + date + ")";
    pdf_->object(info, meta + ">>");
    pdf_->finish(catalog, info);
    if (!written(why)) {
        discard_document();
        return false;
    }
    pdf_.reset();
    if (file_) {
        bool ok = file_->commit(why);
        if (ok) record_output({file_->path()}, 0, printer().name);
        file_.reset();
        return ok;
    }
    std::fflush(spool_);
    std::rewind(spool_);
    int job = 0;
    *why = send_ipp_job(printer(), doc().name, "application/pdf", spool_,
                        ipp_job_attributes(printer(), current_job_options(), !settings().colour), &job);
    std::fclose(spool_);
    spool_ = nullptr;
    if (why->empty()) record_output({}, job, printer().name);
    return why->empty();
}

void PdfPrinterDevice::discard_document() {
    drop_pending();
    worker_.reset();
    pdf_.reset();
    if (file_) file_->discard();
    file_.reset();
    if (spool_) std::fclose(spool_);
    spool_ = nullptr;
    content_.clear();
    images_.clear();
}

bool PdfPrinterDevice::queue_image(const StretchDibCall& call, bool invert, std::string* name) {
    const DibView& dib = call.dib;
    const DeviceRect& src = call.src;
    if (!small_picture(src)) return false;
    // Without memory for the copy (or a thread) the caller compresses the
    // picture itself. Past this point a failure fails the call: the object
    // number and the name are the picture's once taken.
    std::unique_ptr<QueuedImage> image;
    try {
        if (!worker_) worker_ = std::make_unique<ImageWorker>();
        if (!worker_->start()) return false;
        image = std::make_unique<QueuedImage>();
        image->bits.reset(new uint8_t[dib.stride * static_cast<size_t>(src.height())]);
        image->dib = copy_picture(dib, src, image->bits.get(), &image->colors);
        image->src = DeviceRect{src.left, 0, src.right, src.height()};
    } catch (const std::bad_alloc&) {
        return false;
    }
    image->invert = invert;
    image->gray = !settings().colour;
    image->number = reserve_image(name);
    worker_->submit(std::move(image));
    return true;
}

DrawStatus PdfPrinterDevice::pipeline_image(const StretchDibCall& call, bool invert, bool* taken,
                                            std::string* name) {
    *taken = false;
    const DibView& dib = call.dib;
    const DeviceRect& src = call.src;
    const int h = src.height();
    const size_t bytes = dib.stride * static_cast<size_t>(h);
    if (bytes > kLargestCopied || compression_threads() < 2) return DrawStatus::done;
    std::string why;
    // Small pictures queued before this one are written before it (a large
    // picture still waiting means there are none).
    if (!pending_ && !write_queued(true, &why)) return DrawStatus::failed;
    // The first large picture of a page that is the whole of its DIB (a fax,
    // a photograph, one region) is compressed from the caller's rows while
    // StretchDIBits waits: a page of one picture ends right after it, and
    // its copy bought nothing but fresh memory to fill. The bands of a page
    // (parts of one DIB) and the pictures after the first are copied, so
    // that the application makes the next one while the helpers compress.
    const bool whole = src.left == 0 && src.top == 0 && src.width() == dib.width && h == dib.height;
    const bool first = !large_drawn_;
    large_drawn_ = true;
    if (whole && first) return compress_in_call(call, invert, taken, name);
    auto picture = std::make_unique<PendingPicture>();
    try {
        if (spare_ && spare_bytes_ >= bytes) {
            picture->bits = std::move(spare_);
            picture->bits_bytes = spare_bytes_;
        } else {
            spare_.reset();
            picture->bits.reset(new uint8_t[bytes]);
            picture->bits_bytes = bytes;
        }
        const DibView copy = copy_picture(dib, src, picture->bits.get(), &picture->colors);
        ImageRows rows = image_rows(copy, DeviceRect{src.left, 0, src.right, h}, invert, !settings().colour);
        picture->dict = std::move(rows.dict);
        picture->job = std::make_shared<ChunkedRows>(rows.rows, rows.row_bytes, std::move(rows.make_row));
        if (!helpers_) helpers_ = std::make_unique<ChunkHelpers>(compression_threads() - 1);
    } catch (const std::bad_alloc&) {
        return DrawStatus::done;  // compressed by the caller, without a copy
    }
    *taken = true;
    picture->number = reserve_image(name);
    helpers_->submit(picture->job);
    // The picture before it is finished and written while the helpers go on
    // to this one.
    std::unique_ptr<PendingPicture> previous = std::move(pending_);
    pending_ = std::move(picture);
    if (previous && !write_picture(std::move(previous), &why)) return DrawStatus::failed;
    return DrawStatus::done;
}

DrawStatus PdfPrinterDevice::compress_in_call(const StretchDibCall& call, bool invert, bool* taken,
                                              std::string* name) {
    auto picture = std::make_unique<PendingPicture>();
    try {
        ImageRows rows = image_rows(call.dib, call.src, invert, !settings().colour);
        picture->dict = std::move(rows.dict);
        picture->job = std::make_shared<ChunkedRows>(rows.rows, rows.row_bytes, std::move(rows.make_row));
    } catch (const std::bad_alloc&) {
        return DrawStatus::done;  // compressed by the caller
    }
    *taken = true;
    picture->number = reserve_image(name);
    ChunkedRows& job = *picture->job;
    if (helpers_) {
        helpers_->submit(picture->job);
    } else {
        // No helper has started yet: two chunks compressed here tell how long
        // the rest would take alone (the second, as the first also waits for
        // fresh memory). A fax page's rest took about a millisecond, less than
        // starting a helper cost (its thread, its memory: 3 ms of CPU for
        // nothing); a photograph's takes tens.
        using Clock = std::chrono::steady_clock;
        for (int k = 0; k < 2 && keep_going(); ++k) {
            const Clock::time_point start = Clock::now();
            if (!job.compress_next()) break;
            const int left = job.chunks() - k - 1;
            if (k == 1 && left > 0 && (Clock::now() - start) * left > kWorthAHelper) {
                try {
                    helpers_ = std::make_unique<ChunkHelpers>(compression_threads() - 1);
                    helpers_->submit(picture->job);
                } catch (const std::exception&) {
                    // This thread compresses the rest alone.
                }
            }
        }
    }
    std::string why;
    return write_picture(std::move(picture), &why) ? DrawStatus::done : DrawStatus::failed;
}

bool PdfPrinterDevice::write_picture(std::unique_ptr<PendingPicture> picture, std::string* why) {
    ChunkedRows& job = *picture->job;
    bool stopped = false;
    for (;;) {
        if (!keep_going()) {
            job.stop();
            stopped = true;
            break;
        }
        if (!job.compress_next()) break;
    }
    // Its last chunks may still be under way on the helpers: meanwhile this
    // thread starts on the next picture's.
    while (!stopped && !job.finished()) {
        if (!pending_ || !pending_->job->compress_next()) break;
    }
    job.wait();
    PdfImage image;
    image.dict = std::move(picture->dict);
    const bool ok = job.take(&image.data);
    // Its memory is the next copy's.
    if (picture->bits) {
        spare_ = std::move(picture->bits);
        spare_bytes_ = picture->bits_bytes;
    }
    if (!ok) {
        if (!stopped) *why = "no memory to compress a picture of the page";
        return false;
    }
    pdf_->stream(picture->number, image.dict, image.data);
    return written(why);
}

bool PdfPrinterDevice::write_pending(std::string* why) {
    if (!pending_) return true;
    return write_picture(std::move(pending_), why);
}

void PdfPrinterDevice::drop_pending() {
    if (!pending_) return;
    pending_->job->stop();
    pending_->job->wait();
    pending_.reset();
}

bool PdfPrinterDevice::write_queued(bool all, std::string* why) {
    // A large picture drawn before the small ones queued is written first.
    if (!write_pending(why)) return false;
    if (!worker_) return true;
    for (;;) {
        std::unique_ptr<QueuedImage> image = worker_->take(all || worker_->queued_bytes() > kQueuedBytes);
        if (!image) return true;
        if (!image->ok) {
            *why = "no memory to compress a picture of the page";
            return false;
        }
        pdf_->stream(image->number, image->image.dict, image->image.data);
        if (!written(why)) return false;
    }
}

int PdfPrinterDevice::reserve_image(std::string* name) {
    const int number = pdf_->reserve();
    *name = "Im" + std::to_string(images_.size() + 1);
    images_.emplace_back(*name, number);
    return number;
}

std::string PdfPrinterDevice::add_image(const PdfImage& image) {
    std::string name;
    pdf_->stream(reserve_image(&name), image.dict, image.data);
    return name;
}

DrawStatus PdfPrinterDevice::draw_stretch_dib(const StretchDibCall& call, int* lines) {
    *lines = 0;
    if (call.src.empty() || call.dst.empty()) return DrawStatus::done;
    if (!pdf_) return DrawStatus::failed;
    const DWORD rop = call.rop;
    const char* blend = nullptr;
    bool invert = false;
    switch (rop) {
        case SRCCOPY: break;
        case NOTSRCCOPY: invert = true; break;
        case SRCAND: blend = "Multiply"; break;
        case SRCPAINT: blend = "Screen"; break;
        case SRCINVERT: blend = "Difference"; break;
        default: return DrawStatus::unsupported;
    }
    auto go_on = [this] { return keep_going(); };
    int black = 0;
    const bool stencil = (rop == SRCAND || rop == SRCCOPY) && is_black_and_white(call.dib, &black);
    std::string name, why;
    bool pipelined = false;
    if (!stencil && !small_picture(call.src)) {
        const DrawStatus status = pipeline_image(call, invert, &pipelined, &name);
        if (status != DrawStatus::done) return status;
    }
    if (pipelined) {
        // Written with the next picture, or at the end of the page.
    } else if (stencil || !queue_image(call, invert, &name)) {
        // Pictures queued before this one are written before it.
        if (!write_queued(true, &why)) return DrawStatus::failed;
        PdfImage image;
        // A black-and-white picture is a stencil: 1 bit a pixel in the PDF.
        const bool encoded = stencil ? encode_stencil(call.dib, call.src, black, go_on, &image)
                                     : encode_image(call.dib, call.src, invert, go_on, &image, !settings().colour);
        if (!encoded) return DrawStatus::failed;
        name = add_image(image);
    } else if (!keep_going() || !write_queued(false, &why)) {
        return DrawStatus::failed;
    }

    // The unit square of the image space onto `dst`: the picture's top row at the
    // top unless mirrored.
    const DeviceRect& d = call.dst;
    const double w = d.width(), h = d.height();
    content_ += "q\n";
    if (stencil && rop == SRCCOPY) {
        colour_op(&content_, 0xFFFFFF);
        numbers(&content_, {static_cast<double>(d.left), static_cast<double>(d.top), w, h}, "re f");
    }
    if (stencil) colour_op(&content_, 0x000000);
    if (blend && !stencil) {
        content_ += std::string("/") + blend + " gs\n";
        (rop == SRCAND ? multiply_ : rop == SRCPAINT ? screen_ : difference_) = true;
    }
    numbers(&content_,
            {call.flip_x ? -w : w, 0, 0, call.flip_y ? h : -h, static_cast<double>(call.flip_x ? d.right : d.left),
             static_cast<double>(call.flip_y ? d.top : d.bottom)},
            "cm");
    content_ += "/" + name + " Do\nQ\n";
    if (!written(&why)) return DrawStatus::failed;
    *lines = call.src.height();
    return DrawStatus::done;
}

DrawStatus PdfPrinterDevice::draw_fill_path(const FillPathCall& call) {
    if (!pdf_) return DrawStatus::failed;
    const Path& path = call.device_path;
    std::string ops = "q\n";
    colour_op(&ops, (GetRValue(call.color) << 16) | (GetGValue(call.color) << 8) | GetBValue(call.color));
    size_t at = 0;
    bool any = false;
    for (PathVerb verb : path.verbs) {
        switch (verb) {
            case PathVerb::move:
                if (at + 1 > path.points.size()) break;
                numbers(&ops, {path.points[at].x, path.points[at].y}, "m");
                at += 1, any = true;
                break;
            case PathVerb::line:
                if (at + 1 > path.points.size() || !any) break;
                numbers(&ops, {path.points[at].x, path.points[at].y}, "l");
                at += 1;
                break;
            case PathVerb::cubic:
                if (at + 3 > path.points.size() || !any) break;
                numbers(&ops,
                        {path.points[at].x, path.points[at].y, path.points[at + 1].x, path.points[at + 1].y,
                         path.points[at + 2].x, path.points[at + 2].y},
                        "c");
                at += 3;
                break;
            case PathVerb::close:
                if (any) ops += "h\n";
                break;
        }
    }
    if (any) content_ += ops + (call.fill_mode == WINDING ? "f\nQ\n" : "f*\nQ\n");
    return DrawStatus::done;
}

DrawStatus PdfPrinterDevice::draw_pat_blt(const PatBltCall& call) {
    COLORREF colour;
    switch (call.rop) {
        case PATCOPY: colour = call.color; break;
        case BLACKNESS: colour = RGB(0, 0, 0); break;
        case WHITENESS: colour = RGB(255, 255, 255); break;
        default: return DrawStatus::unsupported;
    }
    if (!pdf_) return DrawStatus::failed;
    if (call.dst.empty()) return DrawStatus::done;
    content_ += "q\n";
    colour_op(&content_, (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
    const DeviceRect& d = call.dst;
    numbers(&content_,
            {static_cast<double>(d.left), static_cast<double>(d.top), static_cast<double>(d.width()),
             static_cast<double>(d.height())},
            "re f");
    content_ += "Q\n";
    return DrawStatus::done;
}

}  // namespace pw::print
