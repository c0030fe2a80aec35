/*
 * Reads one scanned page from a SANE scanner line by line and presents it as a one-page image
 * whose rows are 8-bit gray or RGB. A shared State holds the scanner, the current frame's
 * parameters and the buffers; ScannedSheet and the SheetRows reader it hands out both point at it.
 * The constructor validates the first frame, reads earlier three-pass frames whole into channel
 * planes and, when the height is unknown, buffers the whole page. Otherwise rows stream straight
 * from the scanner as the reader asks for them. hold_whole and drain later either buffer or
 * discard what is left.
 */
#include "scan/scanned_sheet.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kel/errlog.h"
#include "scan/sane_lines.h"

namespace lucentra::scan {

// Shared through a shared_ptr, so a reader keeps the state alive for as long as the reader exists.
struct ScannedSheet::State {
    Scanner* scanner = nullptr;
    std::string label;
    SheetHooks hooks;
    SANE_Parameters params{};  // of the frame being read
    int width = 0, height = 0, channels = 1;
    int frame_channel = -1;                      // three-pass: the channel of the frame being read
    std::vector<std::vector<uint8_t>> planes;    // three-pass: earlier channels, width x height each
    std::vector<uint8_t> buffered;               // whole canonical page, when it could not stream
    std::vector<uint8_t> line, samples;          // one SANE line, and it in 8 bits
    int rows_done = 0;        // rows handed out
    int frame_rows = 0;       // lines read of the frame being read
    bool frame_ended = false; // the frame being read reached its end
    bool stopped = false, failed = false, reader_taken = false;

    bool stop_requested() {
        if (hooks.poll) hooks.poll();
        // The poll hook runs on every check before the stop flag is read; a missing flag never
        // stops the scan.
        return hooks.stop && hooks.stop->load();
    }

    [[noreturn]] void scanner_failed(SANE_Status status) {
        // Marking the failure makes later reads refuse and makes drain do nothing.
        failed = true;
        scanner->cancel();
        throw DecodeError(label + ", line " + std::to_string(frame_rows + 1) + ": " + status_words(status));
    }

    // Reads the next line of the frame into `line`. False at the frame's end,
    // or when the user stopped the job (then the scan is cancelled).
    bool read_line() {
        if (frame_ended || stopped) return false;
        const int bytes = params.bytes_per_line;
        int have = 0;
        // A SANE read may return fewer bytes than asked for, so this loops until the whole padded
        // line is in.
        while (have < bytes) {
            if (stop_requested()) {
                stopped = true;
                scanner->cancel();
                return false;
            }
            int got = 0;
            SANE_Status s = scanner->read(line.data() + have, bytes - have, &got);
            if (s == SANE_STATUS_EOF) {
                frame_ended = true;
                // An end with no bytes of a new line means the frame ended on a line boundary.
                if (have == 0) return false;
                // A broken last line is finished in white.
                const bool gray_bits = params.depth == 1 && params.format == SANE_FRAME_GRAY;
                // White is 0x00 only for 1-bit gray, where a set bit is black; every other format
                // treats 0xFF bytes as full intensity.
                memset(line.data() + have, gray_bits ? 0x00 : 0xFF, bytes - have);
                break;
            }
            if (s != SANE_STATUS_GOOD) scanner_failed(s);
            // A length outside what was asked for would write outside the line.
            if (got < 0 || got > bytes - have) {
                failed = true;
                scanner->cancel();
                throw DecodeError(label + ", line " + std::to_string(frame_rows + 1) +
                                  ": the scanner's driver answered a read with " + std::to_string(got) +
                                  " bytes where at most " + std::to_string(bytes - have) + " were asked for");
            }
            have += got;
        }
        // frame_rows only numbers the line in error messages.
        ++frame_rows;
        return true;
    }

    // The converted samples of the line just read (width x frame channels).
    const uint8_t* convert_line() {
        const int n = frame_channels(params.format);
        line_to_8bit(line.data(), width, n, params.depth, params.format == SANE_FRAME_GRAY, samples.data());
        return samples.data();
    }

    void begin_frame(const SANE_Parameters& p) {
        // Each frame is checked before any buffer is sized from it.
        if (p.depth != 1 && p.depth != 8 && p.depth != 16)
            throw ScanError(label + ": the scanner sends " + std::to_string(p.depth) +
                            "-bit samples, which lucentra cannot read");
        if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && frame_channel_of(p) < 0)
            throw ScanError(label + ": the scanner sends frames of a kind lucentra cannot read");
        if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0)
            throw ScanError(label + ": the scanner announced a page without pixels");
        const int n = frame_channels(p.format);
        // The line must hold its pixels' bits: 2550 RGB pixels at 8 bits need 2550 × 3 × 8 = 61200
        // bits, so at least 7650 bytes. The 64-bit product keeps large values from overflowing.
        if ((int64_t)p.bytes_per_line * 8 < (int64_t)p.pixels_per_line * n * p.depth)
            throw ScanError(label + ": the scanner announced lines shorter than their pixels");
        // width is 0 only before the first frame, so every later frame must match it.
        if (width && p.pixels_per_line != width)
            throw ScanError(label + ": the scanner changed the page's width between frames");
        params = p;
        width = p.pixels_per_line;
        frame_channel = frame_channel_of(p);
        frame_rows = 0;
        frame_ended = false;
        // Both buffers are resized for each frame, since bytes per line and samples per pixel can
        // change between frames.
        line.assign(p.bytes_per_line, 0);
        samples.assign((size_t)width * n, 0);
    }

    static int frame_channel_of(const SANE_Parameters& p) { return scan::frame_channel(p.format); }

    // Puts row `y` of the sheet, in canonical form, at `out`, from the line just
    // read (or white when there is none).
    void assemble(bool have_line, int y, uint8_t* out) {
        const size_t row = (size_t)width * channels;
        if (!have_line) {
            // Rows beyond the lines the scanner sent are white.
            memset(out, 255, row);
            return;
        }
        const uint8_t* s = convert_line();
        if (frame_channel < 0) {
            memcpy(out, s, row);
            return;
        }
        // Three-pass: this frame's channel beside the planes read before.
        for (int c = 0; c < 3; ++c) {
            // The current frame supplies its own channel; a channel whose plane has not been read
            // yet contributes 0.
            const uint8_t* src = c == frame_channel ? s : planes[c].empty() ? nullptr : planes[c].data() + (size_t)y * width;
            for (int x = 0; x < width; ++x) out[(size_t)x * 3 + c] = src ? src[x] : 0;
        }
    }
};

namespace {

class SheetRows : public RowReader {
public:
    explicit SheetRows(std::shared_ptr<ScannedSheet::State> state) : s_(std::move(state)) {}

    // Rows may come straight from scanner reads, so this reader does not claim to work on any
    // thread.
    bool reads_on_any_thread() const override { return false; }

    void read(uint8_t* out) override {
        ScannedSheet::State& s = *s_;
        // Reading past the height is an error, even when the page is buffered.
        if (next_ >= s.height) throw DecodeError(s.label + ": every line of the sheet was read");
        const size_t row = (size_t)s.width * s.channels;
        if (!s.buffered.empty()) {
            memcpy(out, s.buffered.data() + (size_t)next_ * row, row);
        } else {
            if (s.failed) throw DecodeError(s.label + ": the scan failed");
            // After the frame ends early or the user stops, have_line is false and the remaining
            // rows come out white.
            const bool have_line = s.read_line();
            // Trace lines (shown with -v) that time the scan against the printing.
            if (next_ == 0 && have_line)
                err.log(KEL_OK, "lucentra", __LINE__, 9, 1, 2, 4, "%s: first line scanned", s.label.c_str());
            s.assemble(have_line, next_, out);
            if (next_ + 1 == s.height)
                err.log(KEL_OK, "lucentra", __LINE__, 9, 1, 2, 4, "%s: last line scanned", s.label.c_str());
            // rows_done follows only the streamed rows; the buffered path leaves it as it was.
            s.rows_done = next_ + 1;
        }
        ++next_;
    }

private:
    std::shared_ptr<ScannedSheet::State> s_;
    int next_ = 0;
};

}  // namespace

ScannedSheet::ScannedSheet(Scanner& scanner, const std::string& label, double resolution, SheetHooks hooks,
                           uint64_t max_pixels)
    : ImageFile(label, DecodeOptions{}), state_(std::make_shared<State>()) {
    State& s = *state_;
    s.scanner = &scanner;
    s.label = label;
    s.hooks = std::move(hooks);
    SANE_Parameters p = scanner.parameters();
    s.begin_frame(p);
    // Three-pass frames carry one channel each, but the sheet is assembled as RGB, so anything
    // other than gray has 3 channels.
    s.channels = p.format == SANE_FRAME_GRAY ? 1 : 3;
    const bool three_pass = s.frame_channel >= 0;
    const bool unknown_height = p.lines < 0;
    if (!unknown_height && p.lines == 0) throw ScanError(label + ": the scanner announced a page without lines");
    // An unknown height counts as one line here; the page's real size is checked as it is buffered
    // below.
    if ((uint64_t)p.pixels_per_line * (uint64_t)std::max(p.lines, 1) > max_pixels)
        throw ScanError(label + ": the scan is too large (" + std::to_string(p.pixels_per_line) + " x " +
                        std::to_string(p.lines) + " pixels)");
    s.height = p.lines;

    // Frames before the last, and a page of unknown height, are read whole.
    if (three_pass) s.planes.resize(3);
    // Each frame before the last is read into its channel's plane; the last frame is then streamed
    // and merged with the planes in assemble.
    while (three_pass && !s.params.last_frame) {
        std::vector<uint8_t>& plane = s.planes[s.frame_channel];
        plane.clear();
        while (s.read_line()) {
            const uint8_t* samples = s.convert_line();
            plane.insert(plane.end(), samples, samples + s.width);
            if (plane.size() > max_pixels) throw ScanError(label + ": the scan is too large");
        }
        if (s.stopped) throw ScanError(label + ": stopped by the user");
        // With an unknown height, the first plane's line count fixes it; later planes are padded
        // with white or cut to that height.
        if (s.height < 0) s.height = (int)(plane.size() / s.width);
        plane.resize((size_t)s.height * s.width, 255);
        // Each further frame needs its own start() before its parameters are read.
        SANE_Status st = scanner.start();
        if (st != SANE_STATUS_GOOD) s.scanner_failed(st);
        s.begin_frame(scanner.parameters());
        if (s.frame_channel < 0) throw ScanError(label + ": the scanner mixed three-pass and one-pass frames");
    }
    if (s.height < 0) {
        std::vector<uint8_t> row((size_t)s.width * s.channels);
        int y = 0;
        while (s.read_line()) {
            // The pixel limit counts rows times width and is checked before each row is added.
            if ((uint64_t)(y + 1) * s.width > max_pixels) throw ScanError(label + ": the scan is too large");
            s.assemble(true, y++, row.data());
            s.buffered.insert(s.buffered.end(), row.begin(), row.end());
        }
        if (s.stopped) throw ScanError(label + ": stopped by the user");
        if (y == 0) throw ScanError(label + ": the scanner sent no lines");
        s.height = y;
    }

    PageInfo info;
    info.width = s.width;
    info.height = s.height;
    info.xres = info.yres = resolution;
    info.res_from_file = true;
    info.channels = s.channels;
    info.source_bits = s.params.depth;
    // Only 1-bit gray is bilevel; 1-bit colour is expanded into full RGB values.
    info.bilevel = s.params.depth == 1 && s.channels == 1;
    info.has_colour = s.channels == 3;
    info.format = std::string("scan, ") + (s.channels == 3 ? "colour" : s.params.depth == 1 ? "line art" : "gray") +
                  ", " + std::to_string(s.params.depth) + "-bit" + (three_pass ? ", three-pass" : "");
    pages_.push_back(info);
}

ScannedSheet::~ScannedSheet() = default;

std::unique_ptr<RowReader> ScannedSheet::open_rows(int index) const {
    if (index != 0) throw DecodeError(state_->label + ": a scanned sheet has one page");
    // A second reader is allowed only once the page is buffered, because streamed rows are
    // consumed from the scanner.
    if (state_->reader_taken && state_->buffered.empty())
        throw DecodeError(state_->label + ": a scanned sheet can be read only once");
    state_->reader_taken = true;
    return std::make_unique<SheetRows>(state_);
}

bool ScannedSheet::complete() const {
    const State& s = *state_;
    // Complete when the page is buffered, or once the current frame has reached its end.
    return !s.buffered.empty() || s.frame_ended;
}

void ScannedSheet::hold_whole() {
    State& s = *state_;
    if (!s.buffered.empty()) return;
    // The reader made here does not set reader_taken, so open_rows still works afterwards on the
    // buffered copy.
    if (s.reader_taken) throw DecodeError(s.label + ": a scanned sheet can be read only once");
    const size_t row = (size_t)s.width * s.channels;
    std::vector<uint8_t> whole(row * (size_t)s.height);
    SheetRows reader(state_);
    // Rows past the scanner's last line come out white, so the buffer always holds height rows.
    for (int y = 0; y < s.height; ++y) reader.read(whole.data() + (size_t)y * row);
    if (s.stopped) throw ScanError(s.label + ": stopped by the user");
    s.buffered = std::move(whole);
}

void ScannedSheet::drain() {
    State& s = *state_;
    // After a failure or a stop the scan was cancelled, so nothing more is read.
    if (s.failed || s.stopped) return;
    while (s.read_line()) {
    }
}

}  // namespace lucentra::scan
