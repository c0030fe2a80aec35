#include "layout/auto_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "layout/load_layout.h"
#include "layout/region_classes.h"

namespace lucentra {
namespace {

// Luma bounds: lighter is paper, darker is ink; between is a middle tone.
constexpr int kLight = 215;
constexpr int kDark = 60;
// A cell is paper when fewer than 2% of its pixels are not light, a photo cell
// when more than 35% are middle tones.
constexpr int kInkPercent = 2;
constexpr int kPhotoPercent = 35;
// Photos smaller than this many cells (or narrower than 3 cells either way) are
// specks of ink, not pictures.
constexpr int kMinPhotoCells = 6;

enum Cell : uint8_t { kPaper, kInk, kPhoto };

struct Box {
    int x0, y0, x1, y1;  // cells, inclusive
    bool overlaps(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    void add(const Box& o) { x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1); }
};

class CellGrid {
public:
    CellGrid(int columns, int rows) : columns_(columns), rows_(rows), cells_((size_t)columns * rows, kPaper) {}
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    Cell& at(int x, int y) { return cells_[(size_t)y * columns_ + x]; }

    // Bounding boxes of the groups of `kind` cells, two cells joined when they
    // are at most `reach_x` columns and `reach_y` rows apart. `counts` gets the
    // number of cells of each group.
    std::vector<Box> groups(Cell kind, int reach_x, int reach_y, std::vector<int>* counts) {
        std::vector<int> group(cells_.size(), -1);
        std::vector<Box> boxes;
        std::vector<int> stack;
        for (int y = 0; y < rows_; ++y) {
            for (int x = 0; x < columns_; ++x) {
                if (at(x, y) != kind || group[(size_t)y * columns_ + x] >= 0) continue;
                const int id = (int)boxes.size();
                boxes.push_back({x, y, x, y});
                counts->push_back(0);
                group[(size_t)y * columns_ + x] = id;
                stack.assign(1, y * columns_ + x);
                while (!stack.empty()) {
                    const int c = stack.back();
                    stack.pop_back();
                    const int cx = c % columns_, cy = c / columns_;
                    boxes[id].add({cx, cy, cx, cy});
                    ++(*counts)[id];
                    for (int ny = std::max(0, cy - reach_y); ny <= std::min(rows_ - 1, cy + reach_y); ++ny) {
                        for (int nx = std::max(0, cx - reach_x); nx <= std::min(columns_ - 1, cx + reach_x); ++nx) {
                            const size_t n = (size_t)ny * columns_ + nx;
                            if (at(nx, ny) != kind || group[n] >= 0) continue;
                            group[n] = id;
                            stack.push_back(ny * columns_ + nx);
                        }
                    }
                }
            }
        }
        return boxes;
    }

private:
    int columns_, rows_;
    std::vector<Cell> cells_;
};

// Joins overlapping boxes until none overlap.
std::vector<Box> merged(std::vector<Box> boxes) {
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < boxes.size() && !again; ++i) {
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                if (!boxes[i].overlaps(boxes[j])) continue;
                boxes[i].add(boxes[j]);
                boxes.erase(boxes.begin() + (long)j);
                again = true;
                break;
            }
        }
    }
    return boxes;
}

// Every cell of the page, from its pixels read top to bottom.
CellGrid survey(const ImageFile& image, int index, const PageInfo& info, int cell) {
    CellGrid grid((info.width + cell - 1) / cell, (info.height + cell - 1) / cell);
    const int channels = info.channels;
    std::vector<uint8_t> row(info.row_bytes());
    std::vector<int> not_light(grid.columns()), middle(grid.columns());
    auto reader = image.open_rows(index);
    for (int y = 0; y < info.height; ++y) {
        reader->read(row.data());
        for (int x = 0; x < info.width; ++x) {
            const uint8_t* p = row.data() + (size_t)x * channels;
            const int luma = channels >= 3 ? (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8 : p[0];
            if (luma < kLight) {
                ++not_light[x / cell];
                if (luma >= kDark) ++middle[x / cell];
            }
        }
        if ((y + 1) % cell != 0 && y + 1 != info.height) continue;
        const int cy = y / cell, height = y - cy * cell + 1;
        for (int cx = 0; cx < grid.columns(); ++cx) {
            const int pixels = std::min(cell, info.width - cx * cell) * height;
            if (middle[cx] * 100 > pixels * kPhotoPercent)
                grid.at(cx, cy) = kPhoto;
            else if (not_light[cx] * 100 > pixels * kInkPercent)
                grid.at(cx, cy) = kInk;
            not_light[cx] = middle[cx] = 0;
        }
    }
    return grid;
}

}  // namespace

std::shared_ptr<LayoutPage> find_layout(std::shared_ptr<const ImageFile> image, int index, const std::string& label) {
    auto page = std::make_shared<LayoutPage>();
    page->image = image;
    page->info = image->page(index);
    page->scan_page = index;
    page->scan = label;
    page->label = label;
    const PageInfo& info = page->info;
    // About 1.3 mm: a few cells a line of text, many a photograph.
    const int cell = std::max(4, (int)std::lround(std::max(info.xres, 1.0) / 20));
    CellGrid grid = survey(*image, index, info, cell);

    // Photos: touching photo cells; specks of middle tones are ink (text edges).
    std::vector<int> counts;
    std::vector<Box> photos;
    const std::vector<Box> photo_groups = grid.groups(kPhoto, 1, 1, &counts);
    for (size_t i = 0; i < photo_groups.size(); ++i) {
        const Box& b = photo_groups[i];
        if (counts[i] >= kMinPhotoCells && b.x1 - b.x0 >= 2 && b.y1 - b.y0 >= 2) {
            photos.push_back(b);
        } else {
            for (int y = b.y0; y <= b.y1; ++y)
                for (int x = b.x0; x <= b.x1; ++x)
                    if (grid.at(x, y) == kPhoto) grid.at(x, y) = kInk;
        }
    }
    photos = merged(photos);
    // Dark parts of a photo look like ink: they belong to the photo.
    for (const Box& b : photos)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) grid.at(x, y) = kPhoto;

    // Text: ink cells close along a line (three cells, wider than a word space)
    // and across lines (two cells, wider than the space between the lines of a
    // paragraph), so a paragraph forms one block and columns stay apart.
    counts.clear();
    std::vector<Box> texts = merged(grid.groups(kInk, 3, 2, &counts));

    struct Found {
        Box box;
        bool photo;
    };
    std::vector<Found> found;
    for (const Box& b : photos) found.push_back({b, true});
    for (const Box& b : texts) found.push_back({b, false});
    // Reading order: top to bottom, then left to right.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
    });
    for (size_t i = 0; i < found.size(); ++i) {
        const Box& b = found[i].box;
        const float x0 = (float)(b.x0 * cell), y0 = (float)(b.y0 * cell);
        const float x1 = (float)std::min(info.width, (b.x1 + 1) * cell);
        const float y1 = (float)std::min(info.height, (b.y1 + 1) * cell);
        LayoutRegion region;
        region.number = (int)i + 1;
        region.order_key = (int)i;
        region.label = "region " + std::to_string(i + 1) + (found[i].photo ? " (photo)" : " (text)");
        region.polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        if (found[i].photo) {
            region.class_id = CID_GRAY_PHOTO;
            region.photo_by_content = true;
        } else {
            region.class_id = CID_LINE_ART;
            region.colour = false;
        }
        page->regions.push_back(region);
    }
    check_layout_page(*page, label);
    return page;
}

}  // namespace lucentra
