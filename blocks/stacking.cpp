// Stacking order: blocks are drawn in list order, so a block that lies under
// another must come before it.
//
// Both passes below only ever compare blocks whose boxes overlap, and a block's
// box does not change while the page is ordered. A page of thousands of
// regions (a layout cut into a fine grid) would make comparing every pair the
// whole cost of printing it, so the passes ask a grid of boxes for the few
// blocks that can matter and work out the same moves the pairwise walk makes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "rtfblk.h"

namespace {

// The region's polygon, measured at 300 dpi from the page corner (the space the
// block boxes are in), or null.
EPOLYGON* polygon_at_300(RTFBLK* block) {
    ETYPEDREGION* region = block->get_region();
    if (!region) return nullptr;
    EPOLYGON* polygon = nullptr;
    region->GetPolygon(&polygon);
    if (polygon)
        polygon->GetCoordXlator().SetActiveCoordinateSpace(ERESOLUTION(300, 300), EPOINT(0, 0));
    return polygon;
}

// Fixed blocks never move: the page, line art, and outline drawings of
// subtypes 4 and 5.
bool is_fixed(RTFBLK* block) {
    ETYPEDREGION* region = block->get_region();
    if (!region) return false;
    const CLASS_ID type = region->ClassID();
    if (type == CID_PAGE_REGION || type == CID_LINE_ART) return true;
    return type == CID_OUTLINES && (region->subtype == 4 || region->subtype == 5);
}

// Which of a set of boxes may overlap a given box: a uniform grid over the
// members' extent, each member listed in every cell its box covers. Members
// whose boxes cover too many cells, or are not the right way round, are
// candidates for every query. A query may name a member that does not overlap:
// callers test the boxes themselves.
class BoxGrid {
public:
    BoxGrid(const std::vector<BOX>& boxes, const std::vector<int>& members)
        : seen_(boxes.size(), 0) {
        bool any = false;
        for (int i : members) {
            const BOX& b = boxes[i];
            if (b.null_box()) continue;
            if (!any) {
                x0_ = b.left(), y0_ = b.bottom(), x1_ = b.right(), y1_ = b.top();
                any = true;
            }
            x0_ = std::min<int>(x0_, b.left()), y0_ = std::min<int>(y0_, b.bottom());
            x1_ = std::max<int>(x1_, b.right()), y1_ = std::max<int>(y1_, b.top());
        }
        // About one cell per member: a page cut into N regions has about one
        // region a cell, and each query looks at the handful around it.
        const int side = std::clamp((int)std::ceil(std::sqrt((double)members.size())), 1, 512);
        cols_ = rows_ = side;
        cell_w_ = (x1_ - x0_) / cols_ + 1;
        cell_h_ = (y1_ - y0_) / rows_ + 1;

        std::vector<int> count((size_t)cols_ * rows_ + 1, 0);
        auto listed = [&](const BOX& b) {
            if (b.null_box()) return false;
            const long cells = (long)(col(b.right()) - col(b.left()) + 1) * (row(b.top()) - row(b.bottom()) + 1);
            return cells <= kMaxCells;
        };
        for (int i : members) {
            const BOX& b = boxes[i];
            if (!listed(b)) {
                everywhere_.push_back(i);
                continue;
            }
            for (int r = row(b.bottom()); r <= row(b.top()); ++r)
                for (int c = col(b.left()); c <= col(b.right()); ++c) ++count[(size_t)r * cols_ + c + 1];
        }
        for (size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
        start_ = count;
        cells_.resize((size_t)count.back());
        for (int i : members) {
            const BOX& b = boxes[i];
            if (!listed(b)) continue;
            for (int r = row(b.bottom()); r <= row(b.top()); ++r)
                for (int c = col(b.left()); c <= col(b.right()); ++c) cells_[(size_t)count[(size_t)r * cols_ + c]++] = i;
        }
        members_ = members;
    }

    // Calls visit(i) once for every member that may overlap `query`.
    template <typename Visit>
    void visit(const BOX& query, Visit visit) {
        ++stamp_;
        auto once = [&](int i) {
            if (seen_[i] == stamp_) return;
            seen_[i] = stamp_;
            visit(i);
        };
        for (int i : everywhere_) once(i);
        if (query.null_box()) {
            // A box the wrong way round can still overlap others: ask them all.
            for (int i : members_) once(i);
            return;
        }
        for (int r = row(query.bottom()); r <= row(query.top()); ++r)
            for (int c = col(query.left()); c <= col(query.right()); ++c) {
                const size_t cell = (size_t)r * cols_ + c;
                for (int k = start_[cell]; k < start_[cell + 1]; ++k) once(cells_[(size_t)k]);
            }
    }

private:
    static constexpr long kMaxCells = 64;

    int col(int x) const { return std::clamp((x - x0_) / cell_w_, 0, cols_ - 1); }
    int row(int y) const { return std::clamp((y - y0_) / cell_h_, 0, rows_ - 1); }

    std::vector<int> members_;
    std::vector<int> everywhere_;
    std::vector<int> start_;  // cell k's members are cells_[start_[k] .. start_[k + 1])
    std::vector<int> cells_;
    std::vector<unsigned> seen_;
    unsigned stamp_ = 0;
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    int cols_ = 1, rows_ = 1, cell_w_ = 1, cell_h_ = 1;
};

// Phase 1: a block that is not fixed and overlaps a line-art block listed
// before it goes immediately before the first such block, so the line art is
// drawn over it. Line art never moves, so each block's place is decided by the
// order the blocks came in; blocks sent before the same line art keep their
// order.
void under_line_art(std::vector<RTFBLK*>& order, std::vector<char>& fixed) {
    const int n = (int)order.size();
    std::vector<BOX> boxes(n);
    std::vector<int> line_art;
    for (int i = 0; i < n; ++i) {
        boxes[i] = order[i]->get_box();
        if (order[i]->get_type() == CID_LINE_ART) line_art.push_back(i);
    }
    if (line_art.empty()) return;
    BoxGrid grid(boxes, line_art);
    // Sort keys: an unmoved block stays at (its place, 1); a moved one goes to
    // (the line art's place, 0), after those moved there before it.
    struct Key {
        int place, after, index;
    };
    std::vector<Key> keys(n);
    for (int i = 0; i < n; ++i) {
        int first = -1;
        if (!fixed[i])
            grid.visit(boxes[i], [&](int e) {
                if (e < i && (first < 0 || e < first) && boxes[e].overlap(boxes[i])) first = e;
            });
        keys[i] = first < 0 ? Key{i, 1, i} : Key{first, 0, i};
    }
    std::vector<int> by_key(n);
    for (int i = 0; i < n; ++i) by_key[i] = i;
    std::sort(by_key.begin(), by_key.end(), [&](int a, int b) {
        const Key& p = keys[a];
        const Key& q = keys[b];
        if (p.place != q.place) return p.place < q.place;
        if (p.after != q.after) return p.after < q.after;
        return p.index < q.index;
    });
    std::vector<RTFBLK*> blocks(n);
    std::vector<char> flags(n);
    for (int k = 0; k < n; ++k) blocks[k] = order[by_key[k]], flags[k] = fixed[by_key[k]];
    order.swap(blocks);
    fixed.swap(flags);
}

}  // namespace

namespace {

// What the corner test needs of a block's outline, worked out once: a crowded
// page asks about each block's outline for every neighbour it touches. Nothing
// moves an outline while the page is ordered, so the answers do not change; the
// outline is put in its 300-dpi space the first time it is looked at, as the
// test itself would.
struct Outline {
    bool looked = false;
    EPOLYGON* polygon = nullptr;
    EPOINT corners[4];
    bool measured = false;
    double area = 0;
    bool bounded = false;  // the near_ limits hold (finite)
    double near_x0 = 0, near_x1 = 0, near_y0 = 0, near_y1 = 0;

    EPOLYGON* get(RTFBLK* block) {
        if (!looked) {
            looked = true;
            polygon = polygon_at_300(block);
            if (polygon) {
                const ERECTANGLE r = polygon->BoundingBox();
                corners[0] = EPOINT(r.Left(), r.Top());
                corners[1] = EPOINT(r.Right(), r.Top());
                corners[2] = EPOINT(r.Left(), r.Bottom());
                corners[3] = EPOINT(r.Right(), r.Bottom());
                // How far outside its box a point can still count as on the
                // outline: the engine's tolerance for a point on an edge is at
                // most 1.5e-5 of the edge's width plus height; twice that, and
                // room for rounding.
                const double w = std::fabs((double)r.Right() - r.Left()), h = std::fabs((double)r.Bottom() - r.Top());
                const double reach = 3e-5 * std::max(1.0, w + h) +
                                     1e-6 * (std::fabs((double)r.Left()) + std::fabs((double)r.Right()) +
                                             std::fabs((double)r.Top()) + std::fabs((double)r.Bottom()));
                near_x0 = std::min<double>(r.Left(), r.Right()) - reach;
                near_x1 = std::max<double>(r.Left(), r.Right()) + reach;
                near_y0 = std::min<double>(r.Top(), r.Bottom()) - reach;
                near_y1 = std::max<double>(r.Top(), r.Bottom()) + reach;
                bounded = std::isfinite(near_x0) && std::isfinite(near_x1) && std::isfinite(near_y0) &&
                          std::isfinite(near_y1);
            }
        }
        return polygon;
    }
    // False only for a point the outline cannot hold: one beyond its box by
    // more than any tolerance. Outside its box, a point that is not on an edge
    // is outside the outline (a ray from it crosses the outline an even number
    // of times, or not at all).
    bool may_hold(const EPOINT& p) const {
        return !bounded || (p.x >= near_x0 && p.x <= near_x1 && p.y >= near_y0 && p.y <= near_y1);
    }
    double get_area(RTFBLK* block) {
        if (!measured) {
            measured = true;
            area = get(block) ? polygon->Area() : 0.0;
        }
        return area;
    }
};

// 1 when block a (box `a`, outline `mine`) lies on top of block b.
unsigned char lies_on(RTFBLK* a_block, const BOX& a, Outline& mine, RTFBLK* b_block, const BOX& b,
                      Outline& theirs) {
    if (!a.overlap(b)) return 0;
    // Nested along one axis (and not the very same range): this block lies on
    // the other.
    if (b.left() <= a.left() && a.right() <= b.right() &&
        !(a.left() == b.left() && a.right() == b.right()))
        return 1;
    if (b.bottom() <= a.bottom() && a.top() <= b.top() &&
        !(a.bottom() == b.bottom() && a.top() == b.top()))
        return 1;
    // Otherwise: does this block's outline cover a corner of the other's?
    EPOLYGON* outline = mine.get(a_block);
    if (!theirs.get(b_block) || !outline) return 0;
    // Corners the outline cannot hold are not asked about: in a grid of
    // regions most neighbours touch at one edge or one corner only.
    for (const EPOINT& corner : theirs.corners)
        if (mine.may_hold(corner) && outline->In(corner)) return 1;
    return 0;
}

}  // namespace

unsigned char RTFBLK::on_top_of(RTFBLK* other) {
    Outline mine, theirs;
    return lies_on(this, box, mine, other, other->box, theirs);
}

void RTFBLK::improve_ordering(RTFBLK_LIST* list, unsigned char) {
    if (!list || list->empty()) return;
    std::vector<RTFBLK*> order;
    std::vector<char> fixed;
    try {
        ELIST_LINK* link = list->last;
        do {
            link = link->next;
            order.push_back(static_cast<RTFBLK*>(link));
            fixed.push_back(is_fixed(order.back()));
        } while (link != list->last);

        under_line_art(order, fixed);

        const int n = (int)order.size();
        std::vector<BOX> boxes(n);
        std::vector<int> movable;
        for (int i = 0; i < n; ++i) {
            boxes[i] = order[i]->get_box();
            if (!fixed[i]) movable.push_back(i);
        }
        BoxGrid grid(boxes, movable);
        std::vector<Outline> outlines(n);

        // Phase 3: a covered block goes before the block covering it. Each pass
        // walks the blocks in their order; every later block that the one
        // visited covers (and that does not win their mutual cover) goes
        // immediately before it, in the order met, and is not visited again in
        // that pass. Passes repeat while one moves something, at most one pass
        // per movable block (at least one), so blocks that cover each other in
        // a cycle cannot loop for ever.
        //
        // Blocks are numbered by their place at the start of the walk; a pass
        // gives each block a sort key (its place times n + 1, or, for a block
        // moved before block f, just under f's key), and the next order is the
        // blocks sorted by key.
        // Whether block m goes before block f when f meets it: 1 or 0. It
        // depends on the two blocks alone, and a page needs several passes to
        // settle, so each pair is worked out once, when first met.
        auto decide = [&](int f, int m) -> signed char {
            RTFBLK* fb = order[f];
            RTFBLK* mb = order[m];
            if (!lies_on(fb, boxes[f], outlines[f], mb, boxes[m], outlines[m])) return 0;
            if (!lies_on(mb, boxes[m], outlines[m], fb, boxes[f], outlines[f])) return 1;
            // Each covers the other: the block whose outline fills the larger
            // share of its box is drawn later.
            const double f_area = outlines[f].get_area(fb);
            const double m_area = outlines[m].get_area(mb);
            return (double)boxes[m].area() * f_area > (double)boxes[f].area() * m_area;
        };

        // Each movable block's overlapping blocks, listed once, with the
        // decision for each (-1 until met). Blocks that nearly all overlap
        // would make this list as long as every pair: then each pass asks the
        // grid again and nothing is kept.
        std::vector<int> first_pair(n + 1, 0), pair_block;
        std::vector<signed char> pair_decision;
        const size_t pair_budget = 64 * (size_t)n + 65536;
        bool listed = true;
        for (int f = 0; f < n && listed; ++f) {
            if (!fixed[f])
                grid.visit(boxes[f], [&](int m) {
                    if (m != f && boxes[f].overlap(boxes[m])) pair_block.push_back(m);
                });
            if (pair_block.size() > pair_budget) listed = false;
            first_pair[f + 1] = (int)pair_block.size();
        }
        if (listed) {
            pair_decision.assign(pair_block.size(), -1);
        } else {
            std::vector<int>().swap(pair_block);
        }

        std::vector<int> ord(n), place(n);
        for (int i = 0; i < n; ++i) ord[i] = place[i] = i;
        std::vector<int64_t> key(n);
        std::vector<char> moved(n);
        struct Met {
            int block, pair;  // pair: its place in pair_block, or -1
        };
        std::vector<Met> covered;
        const int64_t span = (int64_t)n + 1;
        int passes = 0;
        bool any;
        do {
            any = false;
            for (int p = 0; p < n; ++p) key[ord[p]] = p * span, moved[ord[p]] = 0;
            for (int p = 0; p < n; ++p) {
                const int f = ord[p];
                if (moved[f] || fixed[f]) continue;
                covered.clear();
                if (listed) {
                    for (int k = first_pair[f]; k < first_pair[f + 1]; ++k) {
                        const int m = pair_block[(size_t)k];
                        if (place[m] > p && !moved[m]) covered.push_back({m, k});
                    }
                } else {
                    grid.visit(boxes[f], [&](int m) {
                        if (place[m] > p && !moved[m] && boxes[f].overlap(boxes[m])) covered.push_back({m, -1});
                    });
                }
                std::sort(covered.begin(), covered.end(),
                          [&](const Met& a, const Met& b) { return place[a.block] < place[b.block]; });
                int64_t before = 0;
                for (const Met& met : covered) {
                    const int m = met.block;
                    signed char move;
                    if (met.pair < 0) {
                        move = decide(f, m);
                    } else {
                        signed char& known = pair_decision[(size_t)met.pair];
                        if (known < 0) known = decide(f, m);
                        move = known;
                    }
                    if (move) {
                        moved[m] = 1;
                        key[m] = key[f] - span + ++before;
                        any = true;
                    }
                }
            }
            ++passes;
            if (any) {
                std::sort(ord.begin(), ord.end(), [&](int a, int b) { return key[a] < key[b]; });
                for (int p = 0; p < n; ++p) place[ord[p]] = p;
            }
        } while (any && passes < std::max<int>(1, (int)movable.size()));

        // Relink the list in the new order.
        for (int p = 0; p + 1 < n; ++p) order[ord[p]]->next = order[ord[p + 1]];
        order[ord[n - 1]]->next = order[ord[0]];
        list->last = order[ord[n - 1]];
    } catch (const std::bad_alloc&) {
        // Without memory for the index the blocks keep the order they came in:
        // drawing them still prints every one.
    }
}
