#include "decode/png_idat_rows.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "decode/png_unfilter.h"

namespace lucentra {

struct PngIdatRows::Inflater {
    inflate_state state;
    uint8_t header[2] = {0, 0};  // the zlib header, which may straddle chunks
    int header_have = 0;
    bool header_checked = false;
};

namespace {

constexpr size_t kBufferBytes = 256 * 1024;
constexpr size_t kPieceBytes = 8192;  // libpng's PNG_IDAT_READ_SIZE
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint32_t crc(uint32_t running, const uint8_t* data, size_t n) {
    return n ? crc32_gzip_refl(running, data, n) : running;
}

}  // namespace

PngIdatRows::PngIdatRows(const std::string& path, const PngLayout& layout) {
    stopped_ = !open(path, layout);
}

PngIdatRows::~PngIdatRows() {
    if (fd_ >= 0) ::close(fd_);
}

const uint8_t* PngIdatRows::stop() {
    stopped_ = true;
    return nullptr;
}

bool PngIdatRows::fill() {
    if (pos_ < end_) return true;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        pos_ = 0;
        end_ = (size_t)got;
        return true;
    }
}

// Makes the next `n` bytes of the file (at most the buffer's size) sit in the
// buffer from pos_ on; false when the file ends first.
bool PngIdatRows::have(size_t n) {
    if (end_ - pos_ >= n) return true;
    memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < n) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        end_ += (size_t)got;
    }
    return true;
}

bool PngIdatRows::read_exact(uint8_t* to, size_t n) {
    while (n > 0) {
        if (!fill()) return false;
        const size_t take = std::min(n, end_ - pos_);
        memcpy(to, buffer_.data() + pos_, take);
        pos_ += take, to += take, n -= take;
    }
    return true;
}

bool PngIdatRows::skip_bytes(uint64_t n) {
    while (n > 0) {
        if (!fill()) return false;
        const size_t take = (size_t)std::min<uint64_t>(n, end_ - pos_);
        pos_ += take, n -= take;
    }
    return true;
}

bool PngIdatRows::open(const std::string& path, const PngLayout& layout) {
    const int channels = layout.channels();
    const int depth = layout.bit_depth;
    if (channels == 0 || !(depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) return false;
    if (depth < 8 && layout.colour_type != 0) return false;
    if (layout.width == 0 || layout.height == 0) return false;
    stride_ = ((size_t)layout.width * channels * depth + 7) / 8;
    bpp_ = depth < 8 ? 1 : channels * depth / 8;
    height_ = layout.height;

    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    buffer_.resize(kBufferBytes);

    uint8_t head[8 + 8 + 13 + 4];
    if (!read_exact(head, sizeof head) || memcmp(head, kSignature, 8) != 0) return false;
    const uint8_t* ihdr = head + 8;
    if (be32(ihdr) != 13 || memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
    if (crc(0, ihdr + 4, 17) != be32(ihdr + 21)) return false;
    const uint8_t* f = ihdr + 8;
    if (be32(f) != layout.width || be32(f + 4) != layout.height || f[8] != depth || f[9] != layout.colour_type ||
        f[10] != 0 || f[11] != 0 || f[12] != 0)
        return false;

    // Up to the first image data. The file's header was read by libpng when it
    // was opened, so the chunks before the data are ones libpng accepts; only a
    // critical chunk (a palette, say) would change how the rows read, and those
    // are left to libpng.
    for (;;) {
        uint8_t chunk[8];
        if (!read_exact(chunk, 8)) return false;
        const uint32_t length = be32(chunk);
        if (length > 0x7FFFFFFFu) return false;
        if (memcmp(chunk + 4, "IDAT", 4) == 0) {
            chunk_left_ = length;
            chunk_crc_ = crc(0, chunk + 4, 4);
            in_chunk_ = true;
            break;
        }
        if ((chunk[4] & 0x20) == 0) return false;
        if (!skip_bytes((uint64_t)length + 4)) return false;
    }

    inflater_ = std::make_unique<Inflater>();
    isal_inflate_init(&inflater_->state);
    // The zlib header is read by feed(), which sets the window it names; the
    // inflater checks the Adler-32 after the data.
    inflater_->state.crc_flag = ISAL_ZLIB_NO_HDR_VER;
    current_.assign(stride_ + 1, 0);
    prior_.assign(stride_ + 1, 0);
    return true;
}

// Reads the CRC that ends the current IDAT and checks it.
bool PngIdatRows::finish_chunk() {
    uint8_t stored[4];
    if (!read_exact(stored, 4)) return false;
    in_chunk_ = false;
    return be32(stored) == chunk_crc_;
}

// The next IDAT's header: image data goes on only in IDAT chunks that follow
// each other.
bool PngIdatRows::next_idat() {
    uint8_t chunk[8];
    if (!read_exact(chunk, 8)) return false;
    const uint32_t length = be32(chunk);
    if (length > 0x7FFFFFFFu || memcmp(chunk + 4, "IDAT", 4) != 0) return false;
    chunk_left_ = length;
    chunk_crc_ = crc(0, chunk + 4, 4);
    in_chunk_ = true;
    return true;
}

// Hands the inflater the next stretch of image data it has not had.
bool PngIdatRows::feed() {
    inflate_state& s = inflater_->state;
    for (;;) {
        while (chunk_left_ == 0) {
            if (in_chunk_ && !finish_chunk()) return false;
            if (!next_idat()) return false;
        }
        // libpng reads image data in pieces of at most 8 kB and fails when a
        // piece is not all there; taking the same pieces, whole, stops a
        // truncated file no later than libpng.
        const size_t take_whole = std::min<size_t>(chunk_left_, kPieceBytes);
        if (!have(take_whole)) return false;
        size_t take = take_whole;
        const uint8_t* data = buffer_.data() + pos_;
        chunk_crc_ = crc(chunk_crc_, data, take);
        pos_ += take;
        chunk_left_ -= (uint32_t)take;
        Inflater& z = *inflater_;
        while (z.header_have < 2 && take > 0) z.header[z.header_have++] = *data++, --take;
        if (z.header_have == 2 && !z.header_checked) {
            // The zlib header: deflate, a window of at most 32 kB, no preset
            // dictionary. Its window size bounds how far back the data may
            // reach, as zlib holds it to.
            const unsigned cmf = z.header[0], flg = z.header[1];
            if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return false;
            s.hist_bits = (cmf >> 4) + 8;
            z.header_checked = true;
        }
        if (take > 0) {
            s.next_in = const_cast<uint8_t*>(data);
            s.avail_in = (uint32_t)take;
            return true;
        }
    }
}

bool PngIdatRows::inflate_into(uint8_t* out, size_t n) {
    inflate_state& s = inflater_->state;
    s.next_out = out;
    s.avail_out = (uint32_t)n;
    // The inflater is asked first: it may hold what the row needs already, and
    // the file may have no more data to give it.
    for (;;) {
        if (s.block_state == ISAL_BLOCK_FINISH) return false;  // the data ended before the rows
        const uint32_t in_before = s.avail_in, out_before = s.avail_out;
        if (isal_inflate(&s) != ISAL_DECOMP_OK) return false;
        if (s.avail_out == 0) break;
        if (s.avail_in == 0) {
            if (!feed()) return false;
        } else if (s.avail_in == in_before && s.avail_out == out_before) {
            return false;  // no progress: never loop on what the inflater will not take
        }
    }
    // A chunk used up is checked now, before its last row is handed out; libpng
    // checks it no sooner than that.
    if (s.avail_in == 0 && chunk_left_ == 0 && in_chunk_ && !finish_chunk()) return false;
    return true;
}

// After the last row: the stream must end there, with its checksum right and
// nothing left over in its chunk.
bool PngIdatRows::drain_to_end() {
    inflate_state& s = inflater_->state;
    uint8_t extra[64];
    while (s.block_state != ISAL_BLOCK_FINISH) {
        s.next_out = extra;
        s.avail_out = sizeof extra;
        const uint32_t in_before = s.avail_in;
        // Damaged, or more data than the rows hold.
        if (isal_inflate(&s) != ISAL_DECOMP_OK || s.avail_out != sizeof extra) return false;
        if (s.block_state == ISAL_BLOCK_FINISH) break;
        if (s.avail_in == 0) {
            if (!feed()) return false;
        } else if (s.avail_in == in_before) {
            return false;
        }
    }
    if (s.avail_in != 0 || chunk_left_ != 0) return false;
    return !in_chunk_ || finish_chunk();
}

const uint8_t* PngIdatRows::next() {
    if (stopped_ || next_row_ >= height_) return stop();
    current_.swap(prior_);
    if (!inflate_into(current_.data(), current_.size())) return stop();
    if (!png_unfilter_row(current_[0], current_.data() + 1, prior_.data() + 1, stride_, bpp_)) return stop();
    ++next_row_;
    if (next_row_ == height_ && !drain_to_end()) return stop();
    return current_.data() + 1;
}

}  // namespace lucentra
