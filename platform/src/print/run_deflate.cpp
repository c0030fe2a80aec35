#include "print/run_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <emmintrin.h>
#include <vector>

namespace pw::print {
namespace {

// Input bytes per block: small enough that the tables follow the image's
// changes (text band, photograph, margin), large enough that a header of about
// 80 bytes is lost in the data.
constexpr size_t kBlockBytes = 64 * 1024;
constexpr int kMinRun = 4;       // shorter repeats are cheaper as literals
constexpr int kMaxRun = 258;     // the longest match deflate can say
constexpr int kLitLenSymbols = 286;
constexpr int kEndOfBlock = 256;

// Lengths 3..258 as deflate's length symbols 257..285, with their extra bits.
struct LengthCodes {
    uint16_t symbol[kMaxRun + 1];
    uint8_t extra_bits[kMaxRun + 1];
    uint16_t extra[kMaxRun + 1];
    LengthCodes() {
        static const uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int code = 0; code < 29; ++code) {
            const int end = code == 28 ? 259 : base[code + 1];
            for (int len = base[code]; len < end && len <= kMaxRun; ++len) {
                symbol[len] = static_cast<uint16_t>(257 + code);
                extra_bits[len] = bits[code];
                extra[len] = static_cast<uint16_t>(len - base[code]);
            }
        }
        // 258 has a symbol of its own (285) rather than 284 with all extra bits set.
        symbol[258] = 285, extra_bits[258] = 0, extra[258] = 0;
    }
};
const LengthCodes kLengths;

// Huffman code lengths for `freq`, none longer than `limit`. Every symbol with
// a count gets a code; the code is always complete (a lone symbol gets a
// partner), since inflaters refuse incomplete code-length codes.
void code_lengths(const uint32_t* freq, int n, int limit, uint8_t* lengths) {
    // Deflate's alphabets have at most 286 symbols; the working arrays live on
    // the stack, since a page of thousands of small images builds two codes an
    // image.
    constexpr int kMost = 288;
    std::fill(lengths, lengths + n, 0);
    uint32_t f[kMost];
    int used[kMost];
    int m = 0;
    for (int s = 0; s < n; ++s) {
        f[s] = freq[s];
        if (f[s]) used[m++] = s;
    }
    if (m == 0) return;
    if (m == 1) {
        lengths[used[0]] = 1;
        lengths[used[0] == 0 ? 1 : 0] = 1;
        return;
    }
    uint64_t weight[2 * kMost], order[kMost];
    int parent[2 * kMost], depth[2 * kMost];
    for (;;) {
        // By count, then by symbol: one key each, sorted as plain integers.
        for (int i = 0; i < m; ++i) order[i] = (uint64_t)f[used[i]] << 16 | (uint64_t)used[i];
        std::sort(order, order + m);
        for (int i = 0; i < m; ++i) used[i] = (int)(order[i] & 0xffff), weight[i] = order[i] >> 16;
        // Two queues: sorted leaves and internal nodes, which come out sorted.
        int leaf = 0, node = m, made = m;
        auto take = [&]() {
            if (leaf < m && (node >= made || weight[leaf] <= weight[node])) return leaf++;
            return node++;
        };
        while (made < 2 * m - 1) {
            const int a = take(), b = take();
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = made;
            ++made;
        }
        depth[2 * m - 2] = 0;
        int longest = 0;
        for (int i = 2 * m - 3; i >= 0; --i) {
            depth[i] = depth[parent[i]] + 1;
            if (i < m) longest = std::max(longest, depth[i]);
        }
        if (longest <= limit) {
            for (int i = 0; i < m; ++i) lengths[used[i]] = static_cast<uint8_t>(depth[i]);
            return;
        }
        // Too deep: flatten the counts and build again (rare; only very skewed
        // blocks get here).
        for (int i = 0; i < m; ++i) f[used[i]] = (f[used[i]] >> 1) | 1;
    }
}

// Canonical codes for `lengths`, bit-reversed for deflate's LSB-first order.
void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
    int count[16] = {0};
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int next[16] = {0};
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (!len) {
            codes[s] = 0;
            continue;
        }
        unsigned code = static_cast<unsigned>(next[len]++), reversed = 0;
        for (int b = 0; b < len; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1);
        codes[s] = static_cast<uint16_t>(reversed);
    }
}

class BitWriter {
public:
    explicit BitWriter(std::string* out) : out_(out), pos_(out->size()) {}
    // Room for `bytes` more bytes of output.
    void reserve(size_t bytes) {
        if (out_->size() < pos_ + bytes + 8) out_->resize(std::max(pos_ + bytes + 8, out_->size() * 3 / 2));
    }
    // At most 32 bits at a time. Writes eight bytes and keeps the partial one,
    // without a branch: `reserve` leaves room for that.
    void put(uint32_t bits, int count) {
        buffer_ |= static_cast<uint64_t>(bits) << filled_;
        filled_ += count;
        std::memcpy(out_->data() + pos_, &buffer_, 8);
        pos_ += static_cast<size_t>(filled_ >> 3);
        buffer_ >>= (filled_ & ~7);
        filled_ &= 7;
    }
    // The writer's state in a local object for a long run of puts: output
    // goes through a char pointer, which may alias the members of an object
    // the compiler cannot see all of, so each put would reload them. Within
    // `reserve`d room; `leave` hands the state back.
    struct Fast {
        uint8_t* out;
        uint64_t buffer;
        int filled;
        // Up to 56 bits at a time (the buffer keeps at most 7 after a put).
        void put(uint64_t bits, int count) {
            buffer |= bits << filled;
            filled += count;
            std::memcpy(out, &buffer, 8);
            out += filled >> 3;
            buffer >>= (filled & ~7);
            filled &= 7;
        }
    };
    Fast enter() { return Fast{reinterpret_cast<uint8_t*>(out_->data()) + pos_, buffer_, filled_}; }
    void leave(const Fast& f) {
        pos_ = static_cast<size_t>(f.out - reinterpret_cast<uint8_t*>(out_->data()));
        buffer_ = f.buffer;
        filled_ = f.filled;
    }
    // Pads to a byte boundary and writes out every whole byte.
    void align() {
        if (filled_ & 7) put(0, 8 - (filled_ & 7));
    }
    void bytes(const void* data, size_t size) {
        if (size == 0) return;  // an empty input may come as a null pointer
        std::memcpy(out_->data() + pos_, data, size);
        pos_ += size;
    }
    void finish() { out_->resize(pos_); }

private:
    std::string* out_;
    size_t pos_;
    uint64_t buffer_ = 0;
    int filled_ = 0;
};

// A block's bytes as the coder sees them: `literals` bytes coded one by one,
// then (unless `run` is 0) a run of `run` copies of the byte before it.
struct Segment {
    uint32_t literals;
    uint32_t run;
};

// Stored blocks for `size` bytes (none when size is 0 and not final).
void put_stored(BitWriter& w, const uint8_t* data, size_t size, bool final) {
    w.reserve(size + 5 * (size / 65535 + 1) + 8);
    do {
        const size_t n = std::min<size_t>(size, 65535);
        const bool last_piece = n == size;
        w.put(final && last_piece ? 1 : 0, 1);
        w.put(0, 2);
        w.align();
        const uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                                 static_cast<uint8_t>(~n >> 8)};
        w.bytes(head, 4);
        w.bytes(data, n);
        data += n;
        size -= n;
    } while (size > 0);
}

// A bit for each of the 64 bytes at `p` that equals the byte before it.
uint64_t repeats_mask(const uint8_t* p) {
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k - 1));
        mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))))
                << (16 * k);
    }
    return mask;
}

// The same for 16 bytes.
uint16_t repeats_mask16(const uint8_t* p) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
}

// How long the run of `value` is at `p`, at most `limit` bytes.
size_t run_length(const uint8_t* p, uint8_t value, size_t limit) {
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
    size_t r = 0;
    while (r + 16 <= limit) {
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r)), pattern)));
        if (same != 0xffff) return r + static_cast<size_t>(__builtin_ctz(~same));
        r += 16;
    }
    while (r < limit && p[r] == value) ++r;
    return r;
}

// One block: the `size` bytes at `data` as `segments` (literals, then a run),
// whose symbols `freq` counts.
void put_block(BitWriter& w, const std::vector<Segment>& segments, uint32_t* freq, const uint8_t* data, size_t size,
               bool final) {
    freq[kEndOfBlock] = 1;
    uint8_t lit_len[kLitLenSymbols];
    code_lengths(freq, kLitLenSymbols, 14, lit_len);
    // Every run is at distance 1: distance code 0. Two codes of one bit keep the
    // distance code complete.
    const uint8_t dist_len[2] = {1, 1};

    int hlit = kLitLenSymbols;
    while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
    std::vector<uint8_t> all(lit_len, lit_len + hlit);
    all.push_back(dist_len[0]);
    all.push_back(dist_len[1]);

    // The code lengths themselves, run-length coded (symbols 16, 17, 18).
    struct ClSymbol {
        uint8_t symbol, extra_bits, extra;
    };
    std::vector<ClSymbol> cl;
    for (size_t i = 0; i < all.size();) {
        const uint8_t v = all[i];
        size_t run = 1;
        while (i + run < all.size() && all[i + run] == v) ++run;
        size_t left = run;
        if (v == 0) {
            while (left >= 11) {
                const size_t n = std::min<size_t>(left, 138);
                cl.push_back({18, 7, static_cast<uint8_t>(n - 11)});
                left -= n;
            }
            if (left >= 3) {
                cl.push_back({17, 3, static_cast<uint8_t>(left - 3)});
                left = 0;
            }
            for (; left > 0; --left) cl.push_back({0, 0, 0});
        } else {
            cl.push_back({v, 0, 0});
            --left;
            while (left >= 3) {
                const size_t n = std::min<size_t>(left, 6);
                cl.push_back({16, 2, static_cast<uint8_t>(n - 3)});
                left -= n;
            }
            for (; left > 0; --left) cl.push_back({v, 0, 0});
        }
        i += run;
    }
    uint32_t cl_freq[19] = {0};
    for (const ClSymbol& s : cl) ++cl_freq[s.symbol];
    uint8_t cl_len[19];
    code_lengths(cl_freq, 19, 7, cl_len);
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int hclen = 19;
    while (hclen > 4 && cl_len[kOrder[hclen - 1]] == 0) --hclen;

    // Cost in bits, to fall back to stored blocks when coding would not pay.
    uint64_t bits = 3 + 14 + 3 * static_cast<uint64_t>(hclen);
    for (const ClSymbol& s : cl) bits += cl_len[s.symbol] + s.extra_bits;
    for (int s = 0; s < kLitLenSymbols; ++s) {
        bits += static_cast<uint64_t>(freq[s]) * lit_len[s];
        if (s > 256) bits += static_cast<uint64_t>(freq[s]) * (dist_len[0] + (s < 285 && s >= 265 ? (s - 261) / 4 : 0));
    }
    if (bits >= 8 * (static_cast<uint64_t>(size) + 5 * (size / 65535 + 1)) + 3) {
        put_stored(w, data, size, final);
        return;
    }

    uint16_t lit_code[kLitLenSymbols], cl_code[19];
    canonical_codes(lit_len, kLitLenSymbols, lit_code);
    canonical_codes(cl_len, 19, cl_code);
    w.reserve(bits / 8 + 16);
    w.put(final ? 1 : 0, 1);
    w.put(2, 2);  // dynamic Huffman codes
    w.put(static_cast<uint32_t>(hlit - 257), 5);
    w.put(1, 5);  // two distance codes
    w.put(static_cast<uint32_t>(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i) w.put(cl_len[kOrder[i]], 3);
    for (const ClSymbol& s : cl) {
        w.put(cl_code[s.symbol], cl_len[s.symbol]);
        if (s.extra_bits) w.put(s.extra, s.extra_bits);
    }
    // A literal's code and length in one entry, so that a byte costs one load.
    uint32_t lit_entry[256];
    int longest = 0;
    for (int s = 0; s < 256; ++s) {
        lit_entry[s] = lit_code[s] | static_cast<uint32_t>(lit_len[s]) << 16;
        if (freq[s]) longest = std::max<int>(longest, lit_len[s]);
    }
    // Several literals go out in one put: each put waits for the one before
    // (the bit count and the buffer), while the codes of the next ones are
    // looked up and joined meanwhile. Four fit in the 57 free bits when no
    // literal code is longer than 14 bits, three otherwise.
    auto entry_bits = [](uint32_t e) { return static_cast<uint64_t>(e & 0xffff); };
    auto entry_len = [](uint32_t e) { return static_cast<int>(e >> 16); };
    const uint8_t* p = data;
    BitWriter::Fast f = w.enter();
    for (const Segment& seg : segments) {
        const uint8_t* const stop = p + seg.literals;
        if (longest <= 14) {
            for (; stop - p >= 4; p += 4) {
                const uint32_t e0 = lit_entry[p[0]], e1 = lit_entry[p[1]], e2 = lit_entry[p[2]], e3 = lit_entry[p[3]];
                const int l0 = entry_len(e0), l01 = l0 + entry_len(e1), l012 = l01 + entry_len(e2);
                f.put(entry_bits(e0) | entry_bits(e1) << l0 | entry_bits(e2) << l01 | entry_bits(e3) << l012,
                      l012 + entry_len(e3));
            }
        } else {
            for (; stop - p >= 3; p += 3) {
                const uint32_t e0 = lit_entry[p[0]], e1 = lit_entry[p[1]], e2 = lit_entry[p[2]];
                const int l0 = entry_len(e0), l01 = l0 + entry_len(e1);
                f.put(entry_bits(e0) | entry_bits(e1) << l0 | entry_bits(e2) << l01, l01 + entry_len(e2));
            }
        }
        // The last one to three literals in one put (42 bits at most).
        if (p < stop) {
            uint64_t bits = 0;
            int count = 0;
            for (; p < stop; ++p) {
                bits |= entry_bits(lit_entry[*p]) << count;
                count += entry_len(lit_entry[*p]);
            }
            f.put(bits, count);
        }
        if (seg.run) {
            // The length's code and extra bits, then distance code 0 (distance
            // 1) as one 0 bit: 15 + 5 + 1 bits at most.
            const int len = seg.run;
            const int s = kLengths.symbol[len];
            f.put(lit_code[s] | static_cast<uint64_t>(kLengths.extra[len]) << lit_len[s],
                  lit_len[s] + kLengths.extra_bits[len] + 1);
            p += len;
        }
    }
    f.put(lit_code[kEndOfBlock], lit_len[kEndOfBlock]);
    w.leave(f);
}

}  // namespace

void run_deflate(const uint8_t* data, size_t size, bool last, std::string* out) {
    BitWriter w(out);
    std::vector<Segment> segments;
    for (size_t begin = 0; begin < size;) {
        const size_t end = std::min(size, begin + kBlockBytes);
        segments.clear();
        size_t i = begin, literals_from = begin;
        if (i == 0) ++i;  // nothing before the piece to repeat
        // A run starts where four bytes repeat the byte before them. In a
        // scan's noise that is rare, so the positions are tested 64 at a time
        // (a bit for each byte that equals the one before it) and bytes where
        // no run can start are passed over without looking at each one.
        while (i < end) {
            if (end - i >= 64 + 16) {
                const size_t base = i;
                const unsigned __int128 equal = repeats_mask(data + i) |
                                                static_cast<unsigned __int128>(repeats_mask16(data + i + 64)) << 64;
                uint64_t four = static_cast<uint64_t>(equal & equal >> 1 & equal >> 2 & equal >> 3);
                size_t next = base + 64;
                while (four) {
                    const size_t start = base + static_cast<size_t>(__builtin_ctzll(four));
                    const size_t run = kMinRun + run_length(data + start + kMinRun, data[start - 1],
                                                            std::min<size_t>(kMaxRun, end - start) - kMinRun);
                    segments.push_back({static_cast<uint32_t>(start - literals_from), static_cast<uint32_t>(run)});
                    literals_from = start + run;
                    if (literals_from - base >= 64) {
                        next = literals_from;
                        break;
                    }
                    four &= ~uint64_t{0} << (literals_from - base);  // runs start after this one
                }
                i = next;
                continue;
            }
            // The block's last bytes, one at a time.
            for (; i + kMinRun <= end; ++i) {
                uint32_t next4;
                std::memcpy(&next4, data + i, 4);
                if (next4 == 0x01010101u * data[i - 1]) break;
            }
            if (i + kMinRun > end) break;
            const size_t run = kMinRun + run_length(data + i + kMinRun, data[i - 1],
                                                    std::min<size_t>(kMaxRun, end - i) - kMinRun);
            segments.push_back({static_cast<uint32_t>(i - literals_from), static_cast<uint32_t>(run)});
            i = literals_from = i + run;
        }
        segments.push_back({static_cast<uint32_t>(end - literals_from), 0});

        // The symbols' counts: four tables for the literals, so that a value
        // repeated close by does not wait for its own count to be stored.
        uint32_t counts[4][256] = {};
        uint32_t freq[kLitLenSymbols] = {0};
        const uint8_t* p = data + begin;
        for (const Segment& seg : segments) {
            const uint8_t* const stop = p + seg.literals;
            for (; stop - p >= 4; p += 4) {
                ++counts[0][p[0]];
                ++counts[1][p[1]];
                ++counts[2][p[2]];
                ++counts[3][p[3]];
            }
            for (; p < stop; ++p) ++counts[0][*p];
            if (seg.run) {
                ++freq[kLengths.symbol[seg.run]];
                p += seg.run;
            }
        }
        for (int v = 0; v < 256; ++v) freq[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
        put_block(w, segments, freq, data + begin, end - begin, last && end == size);
        begin = end;
    }
    if (size == 0 && last) {
        put_stored(w, data, 0, true);
    } else if (!last) {
        // The sync flush's empty stored block: the next piece starts on a byte.
        put_stored(w, data, 0, false);
    }
    w.align();
    w.finish();
}

}  // namespace pw::print
