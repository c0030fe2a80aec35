// Fuzz target: the PDF writer's run-length deflate encoder. The input, as it
// is or skewed (long runs, a small alphabet), is compressed in pieces as the
// PDF device compresses an image's strips, the pieces are joined into one raw
// deflate stream and inflated with zlib: the stream must end exactly where the
// last piece says and give back the input byte for byte.
//
// The first two bytes choose the skew and the pieces; the rest is the data.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "print/run_deflate.h"

namespace {

[[noreturn]] void finding(const char* what) {
    fprintf(stderr, "fuzz finding: %s\n", what);
    abort();
}

// What scans look like after the Up predictor, in the extreme: runs of every
// length around the encoder's 4 to 258, and few distinct bytes.
std::vector<uint8_t> skewed(int how, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    switch (how) {
    case 0: out.assign(data, data + size); break;
    case 1:  // byte pairs: a value and a run length up to 1023
        for (size_t i = 0; i + 1 < size && out.size() < (1u << 20); i += 2)
            out.insert(out.end(), 1 + (size_t)data[i + 1] * 4 + (data[i] & 3), data[i]);
        break;
    case 2:  // two symbols only
        for (size_t i = 0; i < size; ++i) out.push_back(data[i] & 1 ? 0xFF : 0);
        break;
    default:  // one long run broken by the data
        for (size_t i = 0; i < size; ++i) {
            out.insert(out.end(), 300, 0);
            out.push_back(data[i]);
        }
        break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const int pieces = 1 + data[1] % 8;
    std::vector<uint8_t> input = skewed(mode & 3, data + 2, size - 2);

    // Cut points: even, or a first piece of a few bytes and empty ones.
    std::vector<size_t> cuts = {0};
    for (int k = 1; k < pieces; ++k) {
        size_t at = (mode & 4) ? std::min(input.size(), (size_t)k * (mode >> 3)) : input.size() * k / pieces;
        cuts.push_back(std::max(at, cuts.back()));
    }
    cuts.push_back(input.size());

    std::string stream;
    for (int k = 0; k < pieces; ++k)
        pw::print::run_deflate(input.data() + cuts[k], cuts[k + 1] - cuts[k], k + 1 == pieces, &stream);

    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    std::vector<uint8_t> back(input.size() + 1);
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = (uInt)stream.size();
    z.next_out = back.data();
    z.avail_out = (uInt)back.size();
    const int r = inflate(&z, Z_FINISH);
    const size_t got = z.total_out;
    const uInt left = z.avail_in;
    inflateEnd(&z);
    if (r != Z_STREAM_END) finding("the joined pieces are not one complete deflate stream");
    if (left != 0) finding("bytes after the final block");
    if (got != input.size() || (got != 0 && memcmp(back.data(), input.data(), got) != 0))
        finding("the stream does not give back the input");
    return 0;
}
