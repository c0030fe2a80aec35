#include "print/run_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <emmintrin.h>
#include <vector>

namespace pw::print {
namespace {

// Input bytes per block: small enough that the tables follow the image's
// changes (text band, photograph, margin), large enough that a header of about
// 80 bytes is lost in the data.
constexpr size_t kBlockBytes = 64 * 1024;
// A piece this large (a band of a page) goes out as one block whose literals
// are coded two at a time from a table of every pair of bytes: 65,536 entries
// to fill, which pays for itself over this many bytes but not over a small
// picture's. Its codes are at most 13 bits, so that a pair's two codes and
// their length fit one 32-bit entry, and its counts of literals come from
// every fourth literal byte: a scan's statistics do not change within a band.
constexpr size_t kPairBlockBytes = 256 * 1024;
constexpr int kPairCodeLimit = 13;
constexpr size_t kPairMinLiterals = 64 * 1024;
constexpr int kLiteralSampling = 4;
// The sampled counts are weighted by this much more than the floor of 1 that
// every literal gets, so that literals the sample missed take the longest
// codes and leave the short ones to the literals seen.
constexpr uint32_t kSampleWeight = 64;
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

// Sorts `m` keys of a count (under 2^16, the largest `most`) above a symbol
// (16 bits), which come in the order of their symbols, by count and then
// symbol: a stable radix sort on the count's low byte, then its high byte if
// any count has one, with only as many buckets as the counts reach. A small
// picture's code has a hundred-odd symbols of small counts, and comparison
// sorting them mispredicted a branch every other comparison: on a page of
// thousands of pictures that was a fifth of their compression.
void sort_small_counts(uint64_t* keys, int m, uint32_t most) {
    uint64_t spare[288];
    uint64_t* from = keys;
    uint64_t* to = spare;
    for (int shift = 16; shift < 32 && (most >> (shift - 16)) != 0; shift += 8) {
        const uint32_t top = most >> (shift - 16);
        const int digits = top >= 255 ? 256 : static_cast<int>(top) + 1;
        int start[257];
        std::fill(start, start + digits + 1, 0);
        for (int i = 0; i < m; ++i) ++start[((from[i] >> shift) & 0xff) + 1];
        for (int d = 0; d < digits; ++d) start[d + 1] += start[d];
        for (int i = 0; i < m; ++i) to[start[(from[i] >> shift) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::memcpy(keys, from, static_cast<size_t>(m) * sizeof *keys);
}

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
    uint64_t floor = 0;  // the smallest count, once raised
    for (;;) {
        // By count, then by symbol: one key each, sorted as plain integers.
        uint64_t most = 0;
        for (int i = 0; i < m; ++i) {
            order[i] = (uint64_t)f[used[i]] << 16 | (uint64_t)used[i];
            most = std::max<uint64_t>(most, f[used[i]]);
        }
        if (most < 65536)
            sort_small_counts(order, m, static_cast<uint32_t>(most));
        else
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
        // Too deep: raise the rarest counts and build again. Only the rare
        // symbols' codes get shorter; halving every count instead flattened
        // the common ones' codes too, 1 % of a page's size with 13-bit codes.
        if (floor == 0) {
            uint64_t total = 0;
            for (int i = 0; i < m; ++i) total += f[used[i]];
            floor = std::max<uint64_t>(1, total >> limit);
        } else {
            floor *= 2;
        }
        for (int i = 0; i < m; ++i) f[used[i]] = static_cast<uint32_t>(std::max<uint64_t>(f[used[i]], floor));
    }
}

// Each byte's bits in the opposite order.
struct ReversedBytes {
    uint8_t byte[256];
    ReversedBytes() {
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
            byte[v] = static_cast<uint8_t>(r);
        }
    }
};
const ReversedBytes kReversed;

// Canonical codes for `lengths`, bit-reversed for deflate's LSB-first order.
// A page of 10,000 small pictures makes two codes a picture: the reversal is
// two table lookups, not a loop over each code's bits.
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
        const unsigned code = static_cast<unsigned>(next[len]++);
        const unsigned reversed = static_cast<unsigned>(kReversed.byte[code & 0xff]) << 8 | kReversed.byte[code >> 8];
        codes[s] = static_cast<uint16_t>(reversed >> (16 - len));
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
        uint8_t* end;
        uint64_t buffer;
        int filled;
        // Whether `bytes` more can be written (and the eight a put stores).
        bool room(size_t bytes) const { return static_cast<size_t>(end - out) >= bytes + 8; }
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
    Fast enter() {
        uint8_t* base = reinterpret_cast<uint8_t*>(out_->data());
        return Fast{base + pos_, base + out_->size(), buffer_, filled_};
    }
    // Bytes written so far.
    size_t size() const { return pos_; }
    void leave(const Fast& f) {
        pos_ = static_cast<size_t>(f.out - reinterpret_cast<uint8_t*>(out_->data()));
        buffer_ = f.buffer;
        filled_ = f.filled;
    }
    // Room for `bytes` more in `f`, growing the output (by a quarter of what
    // is written, at least) when there is not: for coding whose size is only
    // estimated.
    void make_room(Fast& f, size_t bytes) {
        if (f.room(bytes)) return;
        leave(f);
        reserve(bytes + (pos_ >> 2));
        f = enter();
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

// A block's segments, in order.
struct Segments {
    const Segment* first;
    size_t count;
    const Segment* begin() const { return first; }
    const Segment* end() const { return first + count; }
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

// The smallest and largest of `size` bytes read as signed: with the sign bit
// flipped they compare as unsigned bytes, sixteen at a time. (Left to the
// compiler, this loop stayed a byte at a time at the optimisation level we
// build with: a sixth of a colour page's compression.)
void signed_range(const uint8_t* p, size_t size, int* lowest, int* highest) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i vlo = _mm_set1_epi8(static_cast<char>(0xFF)), vhi = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), flip);
        vlo = _mm_min_epu8(vlo, v);
        vhi = _mm_max_epu8(vhi, v);
    }
    alignas(16) uint8_t l[16], h[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), vlo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), vhi);
    uint8_t lo = 255, hi = 0;
    for (int k = 0; k < 16; ++k) {
        lo = l[k] < lo ? l[k] : lo;
        hi = h[k] > hi ? h[k] : hi;
    }
    for (; i < size; ++i) {
        const uint8_t v = static_cast<uint8_t>(p[i] ^ 0x80);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    *lowest = lo - 128;
    *highest = hi - 128;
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

// Bits gathered into words of at most 56, to be put a word at a time.
struct BitString {
    uint64_t word[96];
    uint8_t count[96];
    int n = 0;
    uint64_t total = 0;
    void add(uint64_t bits, int c) {
        if (n == 0 || count[n - 1] + c > 56) word[n] = 0, count[n++] = 0;
        word[n - 1] |= bits << count[n - 1];
        count[n - 1] = static_cast<uint8_t>(count[n - 1] + c);
        total += static_cast<uint64_t>(c);
    }
};

// A block's Huffman code: the lengths and codes of the literal/length
// symbols, a literal's code and length as one entry, and the block header
// that describes the code (everything after the first three bits).
struct BlockCode {
    uint8_t lit_len[kLitLenSymbols];
    uint16_t lit_code[kLitLenSymbols];
    uint32_t lit_entry[256];
    BitString header;
};

// Every run is at distance 1: distance code 0. Two codes of one bit keep the
// distance code complete.
constexpr uint8_t kDistLen[2] = {1, 1};

void make_code(const uint32_t* freq, int limit, BlockCode* code) {
    uint8_t* const lit_len = code->lit_len;
    code_lengths(freq, kLitLenSymbols, limit, lit_len);

    int hlit = kLitLenSymbols;
    while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
    // On the stack: small pictures come by the thousand, a block each.
    uint8_t all[kLitLenSymbols + 2];
    std::memcpy(all, lit_len, static_cast<size_t>(hlit));
    all[hlit] = kDistLen[0];
    all[hlit + 1] = kDistLen[1];
    const size_t all_count = static_cast<size_t>(hlit) + 2;

    // The code lengths themselves, run-length coded (symbols 16, 17, 18).
    struct ClSymbol {
        uint8_t symbol, extra_bits, extra;
    };
    ClSymbol cl[kLitLenSymbols + 2];  // at most one a length
    size_t cl_count = 0;
    for (size_t i = 0; i < all_count;) {
        const uint8_t v = all[i];
        size_t run = 1;
        while (i + run < all_count && all[i + run] == v) ++run;
        size_t left = run;
        if (v == 0) {
            while (left >= 11) {
                const size_t n = std::min<size_t>(left, 138);
                cl[cl_count++] = {18, 7, static_cast<uint8_t>(n - 11)};
                left -= n;
            }
            if (left >= 3) {
                cl[cl_count++] = {17, 3, static_cast<uint8_t>(left - 3)};
                left = 0;
            }
            for (; left > 0; --left) cl[cl_count++] = {0, 0, 0};
        } else {
            cl[cl_count++] = {v, 0, 0};
            --left;
            while (left >= 3) {
                const size_t n = std::min<size_t>(left, 6);
                cl[cl_count++] = {16, 2, static_cast<uint8_t>(n - 3)};
                left -= n;
            }
            for (; left > 0; --left) cl[cl_count++] = {v, 0, 0};
        }
        i += run;
    }
    uint32_t cl_freq[19] = {0};
    for (size_t i = 0; i < cl_count; ++i) ++cl_freq[cl[i].symbol];
    uint8_t cl_len[19];
    code_lengths(cl_freq, 19, 7, cl_len);
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int hclen = 19;
    while (hclen > 4 && cl_len[kOrder[hclen - 1]] == 0) --hclen;

    uint16_t cl_code[19];
    canonical_codes(lit_len, kLitLenSymbols, code->lit_code);
    canonical_codes(cl_len, 19, cl_code);
    BitString& h = code->header;
    h.n = 0;
    h.total = 0;
    h.add(static_cast<uint32_t>(hlit - 257), 5);
    h.add(1, 5);  // two distance codes
    h.add(static_cast<uint32_t>(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i) h.add(cl_len[kOrder[i]], 3);
    for (size_t i = 0; i < cl_count; ++i)
        h.add(cl_code[cl[i].symbol] | static_cast<uint64_t>(cl[i].extra) << cl_len[cl[i].symbol],
              cl_len[cl[i].symbol] + cl[i].extra_bits);

    for (int s = 0; s < 256; ++s) code->lit_entry[s] = code->lit_code[s] | static_cast<uint32_t>(lit_len[s]) << 16;
}

// The bits each run symbol's code is followed by: its length's extra bits
// and the distance code. A table, so that the sums over a block's symbols
// below have no branch and vectorise: a page of 10,000 small pictures makes
// such a sum for each.
struct RunTailBits {
    uint8_t bits[kLitLenSymbols - kEndOfBlock];  // from the block's end (none)
    RunTailBits() {
        for (int s = kEndOfBlock; s < kLitLenSymbols; ++s)
            bits[s - kEndOfBlock] =
                static_cast<uint8_t>(s > kEndOfBlock ? kDistLen[0] + (s < 285 && s >= 265 ? (s - 261) / 4 : 0) : 0);
    }
};
const RunTailBits kRunTail;

// The bits the runs' length extra bits and distance codes take, whatever the
// code: the run symbols' counts times their tails.
uint64_t run_tail_bits(const uint32_t* freq) {
    uint64_t bits = 0;
    for (int s = kEndOfBlock; s < kLitLenSymbols; ++s)
        bits += static_cast<uint64_t>(freq[s]) * kRunTail.bits[s - kEndOfBlock];
    return bits;
}

// The bits a small block's symbols take under the code lengths `len`, run
// tails left out; every count must be under 2^15. Eight symbols at a time, as
// 16-bit counts and lengths multiplied into 32-bit sums: a page of thousands
// of small pictures prices one block a picture.
uint32_t small_block_bits(const uint32_t* freq, const uint8_t* len) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    int s = 0;
    for (; s + 8 <= kLitLenSymbols; s += 8) {
        const __m128i f = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + s)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + s + 4)));
        const __m128i l = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(len + s)), zero);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(f, l));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
    uint32_t total = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    for (; s < kLitLenSymbols; ++s) total += freq[s] * len[s];
    return total;
}

// Bits of the symbols `freq` counts under `code`, each count being `weight`
// symbols' worth.
uint64_t symbol_bits(const uint32_t* freq, const BlockCode& code, uint64_t weight) {
    uint64_t bits = run_tail_bits(freq);
    for (int s = 0; s < kLitLenSymbols; ++s) bits += static_cast<uint64_t>(freq[s]) * code.lit_len[s];
    return bits / weight;
}

// A run's length code and extra bits, then distance code 0 (distance 1) as
// one 0 bit: 15 + 5 + 1 bits at most.
inline void put_run(BitWriter::Fast& f, const BlockCode& code, int len) {
    const int s = kLengths.symbol[len];
    f.put(code.lit_code[s] | static_cast<uint64_t>(kLengths.extra[len]) << code.lit_len[s],
          code.lit_len[s] + kLengths.extra_bits[len] + 1);
}

inline uint64_t entry_bits(uint32_t e) { return static_cast<uint64_t>(e & 0xffff); }
inline int entry_len(uint32_t e) { return static_cast<int>(e >> 16); }

// The `n` literals at `p`, at most three (42 bits), in one put, one code at a
// time: the last bytes of a piece, or a pair-coded stretch's odd end.
inline void put_few_literals(BitWriter::Fast& f, const uint32_t* lit_entry, const uint8_t* p, size_t n) {
    uint64_t bits = 0;
    int count = 0;
    for (size_t k = 0; k < n; ++k) {
        bits |= entry_bits(lit_entry[p[k]]) << count;
        count += entry_len(lit_entry[p[k]]);
    }
    f.put(bits, count);
}

// One segment at `p`: its `literals` four to a put (no code is longer than
// 14 bits, so four fit in the 57 free bits), then its run; returns where the
// next segment starts. The bytes up to `readable` may be read.
__attribute__((always_inline)) inline const uint8_t* put_segment(BitWriter::Fast& f, const BlockCode& code,
                                                                 uint32_t literals, uint32_t run,
                                                                 const uint8_t* readable, const uint8_t* p) {
    const uint32_t* const lit_entry = code.lit_entry;
    uint32_t n = literals;
    for (; n >= 4; n -= 4, p += 4) {
        const uint32_t e0 = lit_entry[p[0]], e1 = lit_entry[p[1]], e2 = lit_entry[p[2]], e3 = lit_entry[p[3]];
        const int l0 = entry_len(e0), l01 = l0 + entry_len(e1), l012 = l01 + entry_len(e2);
        f.put(entry_bits(e0) | entry_bits(e1) << l0 | entry_bits(e2) << l01 | entry_bits(e3) << l012,
              l012 + entry_len(e3));
    }
    // The none to three left in one put, with no branch on how many: a
    // decoded JPEG's rows are a few literals and a short run by turns, and a
    // loop over them mispredicted about once a segment.
    if (readable - p >= 3) {
        const uint32_t k0 = 0u - (n > 0), k1 = 0u - (n > 1), k2 = 0u - (n > 2);
        const uint32_t e0 = lit_entry[p[0]] & k0, e1 = lit_entry[p[1]] & k1, e2 = lit_entry[p[2]] & k2;
        const int l0 = entry_len(e0), l01 = l0 + entry_len(e1);
        f.put(entry_bits(e0) | entry_bits(e1) << l0 | entry_bits(e2) << l01, l01 + entry_len(e2));
    } else {
        put_few_literals(f, lit_entry, p, n);
    }
    p += n;
    if (run) {
        put_run(f, code, static_cast<int>(run));
        p += run;
    }
    return p;
}

// The symbols of a block coded one literal at a time, into room the caller
// reserved. Four literals go out in one put (no code is longer than 14 bits,
// so four fit in the 57 free bits): each put waits for the one before (the
// bit count and the buffer), while the codes of the next ones are looked up
// and joined meanwhile. The bytes up to `readable` may be read.
void put_literal_segments(BitWriter::Fast& f, const BlockCode& code, Segments segments, const uint8_t* data,
                          const uint8_t* readable) {
    const uint8_t* p = data;
    for (const Segment& seg : segments) p = put_segment(f, code, seg.literals, seg.run, readable, p);
}

// The symbols of a block coded two literals at a time from `pair`, making room
// as the output grows: the room was estimated from sampled counts.
void put_pair_segments(BitWriter& w, BitWriter::Fast& f, const BlockCode& code, Segments segments,
                       const uint8_t* data, const uint32_t* pair) {
    constexpr int kPairShift = 2 * kPairCodeLimit;
    constexpr uint32_t kPairBits = (1u << kPairShift) - 1;
    // Room for this many literals' codes is made before they are coded.
    constexpr size_t kStretch = 256;
    constexpr size_t kStretchRoom = kStretch * 15 / 8 + 64;
    const uint8_t* p = data;
    for (const Segment& seg : segments) {
        const uint8_t* const stop = p + seg.literals;
        while (stop - p >= 4) {
            w.make_room(f, kStretchRoom);
            const uint8_t* const part = stop - p > static_cast<ptrdiff_t>(kStretch) ? p + kStretch : stop;
            for (; part - p >= 4; p += 4) {
                uint32_t four;
                std::memcpy(&four, p, 4);
                const uint32_t e0 = pair[four & 0xffff], e1 = pair[four >> 16];
                const int l0 = static_cast<int>(e0 >> kPairShift);
                f.put(static_cast<uint64_t>(e0 & kPairBits) | static_cast<uint64_t>(e1 & kPairBits) << l0,
                      l0 + static_cast<int>(e1 >> kPairShift));
            }
        }
        w.make_room(f, 64);
        // The last one to three literals in one put (39 bits at most).
        if (p < stop) {
            put_few_literals(f, code.lit_entry, p, static_cast<size_t>(stop - p));
            p = stop;
        }
        if (seg.run) {
            put_run(f, code, static_cast<int>(seg.run));
            p += seg.run;
        }
    }
    w.make_room(f, 64);
}

// The block's header and its symbols under `code`: from the pair table when
// there is one (room made as the output grows), otherwise one literal at a
// time into room the caller reserved. The bytes up to `readable` may be read.
void put_coded(BitWriter& w, const BlockCode& code, Segments segments, const uint8_t* data,
               const uint8_t* readable, bool final, const uint32_t* pair) {
    if (pair) w.reserve(64 + code.header.n * 8);
    BitWriter::Fast f = w.enter();
    f.put(final ? 5 : 4, 3);  // the last block or not; dynamic Huffman codes
    for (int i = 0; i < code.header.n; ++i) f.put(code.header.word[i], code.header.count[i]);
    if (pair)
        put_pair_segments(w, f, code, segments, data, pair);
    else
        put_literal_segments(f, code, segments, data, readable);
    f.put(code.lit_code[kEndOfBlock], code.lit_len[kEndOfBlock]);
    w.leave(f);
}

// The stored form's size in bits, header included.
uint64_t stored_bits(size_t size) { return 8 * (static_cast<uint64_t>(size) + 5 * (size / 65535 + 1)) + 3; }

// Blocks under this size (the pictures of a page cut into thousands of
// regions) have every count under 2^15, as small_block_bits needs.
constexpr size_t kSmallBlockBytes = 16 * 1024;

// One block: the `size` bytes at `data` as `segments` (literals, then a run),
// whose symbols `freq` counts (each count `kSampleWeight` symbols' worth when
// `pairs`).
void put_block(BitWriter& w, Segments segments, uint32_t* freq, const uint8_t* data, size_t size,
               const uint8_t* readable, bool final, bool pairs) {
    freq[kEndOfBlock] = 1;
    // Each block makes its own code from its own counts, and nothing is kept
    // from one block to the next: pictures are compressed on whichever thread
    // is free, and the same document must give the same bytes every time.
    BlockCode code;
    make_code(freq, pairs ? kPairCodeLimit : 14, &code);
    // Cost in bits, to fall back to stored blocks when coding would not pay.
    uint64_t bits = 3 + code.header.total;
    if (size < kSmallBlockBytes)
        bits += small_block_bits(freq, code.lit_len) + run_tail_bits(freq);
    else
        bits += symbol_bits(freq, code, pairs ? kSampleWeight : 1);
    if (bits >= stored_bits(size)) {
        put_stored(w, data, size, final);
        return;
    }
    // Two literals a to b (byte a first) as one entry: a's code, then b's,
    // and their length in the top bits.
    uint32_t* pair = nullptr;
    if (pairs) {
        thread_local std::unique_ptr<uint32_t[]> table;
        if (!table) table.reset(new uint32_t[65536]);
        pair = table.get();
        constexpr int kPairShift = 2 * kPairCodeLimit;
        for (int b = 0; b < 256; ++b) {
            const uint32_t high = static_cast<uint32_t>(code.lit_code[b]), high_len = code.lit_len[b];
            uint32_t* row = pair + 256 * b;
            for (int a = 0; a < 256; ++a)
                row[a] = code.lit_code[a] | high << code.lit_len[a] | (code.lit_len[a] + high_len) << kPairShift;
        }
    }
    // Exact counts give the block's exact size. Sampled ones (`pairs`) are
    // estimates: room is then made as the output grows, never from the
    // estimate alone.
    w.reserve(bits / 8 + (pairs ? 1024 : 16));
    put_coded(w, code, segments, data, readable, final, pair);
}

// Calls emit(literals, run) for the segments of the bytes from `from` to `end`
// at `data`, in order: `literals` bytes, then a run of `run` copies of the byte
// before it (0 for the last segment, which ends at `end`). Byte `from` - 1 is
// the byte before the first when `from` > 0. Stops after a segment for which
// emit returns false; scanning again from where that segment's run ends gives
// the same segments as going on would.
template <class Emit>
__attribute__((always_inline)) inline void scan_segments(const uint8_t* data, size_t from, size_t end, Emit&& emit) {
    size_t i = from > 0 ? from : 1, literals_from = from;  // the first byte has nothing before it to repeat
    if (from >= end) return;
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
                const unsigned at = static_cast<unsigned>(__builtin_ctzll(four));
                const size_t start = base + at;
                // The run's length inside the mask is its count of set bits
                // from `at` on; only a run reaching the mask's end is measured
                // on in memory (a decoded JPEG's runs are mostly under 16).
                const unsigned __int128 from_at = ~(equal >> at);
                const uint64_t low = static_cast<uint64_t>(from_at);
                size_t run = low ? static_cast<size_t>(__builtin_ctzll(low))
                                 : 64 + static_cast<size_t>(__builtin_ctzll(static_cast<uint64_t>(from_at >> 64)));
                if (run >= 80 - at) {
                    const size_t most = std::min<size_t>(kMaxRun, end - start);
                    run = run >= most ? most : run + run_length(data + start + run, data[start - 1], most - run);
                }
                const uint32_t literals = static_cast<uint32_t>(start - literals_from);
                literals_from = start + run;
                if (!emit(literals, static_cast<uint32_t>(run))) return;
                if (literals_from - base >= 64) {
                    next = literals_from;
                    break;
                }
                four &= ~uint64_t{0} << (literals_from - base);  // runs start after this one
            }
            i = next;
            continue;
        }
        // The piece's last bytes, one at a time.
        for (; i + kMinRun <= end; ++i) {
            uint32_t next4;
            std::memcpy(&next4, data + i, 4);
            if (next4 == 0x01010101u * data[i - 1]) break;
        }
        if (i + kMinRun > end) break;
        const size_t run = kMinRun + run_length(data + i + kMinRun, data[i - 1],
                                                std::min<size_t>(kMaxRun, end - i) - kMinRun);
        const uint32_t literals = static_cast<uint32_t>(i - literals_from);
        i = literals_from = i + run;
        if (!emit(literals, static_cast<uint32_t>(run))) return;
    }
    emit(static_cast<uint32_t>(end - literals_from), 0u);
}

// The `end` bytes at `data` as segments: literals, then a run.
void find_segments(const uint8_t* data, size_t end, std::vector<Segment>* out) {
    std::vector<Segment>& segments = *out;
    segments.clear();
    scan_segments(data, 0, end, [&](uint32_t literals, uint32_t run) {
        segments.push_back({literals, run});
        return true;
    });
}

// Bytes of a run-rich block sampled for its code: sixteen stretches this
// long, spread over the block. On a decoded JPEG page the codes came out 0.75 %
// longer than from exact counts (four stretches of 2 kB: 2.4 %).
constexpr size_t kSampleStretch = 1024;
constexpr int kSampleStretches = 16;

// A large piece that is mostly runs between short stretches of literals (a
// decoded JPEG's rows: 1.2 million segments in a 26 MB page, 22 bytes each),
// in blocks of about kBlockBytes whose codes come from samples of them. Found
// and coded in one pass: no list of segments, no second pass to count them.
// Every literal value within the block's smallest and largest (as signed
// differences) and every run length gets a code, seen in the sample or not.
void put_sampled_blocks(BitWriter& w, const uint8_t* data, size_t size) {
    const uint8_t* const readable = data + size;
    size_t pos = 0;
    while (pos < size) {
        const size_t region_end = std::min(size, pos + kBlockBytes);
        const size_t region = region_end - pos;
        uint32_t literal_count[256] = {};
        uint32_t freq[kLitLenSymbols] = {};
        size_t sampled = 0;
        // A block no larger than the samples is taken whole.
        const bool whole = region <= kSampleStretch * kSampleStretches;
        const size_t step = region / kSampleStretches;
        for (int k = 0; k < (whole ? 1 : kSampleStretches); ++k) {
            const size_t from = whole ? pos : pos + step * static_cast<size_t>(k);
            const size_t to = whole ? region_end : from + kSampleStretch;
            sampled += to - from;
            const uint8_t* p = data + from;
            scan_segments(data, from, to, [&](uint32_t literals, uint32_t run) {
                for (const uint8_t* stop = p + literals; p < stop; ++p) ++literal_count[*p];
                if (run) ++freq[kLengths.symbol[run]];
                p += run;
                return true;
            });
        }
        int lowest = -128, highest = 127;
        signed_range(data + pos, region, &lowest, &highest);
        for (int v = 0; v < 256; ++v) {
            const int as_signed = static_cast<int8_t>(v);
            freq[v] = literal_count[v] * kSampleWeight + (as_signed >= lowest && as_signed <= highest ? 1 : 0);
        }
        for (int s = kEndOfBlock + 1; s < kLitLenSymbols; ++s) freq[s] = freq[s] * kSampleWeight + 1;
        freq[kEndOfBlock] = 1;
        BlockCode code;
        make_code(freq, 14, &code);
        // The sample's bits, scaled to the block, against the stored form.
        const uint64_t estimate = 3 + code.header.total + symbol_bits(freq, code, kSampleWeight) * region / sampled;
        if (estimate >= stored_bits(region)) {
            put_stored(w, data + pos, region, false);
            pos = region_end;
            continue;
        }
        w.reserve(estimate / 8 + 1024);
        BitWriter::Fast f = w.enter();
        f.put(4, 3);  // not the last block; dynamic Huffman codes
        for (int i = 0; i < code.header.n; ++i) f.put(code.header.word[i], code.header.count[i]);
        const uint8_t* p = data + pos;
        // Up to region_end, then the run that crosses it if any: literals
        // that cross it are left to the next block.
        scan_segments(data, pos, size, [&](uint32_t literals, uint32_t run) __attribute__((always_inline)) {
            const size_t at = static_cast<size_t>(p - data);
            bool more = true;
            if (at + literals >= region_end) {
                literals = static_cast<uint32_t>(region_end - at);
                run = 0;
                more = false;
            }
            // 14-bit codes at most, and a run's 21 bits.
            w.make_room(f, literals * 14 / 8 + 16);
            p = put_segment(f, code, literals, run, readable, p);
            return more && static_cast<size_t>(p - data) < region_end;
        });
        w.make_room(f, 16);
        f.put(code.lit_code[kEndOfBlock], code.lit_len[kEndOfBlock]);
        w.leave(f);
        pos = static_cast<size_t>(p - data);
    }
}

// Whether the large piece at `data` is runs between short stretches of
// literals, from eight stretches of it: then it goes in sampled blocks. A fax
// page's rows (almost all runs) stay with exact counts: their few literals and
// run lengths coded from samples, with every value given a code, came out a
// fifth larger.
bool runs_and_literals(const uint8_t* data, size_t size) {
    constexpr int kStretches = 8;
    constexpr size_t kStretch = 2 * 1024;
    size_t literals = 0, sampled = 0;
    for (int k = 0; k < kStretches; ++k) {
        const size_t from = size / kStretches * static_cast<size_t>(k), to = std::min(size, from + kStretch);
        sampled += to - from;
        scan_segments(data, from, to, [&](uint32_t n, uint32_t) {
            literals += n;
            return true;
        });
    }
    return literals * 2 < sampled && literals * 8 >= sampled;
}

}  // namespace

void run_deflate(const uint8_t* data, size_t size, bool last, std::string* out) {
    BitWriter w(out);
    if (size >= kPairBlockBytes && runs_and_literals(data, size)) {
        put_sampled_blocks(w, data, size);
        // The last block, or the sync flush: an empty stored block.
        put_stored(w, data, 0, last);
        w.align();
        w.finish();
        return;
    }
    std::vector<Segment> segments;
    // A band-sized piece that is mostly literals (a scan's noise) is one block
    // coded with the pair table, which pays for itself over that many
    // literals. Other pieces go in blocks of about 64 kB (cut between
    // segments), each with a code made from exact counts: a fax page's rows
    // (mostly runs) or a decoded JPEG's (short runs and literals by turns) come
    // out smaller that way.
    if (size > 0) find_segments(data, size, &segments);
    size_t literal_bytes = 0;
    for (const Segment& seg : segments) literal_bytes += seg.literals;
    const bool pairs = size >= kPairBlockBytes && literal_bytes >= kPairMinLiterals && literal_bytes * 2 >= size;
    for (size_t first = 0, begin = 0; first < segments.size();) {
        size_t after = first, bytes = 0;
        while (after < segments.size() && (pairs || bytes < kBlockBytes)) {
            bytes += segments[after].literals + segments[after].run;
            ++after;
        }
        const Segments block{segments.data() + first, after - first};
        const size_t end = begin + bytes;
        // The symbols' counts: four tables for the literals, so that a value
        // repeated close by does not wait for its own count to be stored. A
        // pair-coded block counts every fourth literal, and gives every value
        // within its range a count: each needs a code, seen in the sample or
        // not.
        uint32_t freq[kLitLenSymbols] = {0};
        {
            uint32_t counts[4][256] = {};
            uint32_t exact[256] = {};  // literals counted one by one in a large block
            const uint8_t* p = data + begin;
            for (const Segment& seg : block) {
                const uint8_t* const stop = p + seg.literals;
                if (pairs) {
                    for (; stop - p >= 16; p += 16) {
                        ++counts[0][p[0]];
                        ++counts[1][p[5]];
                        ++counts[2][p[10]];
                        ++counts[3][p[15]];
                    }
                    // The stretches between runs are often shorter: every byte.
                    for (; p < stop; ++p) ++exact[*p];
                } else {
                    for (; stop - p >= 4; p += 4) {
                        ++counts[0][p[0]];
                        ++counts[1][p[1]];
                        ++counts[2][p[2]];
                        ++counts[3][p[3]];
                    }
                    // The none to three left, without a branch on how many
                    // (as they are coded).
                    const ptrdiff_t left = stop - p;
                    if (data + size - p >= 3) {
                        counts[0][p[0]] += left > 0;
                        counts[1][p[1]] += left > 1;
                        counts[2][p[2]] += left > 2;
                        p = stop;
                    } else {
                        for (; p < stop; ++p) ++counts[0][*p];
                    }
                }
                if (seg.run) {
                    freq[kLengths.symbol[seg.run]] += pairs ? kSampleWeight : 1;
                    p += seg.run;
                }
            }
            // Values outside the block's smallest and largest byte (as differences,
            // signed) cannot occur: they get no code, and the codes of the others
            // stay shorter (a floor for all 256 cost a colour page 1.2 %).
            int lowest = -128, highest = 127;
            if (pairs) signed_range(data + begin, end - begin, &lowest, &highest);
            for (int v = 0; v < 256; ++v) {
                freq[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
                const int as_signed = static_cast<int8_t>(v);
                if (pairs)
                    freq[v] = (freq[v] * kLiteralSampling + exact[v]) * kSampleWeight +
                              (as_signed >= lowest && as_signed <= highest ? 1 : 0);
            }
        }
        put_block(w, block, freq, data + begin, bytes, data + size, last && after == segments.size(), pairs);
        begin = end;
        first = after;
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
