#include "store/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lucentra {

// Source rows an output row of a black and white page may draw on and still be
// looked up: 2^4 patterns (a fax shrunk up to three times).
constexpr int kMostBilevelTaps = 4;

namespace {

#if defined(__SSE2__)
// The samples of a black and white page's output row from its `taps` source
// rows, 16 at a time; returns how many were made (the rest are fewer than 16).
// Each sample is the OR over the patterns of (the pattern's value where the
// sample's rows match it, else 0): every row's byte is all ones or all zeros,
// so matching is ANDing the rows and their complements.
template <int taps>
size_t bilevel_lookup(const uint8_t* const* row, const uint8_t* value, uint8_t* out, size_t samples) {
    constexpr int kPatterns = 1 << taps;
    __m128i v[kPatterns];
    for (int p = 0; p < kPatterns; ++p) v[p] = _mm_set1_epi8((char)value[p]);
    size_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        __m128i r[taps];
#pragma GCC unroll 4
        for (int k = 0; k < taps; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[k] + i));
        __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 16
        for (int p = 0; p < kPatterns; ++p) {
            __m128i match = v[p];
#pragma GCC unroll 4
            for (int k = 0; k < taps; ++k)
                match = ((p >> k) & 1) ? _mm_and_si128(match, r[k]) : _mm_andnot_si128(r[k], match);
            acc = _mm_or_si128(acc, match);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), acc);
    }
    return i;
}
#endif

}  // namespace

Resampler::Resampler(std::unique_ptr<RowReader> source, const PageInfo& page, int channels,
                     const SourceWindow& window, int out_width, int out_height)
    : source_(std::move(source)),
      source_width_(page.width),
      source_height_(page.height),
      source_channels_(page.channels),
      channels_(channels == 3 && page.channels == 3 ? 3 : 1),
      out_width_(out_width),
      out_height_(out_height),
      kx_(window.x0, window.x1, page.width, out_width),
      ky_(window.y0, window.y1, page.height, out_height) {
    // Room after each row: horizontal_gray reads a whole 32-bit word at an
    // output pixel's first source pixel. Rows read where they are need no row
    // of their own; a page of many small regions would make and free one per
    // region.
    if (!source_->holds_rows()) {
        raw_.reset(new uint8_t[page.row_bytes() + RowReader::kRowSlack]);
        memset(raw_.get() + page.row_bytes(), 0, RowReader::kRowSlack);
    }
    if (source_channels_ != channels_) work_.resize((size_t)source_width_ + RowReader::kRowSlack);
    // A fax page (204 x 196 dpi) is made square by enlarging its columns 1.04
    // times: every output sample is one of four values, fixed for the row, of
    // two black or white samples. Looking them up instead of summing floats
    // took a fax page's squaring from about 2.2 ms to 0.4 ms.
    if (page.bilevel && channels_ == 1 && source_channels_ == 1 && kx_.identity() && !ky_.identity() &&
        ky_.widest() <= kMostBilevelTaps)
        byte_ring_.assign(ky_.widest(), std::vector<uint8_t>(((size_t)out_width_ + 15) & ~(size_t)15));
    else if (!(kx_.identity() && ky_.identity()))
        ring_.assign(ky_.widest(), std::vector<float>(((size_t)out_width_ * channels_ + 3) & ~(size_t)3));
    rows_.resize(ring_.size());
    if (kx_.identity() && work_.empty())
        source_->will_want((size_t)kx_.shift() * channels_, (size_t)out_width_ * channels_);
    if (channels_ == 1 && !kx_.identity() && kx_.widest() <= 4) {
        gray_taps_ = std::max(kx_.widest(), 2);
        const size_t groups = ((size_t)out_width_ + 3) / 4;
        gray_first_.assign(groups * 4, 0);
        gray_weights_.assign(groups * 4 * gray_taps_, 0.0f);
        for (int x = 0; x < out_width_; ++x) {
            gray_first_[x] = kx_.first(x);
            float* w = &gray_weights_[(size_t)x / 4 * 4 * gray_taps_ + x % 4];
            for (int k = 0; k < kx_.count(x); ++k) w[4 * k] = kx_.weights(x)[k];
        }
    }
}

const uint8_t* Resampler::read_source() {
    const uint8_t* raw = source_->read_view(raw_.get());
    ++loaded_;
    if (work_.empty()) return raw;
    for (int x = 0; x < source_width_; ++x) work_[x] = luminance(&raw[3 * (size_t)x]);
    return work_.data();
}

void Resampler::skip_to(int row) {
    if (loaded_ >= row) return;
    source_->skip(row - loaded_, raw_.get());
    loaded_ = row;
}

template <int taps>
void Resampler::horizontal_gray(const uint8_t* in, float* out) const {
    // Each output pixel is 0 + w0 p0 + w1 p1 + ..., added in that order as in
    // horizontal(), so the results are the same to the bit; the weights past a
    // pixel's own source pixels are 0 and add nothing.
    const size_t groups = ((size_t)out_width_ + 3) / 4;
    const int32_t* first = gray_first_.data();
    const float* w = gray_weights_.data();
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(0xFF);
    for (size_t g = 0; g < groups; ++g, first += 4, w += 4 * taps) {
        uint32_t word[4];
        for (int i = 0; i < 4; ++i) memcpy(&word[i], in + first[i], 4);  // little-endian: p0 in the low byte
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word));
        __m128 acc = _mm_mul_ps(_mm_loadu_ps(w), _mm_cvtepi32_ps(_mm_and_si128(p, byte)));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(w + 4), _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 8), byte))));
        if (taps > 2)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(w + 8),
                                             _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 16), byte))));
        if (taps > 3) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(w + 12), _mm_cvtepi32_ps(_mm_srli_epi32(p, 24))));
        _mm_storeu_ps(out + 4 * g, acc);
    }
#else
    for (size_t g = 0; g < groups; ++g, first += 4, w += 4 * taps)
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = in + first[i];
            float acc = w[i] * p[0];
            for (int k = 1; k < taps; ++k) acc += w[4 * k + i] * p[k];
            out[4 * g + i] = acc;
        }
#endif
}

void Resampler::horizontal(const uint8_t* in, float* out) const {
    const int c = channels_;
    switch (gray_taps_) {
        case 2: return horizontal_gray<2>(in, out);
        case 3: return horizontal_gray<3>(in, out);
        case 4: return horizontal_gray<4>(in, out);
        default: break;
    }
    if (kx_.identity()) {
        // Only the vertical pass resamples (a fax's rows made square): the
        // bytes become floats as they are, 16 at a time.
        const uint8_t* from = in + (size_t)kx_.shift() * c;
        const size_t n = (size_t)out_width_ * c;
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
            _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_ps(out + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_ps(out + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
        }
#endif
        for (; i < n; ++i) out[i] = from[i];
        return;
    }
    for (int x = 0; x < out_width_; ++x) {
        const uint8_t* p = in + (size_t)kx_.first(x) * c;
        const float* w = kx_.weights(x);
        const int n = kx_.count(x);
        if (c == 1) {
            float acc = 0;
            for (int k = 0; k < n; ++k) acc += w[k] * p[k];
            out[x] = acc;
        } else {
            float r = 0, g = 0, b = 0;
            for (int k = 0; k < n; ++k) r += w[k] * p[3 * k], g += w[k] * p[3 * k + 1], b += w[k] * p[3 * k + 2];
            out[3 * x] = r, out[3 * x + 1] = g, out[3 * x + 2] = b;
        }
    }
}

void Resampler::next(uint8_t* out) {
    if (done_ >= out_height_) throw DecodeError("resampler: every row was produced");
    const int first = ky_.first(done_), last = first + ky_.count(done_) - 1;
    const size_t samples = (size_t)out_width_ * channels_;

    if (kx_.identity() && ky_.identity()) {
        // Same size on whole pixels: decode, convert and crop only; rows that
        // need neither are decoded straight into `out`.
        skip_to(first);
        if (work_.empty() && kx_.shift() == 0 && out_width_ == source_width_) {
            source_->read(out);
            ++loaded_;
            ++done_;
            return;
        }
        const uint8_t* row = read_source();
        memcpy(out, row + (size_t)kx_.shift() * channels_, samples);
        ++done_;
        return;
    }

    skip_to(first);
    if (!byte_ring_.empty()) {
        const int slots = (int)byte_ring_.size();
        while (loaded_ <= last) {
            const int y = loaded_;
            const uint8_t* row = read_source();
            if (y >= first) memcpy(byte_ring_[y % slots].data(), row + kx_.shift(), (size_t)out_width_);
        }
        vertical_bilevel(out);
        ++done_;
        return;
    }
    const int slots = (int)ring_.size();
    while (loaded_ <= last) {
        const int y = loaded_;
        const uint8_t* row = read_source();
        // Rows above the window (or above what is still needed) are only decoded.
        if (y >= first) horizontal(row, ring_[y % slots].data());
    }
    vertical(out);
    ++done_;
}

void Resampler::vertical_bilevel(uint8_t* out) {
    const int slots = (int)byte_ring_.size();
    const int first = ky_.first(done_), n = ky_.count(done_);
    const float* w = ky_.weights(done_);
    const uint8_t* row[kMostBilevelTaps];
    for (int k = 0; k < n; ++k) row[k] = byte_ring_[(first + k) % slots].data();
    // What vertical() makes of each pattern (bit k: source row k is white),
    // with its arithmetic in its order, so that the bytes are the same.
    const int patterns = 1 << n;
    uint8_t value[1 << kMostBilevelTaps];
    for (int p = 0; p < patterns; ++p) {
        float s = w[0] * ((p & 1) ? 255.0f : 0.0f);
        for (int k = 1; k < n; ++k) s = s + w[k] * (((p >> k) & 1) ? 255.0f : 0.0f);
        value[p] = (uint8_t)std::min(255.0f, s + 0.5f);
    }
    const size_t samples = (size_t)out_width_;
    size_t i = 0;
#if defined(__SSE2__)
    switch (n) {
        case 1: i = bilevel_lookup<1>(row, value, out, samples); break;
        case 2: i = bilevel_lookup<2>(row, value, out, samples); break;
        case 3: i = bilevel_lookup<3>(row, value, out, samples); break;
        case 4: i = bilevel_lookup<4>(row, value, out, samples); break;
        default: break;
    }
#endif
    for (; i < samples; ++i) {
        int p = 0;
        for (int k = 0; k < n; ++k) p |= (row[k][i] & 1) << k;
        out[i] = value[p];
    }
}

void Resampler::vertical(uint8_t* out) {
    const int slots = (int)ring_.size();
    const int first = ky_.first(done_), n = ky_.count(done_);
    const float* w = ky_.weights(done_);
    const size_t samples = (size_t)out_width_ * channels_;
    for (int k = 0; k < n; ++k) rows_[k] = ring_[(first + k) % slots].data();
    const float* const* row = rows_.data();
    // Each sample is 0 + w0 r0 + w1 r1 + ..., added row by row in that order;
    // the weights sum to 1, so sums stay within 0..255 up to rounding.
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f);
    for (; i + 16 <= samples; i += 16) {
        __m128i q[4];
        for (int j = 0; j < 4; ++j) {
            __m128 s = _mm_mul_ps(_mm_set1_ps(w[0]), _mm_loadu_ps(row[0] + i + 4 * j));
            for (int k = 1; k < n; ++k) s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(row[k] + i + 4 * j)));
            q[j] = _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(s, half), top));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
    }
#endif
    for (; i < samples; ++i) {
        float s = w[0] * row[0][i];
        for (int k = 1; k < n; ++k) s += w[k] * row[k][i];
        out[i] = (uint8_t)std::min(255.0f, s + 0.5f);
    }
}

}  // namespace lucentra
