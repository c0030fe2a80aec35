// Writes the inputs of the side-by-side benchmark (bench/compare.py) into a folder:
//
//   scan-colour.png  Letter at 300 dpi, RGB, 2550 x 3300
//   scan-gray.png    Letter at 300 dpi, 8-bit gray, 2550 x 3300
//   fax-g4.tif       one fax page, 1728 x 2156 at 204 x 196 dpi, CCITT G4, min-is-white
//   page-colour.png  a colour page as a flatbed scanner delivers it: 2658 x 3262 at 300 dpi, RGB
//   page-colour.jpg  the same page as the scanner's JPEG (quality 90, 4:2:0)
//   page-gray.png    a long gray page, 2752 x 4775 at 300 dpi
//   fax-8pages.tif   eight fax pages of text, 1728 x 2156 at 204 x 196 dpi, CCITT G4
//   photo-gray-600.png  a gray photograph print scanned at 600 dpi: Letter, 5100 x 6600
//
// The pages look like scans of a printed page: paper that is not quite white, a
// heading, two columns of text strokes and a photograph, with the faint noise of
// a scanner's sensor (a few levels either side), since that noise is what decides
// how well a compressor does on real scans. The page-* inputs add what the glass
// and the lamp add: paper that is not even (a slow mottle, fibres, the lamp's fall
// towards the edges) and a scan area that is not a paper size. Everything comes from fixed formulas
// and a fixed seed, so every run writes the same bytes.
//
//   make_bench_inputs OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/sample_images.h"

using lucentra::samples::Raster;

namespace {

struct Random {
    uint32_t state = 88172645u;
    uint32_t next() {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    }
    int below(int n) { return (int)(next() % (uint32_t)n); }
};

// A page in RGB; the gray and bilevel pages are derived from it.
struct Page {
    int width, height;
    std::vector<float> rgb;  // 0..255, 3 floats a pixel
    Page(int w, int h) : width(w), height(h), rgb((size_t)w * h * 3, 246.f) {}
    float* at(int x, int y) { return &rgb[((size_t)y * width + x) * 3]; }
    void put(int x, int y, float r, float g, float b) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        float* p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b;
    }
    void fill(int x0, int y0, int x1, int y1, float r, float g, float b) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) put(x, y, r, g, b);
    }
};

// Lines of text-like strokes in "words", `em` pixels high (about 10 points at
// 300 dpi for em = 42), in near-black ink.
void text_block(Page& page, Random& random, int x0, int y0, int x1, int y1, int em) {
    const int stroke = std::max(2, em / 14), xh = em / 2, gap = em / 3;
    const float ink = 28.f;
    for (int base = y0 + em; base < y1; base += em * 3 / 2) {
        int x = x0;
        while (x < x1 - em) {
            const int letters = 2 + random.below(7);
            if (x + letters * (xh + stroke) > x1) break;
            for (int l = 0; l < letters; ++l) {
                const int shape = random.below(5);
                const int top = base - (random.below(4) == 0 ? em * 3 / 4 : xh);
                if (shape != 3) page.fill(x, top, x + stroke, base, ink, ink, ink);
                if (shape == 1 || shape == 4) page.fill(x, base - xh, x + xh, base - xh + stroke, ink, ink, ink);
                if (shape == 2 || shape == 4) page.fill(x, base - stroke, x + xh, base, ink, ink, ink);
                if (shape == 3) {
                    const int cx = x + xh / 2, cy = base - xh / 2, radius = xh / 2;
                    for (int y = cy - radius; y <= cy + radius; ++y)
                        for (int dx = -radius; dx <= radius; ++dx) {
                            const double d = std::hypot(dx, y - cy);
                            if (d <= radius && d > radius - stroke) page.put(cx + dx, y, ink, ink, ink);
                        }
                }
                x += xh + stroke;
            }
            x += gap + xh / 2;
        }
    }
}

// A landscape-like photograph: sky, hills, a glow and shading.
void photo(Page& page, int x0, int y0, int x1, int y1) {
    const double w = x1 - x0, h = y1 - y0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double u = (x - x0) / w, v = (y - y0) / h;
            const double sky = std::clamp(1.3 - v * 1.8, 0.0, 1.0);
            const double hill = 0.5 + 0.5 * std::sin(u * 7.0 + std::sin(v * 3.0) * 2.0);
            const double texture = 0.5 + 0.5 * std::sin(u * 310.0 + std::sin(v * 97.0) * 4.0);
            const double glow = std::exp(-(std::pow(u - 0.7, 2) + std::pow(v - 0.25, 2)) * 30.0);
            const double shade = 0.75 + 0.25 * std::cos((u - 0.5) * 2.5) * std::cos((v - 0.5) * 2.0);
            const double grass = (1 - sky) * (0.85 + 0.15 * texture);
            page.put(x, y, (float)((sky * 120 + grass * (90 + 60 * hill) + glow * 140) * shade),
                     (float)((sky * 170 + grass * (120 + 70 * hill) + glow * 110) * shade),
                     (float)((sky * 235 + grass * (60 + 30 * hill) + glow * 40) * shade));
        }
}

// Uneven paper: a slow mottle (bilinear over a coarse random grid), fibres a
// little darker than the paper around them, and the lamp's light falling off
// towards the left and right edges of the glass.
void paper(Page& page, Random& random) {
    const int cell = 96, gw = page.width / cell + 2, gh = page.height / cell + 2;
    std::vector<float> grid((size_t)gw * gh);
    for (float& g : grid) g = (float)random.below(9) - 4.f;
    for (int y = 0; y < page.height; ++y) {
        const int gy = y / cell;
        const float fy = (float)(y % cell) / cell;
        for (int x = 0; x < page.width; ++x) {
            const int gx = x / cell;
            const float fx = (float)(x % cell) / cell;
            const float* g0 = &grid[(size_t)gy * gw + gx];
            const float* g1 = g0 + gw;
            const float mottle = (g0[0] * (1 - fx) + g0[1] * fx) * (1 - fy) + (g1[0] * (1 - fx) + g1[1] * fx) * fy;
            const float u = (float)x / page.width - 0.5f;
            const float lamp = 1.f - 0.05f * u * u * 4.f;
            float* p = page.at(x, y);
            p[0] = (243.f + mottle) * lamp, p[1] = (240.f + mottle) * lamp, p[2] = (231.f + mottle) * lamp;
        }
    }
    const int fibres = page.width * page.height / 4000;
    for (int i = 0; i < fibres; ++i) {
        int x = random.below(page.width), y = random.below(page.height);
        const int length = 6 + random.below(30), dx = random.below(3) - 1, dy = random.below(2) * 2 - 1;
        const float shade = 0.90f + 0.01f * (float)random.below(7);
        for (int s = 0; s < length; ++s, x += (s % 3 == 0 ? dx : 0), y += (s % 2 == 0 ? dy : 0))
            if (x >= 0 && y >= 0 && x < page.width && y < page.height)
                for (int c = 0; c < 3; ++c) page.at(x, y)[c] *= shade;
    }
}

Page letter_page(Random& random) {
    Page page(2550, 3300);
    page.fill(300, 300, 2250, 330, 20, 40, 110);
    text_block(page, random, 300, 380, 2250, 560, 84);
    photo(page, 300, 650, 2250, 1900);
    text_block(page, random, 300, 2000, 1230, 3000, 42);
    text_block(page, random, 1320, 2000, 2250, 3000, 42);
    return page;
}

// A page laid out in proportion to its size: heading, a paragraph, a photograph
// and two columns of text, on uneven paper.
Page scan_page(int width, int height, Random& random) {
    Page page(width, height);
    paper(page, random);
    const int margin = width / 9, right = width - margin, mid = width / 2, em = std::max(24, height / 78);
    page.fill(margin, height / 11, right, height / 11 + em * 3 / 4, 20, 40, 110);
    text_block(page, random, margin, height / 11 + em, right, height / 11 + em * 5, em * 2);
    const int photo_top = height / 11 + em * 6, photo_bottom = photo_top + height * 3 / 8;
    photo(page, margin, photo_top, right, photo_bottom);
    text_block(page, random, margin, photo_bottom + em, mid - em, height - height / 11, em);
    text_block(page, random, mid + em, photo_bottom + em, right, height - height / 11, em);
    return page;
}

// A black-and-white photograph print on a Letter sheet, scanned at 600 dpi in
// gray: a thin border of uneven paper around a photograph of every tone (sky
// shading into a bright sun, hills, a dark tree line, grass whose blades are a
// few pixels wide, a deep shadow). Made straight in gray a row at a time: the
// page has 34 million pixels. Its own random numbers, so the other inputs stay
// as they were.
lucentra::samples::Raster gray_photo_page() {
    const int width = 5100, height = 6600, border = 300;
    Random random;
    random.state = 2463534242u;
    lucentra::samples::Raster page(width, height, 1, 8);
    const int cell = 192, gw = width / cell + 2;
    std::vector<float> mottle((size_t)gw * (height / cell + 2));
    for (float& m : mottle) m = (float)random.below(9) - 4.f;
    std::vector<float> grain(4096);  // the print's fine grain, a few levels
    for (float& g : grain) g = (float)(random.below(5) + random.below(5) - 4);
    const double pw = width - 2 * border, ph = height - 2 * border;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = page.row(y);
        const double v = (y - border) / ph;
        const int gy = y / cell;
        const float fy = (float)(y % cell) / cell;
        for (int x = 0; x < width; ++x) {
            double value;
            if (x < border || y < border || x >= width - border || y >= height - border) {
                const float* g0 = &mottle[(size_t)gy * gw + x / cell];
                const float fx = (float)(x % cell) / cell;
                value = 240.0 + (g0[0] * (1 - fx) + g0[1] * fx) * (1 - fy) + (g0[gw] * (1 - fx) + g0[gw + 1] * fx) * fy;
            } else {
                const double u = (x - border) / pw;
                const double horizon = 0.42 + 0.06 * std::sin(u * 6.0) + 0.03 * std::sin(u * 17.0 + 1.0);
                const double sun = std::exp(-(std::pow(u - 0.68, 2) + std::pow(v - 0.18, 2)) * 60.0);
                const double shade = 0.8 + 0.2 * std::cos((u - 0.5) * 2.2) * std::cos((v - 0.5) * 1.8);
                if (v < horizon) {
                    value = (150 + 70 * (v / horizon) + 120 * sun) * shade;  // darker high up, bright round the sun
                } else if (v < horizon + 0.05 + 0.03 * std::sin(u * 41.0)) {
                    value = 35 + 25 * (0.5 + 0.5 * std::sin(u * 230.0 + std::sin(v * 60.0) * 3.0));  // tree line
                } else {
                    const double blades = 0.5 + 0.5 * std::sin(u * 1400.0 + std::sin(v * 90.0) * 6.0);
                    const double field = 70 + 110 * (v - horizon) / (1.0 - horizon);
                    const double shadow = std::exp(-(std::pow(u - 0.25, 2) * 8 + std::pow(v - 0.85, 2) * 40));
                    value = (field * (0.8 + 0.2 * blades)) * shade * (1 - 0.75 * shadow);
                }
                value += grain[(size_t)((x * 7 + y * 13) & 4095)];
            }
            const int n = random.below(3) + random.below(3) - 2;  // sensor noise
            row[x] = (uint8_t)std::clamp((int)std::lround(value) + n, 0, 255);
        }
    }
    return page;
}

// Sensor noise: -2..+2 with a triangular distribution, independent per sample.
uint8_t noisy(float v, Random& random) {
    const int n = random.below(3) + random.below(3) - 2;
    return (uint8_t)std::clamp((int)std::lround(v) + n, 0, 255);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_bench_inputs OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        Random random;
        const Page page = letter_page(random);

        Raster colour(page.width, page.height, 3, 8), gray(page.width, page.height, 1, 8);
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                const float* p = &page.rgb[((size_t)y * page.width + x) * 3];
                for (int c = 0; c < 3; ++c) colour.row(y)[x * 3 + c] = noisy(p[c], random);
                gray.row(y)[x] = noisy(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], random);
            }
        lucentra::samples::PngOptions png;
        png.dpi = 300;
        png.colour_type = 2;
        lucentra::samples::write_png(out + "/scan-colour.png", colour, png);
        png.colour_type = 0;
        lucentra::samples::write_png(out + "/scan-gray.png", gray, png);

        // The fax: text only, bilevel, at fax fine resolution.
        Page text(1728, 2156);
        text_block(text, random, 120, 150, 1600, 2000, 30);
        Raster bits(text.width, text.height, 1, 1);
        for (int y = 0; y < text.height; ++y)
            for (int x = 0; x < text.width; ++x)
                if (text.at(x, y)[0] < 128) bits.row(y)[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
        lucentra::samples::TiffPage fax;
        fax.raster = bits;
        fax.photometric = 0;
        fax.compression = 4;
        fax.xres = 204;
        fax.yres = 196;
        fax.rows_per_strip = text.height;
        lucentra::samples::write_tiff(out + "/fax-g4.tif", {fax});

        // The scanner's own page sizes, with uneven paper.
        {
            const Page scan = scan_page(2658, 3262, random);
            Raster rgb(scan.width, scan.height, 3, 8);
            for (size_t i = 0; i < rgb.data.size(); ++i) rgb.data[i] = noisy(scan.rgb[i], random);
            png.colour_type = 2;
            lucentra::samples::write_png(out + "/page-colour.png", rgb, png);
            lucentra::samples::write_jpeg(out + "/page-colour.jpg", rgb, 90, 300, 300);
        }
        {
            const Page scan = scan_page(2752, 4775, random);
            Raster luma(scan.width, scan.height, 1, 8);
            for (size_t i = 0; i < luma.data.size(); ++i) {
                const float* p = &scan.rgb[i * 3];
                luma.data[i] = noisy(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], random);
            }
            png.colour_type = 0;
            lucentra::samples::write_png(out + "/page-gray.png", luma, png);
        }
        std::vector<lucentra::samples::TiffPage> faxes;
        for (int p = 0; p < 8; ++p) {
            Page sheet(1728, 2156);
            text_block(sheet, random, 120, 150 + 40 * p, 1600, 2000, 30 + 2 * p);
            lucentra::samples::TiffPage page = fax;
            page.raster = Raster(sheet.width, sheet.height, 1, 1);
            for (int y = 0; y < sheet.height; ++y)
                for (int x = 0; x < sheet.width; ++x)
                    if (sheet.at(x, y)[0] < 128 || random.below(20000) == 0)  // text, and the odd speck of dust
                        page.raster.row(y)[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
            faxes.push_back(std::move(page));
        }
        lucentra::samples::write_tiff(out + "/fax-8pages.tif", faxes);

        png.dpi = 600;
        png.colour_type = 0;
        lucentra::samples::write_png(out + "/photo-gray-600.png", gray_photo_page(), png);
    } catch (const std::exception& e) {
        fprintf(stderr, "make_bench_inputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
