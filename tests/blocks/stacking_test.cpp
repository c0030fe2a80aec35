// Stacking order: blocks under line art first (phase 1), then covered blocks
// before the blocks covering them (phase 3), with outline shapes given at
// 600 dpi so the 300-dpi measurements go through the coordinate translator.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "block_fixtures.h"
#include "rtfblk.h"

using namespace blocks_test;

namespace {

// Blocks named by their region's number ('A' + i), built in the order given.
class Page {
public:
    RTFBLK_LIST list;

    void add(std::unique_ptr<EBASICREGION> region) {
        region->number = 'A' + (int)regions_.size();
        list.add_to_end(new RTFBLK(region.get()));
        regions_.push_back(std::move(region));
    }
    std::string order() {
        std::string names;
        RTFBLK_IT it(&list);
        for (int i = 0; i < list.length(); ++i, it.forward()) names += (char)it.data()->get_id();
        return names;
    }
    std::string improved() {
        RTFBLK::improve_ordering(&list, 0);
        return order();
    }

private:
    std::vector<std::unique_ptr<EBASICREGION>> regions_;
};

std::unique_ptr<EBASICREGION> shape(CLASS_ID cls, std::vector<EPOINT> at300, int subtype = 0) {
    auto r = region_with(cls, at300);
    r->set_subtype(subtype);
    return r;
}
std::unique_ptr<EBASICREGION> rect(CLASS_ID cls, float l, float t, float r, float b, int subtype = 0) {
    return shape(cls, {{l, t}, {r, t}, {r, b}, {l, b}}, subtype);
}

}  // namespace

TEST(Stacking, FixedBlocksStayWhereTheyAre) {
    Page page;
    page.add(rect(CID_PAGE_REGION, 0, 0, 2550, 3300));
    page.add(rect(CID_LINE_ART, 10, 10, 500, 500));
    page.add(rect(CID_LINE_ART, 100, 100, 200, 200));  // nested in the one before
    page.add(rect(CID_OUTLINES, 150, 150, 160, 160, 4));
    page.add(rect(CID_OUTLINES, 120, 120, 170, 170, 5));
    EXPECT_EQ(page.improved(), "ABCDE");
}

TEST(Stacking, BlocksOverlappingLineArtGoBeforeTheFirstSuchBlock) {
    Page page;
    page.add(rect(CID_LINE_ART, 0, 0, 100, 100));        // A
    page.add(rect(CID_GRAY_PHOTO, 500, 500, 600, 600));   // B: overlaps no line art
    page.add(rect(CID_LINE_ART, 1000, 0, 1100, 100));     // C
    page.add(rect(CID_GRAY_PHOTO, 100, 50, 200, 150));    // D: touches A's edge
    page.add(rect(CID_OUTLINES, 1050, 50, 1300, 80, 1));  // E: overlaps C only
    page.add(rect(CID_OUTLINES, 1050, 50, 1060, 60, 4));  // F: fixed, stays
    EXPECT_EQ(page.improved(), "DABECF");
}

TEST(Stacking, BlocksThatDoNotOverlapKeepTheirOrder) {
    Page page;
    page.add(rect(CID_GRAY_PHOTO, 0, 0, 100, 100));
    page.add(rect(CID_GRAY_PHOTO, 101, 0, 200, 100));
    page.add(rect(CID_COLOUR_3102, 0, 101, 100, 200));
    EXPECT_EQ(page.improved(), "ABC");
}

TEST(Stacking, AxisNestingPutsTheOuterBlockFirst) {
    // The inner block's x range lies inside the outer's: it lies on the outer
    // one, which must be drawn first. The outer triangle's apex stays clear of
    // the inner block's corners, so the relation goes one way only.
    for (bool outer_first : {true, false}) {
        Page page;
        auto outer = shape(CID_GRAY_PHOTO, {{0, 100}, {300, 100}, {150, 50}});
        auto inner = rect(CID_GRAY_PHOTO, 100, 60, 200, 200);
        if (outer_first) {
            page.add(std::move(outer));
            page.add(std::move(inner));
            EXPECT_EQ(page.improved(), "AB");
        } else {
            page.add(std::move(inner));
            page.add(std::move(outer));
            EXPECT_EQ(page.improved(), "BA");
        }
    }
}

TEST(Stacking, MutualCoverIsDecidedByTheShareOfTheBoxTheOutlineFills) {
    // Each covers a corner of the other's bounds; the triangle fills half its
    // box, the rectangle all of it, so the triangle goes first.
    for (bool rectangle_first : {true, false}) {
        Page page;
        auto rectangle = rect(CID_GRAY_PHOTO, 0, 0, 100, 100);
        auto triangle = shape(CID_COLOUR_3102, {{40, 40}, {170, 40}, {40, 170}});
        if (rectangle_first) {
            page.add(std::move(rectangle));
            page.add(std::move(triangle));
            EXPECT_EQ(page.improved(), "BA");
        } else {
            page.add(std::move(triangle));
            page.add(std::move(rectangle));
            EXPECT_EQ(page.improved(), "AB");
        }
    }
}

TEST(Stacking, EqualProductsKeepTheOrder) {
    for (int first : {0, 1}) {
        Page page;
        float at[2][2] = {{0, 0}, {50, 50}};
        page.add(rect(CID_GRAY_PHOTO, at[first][0], at[first][1], at[first][0] + 100, at[first][1] + 100));
        page.add(rect(CID_GRAY_PHOTO, at[1 - first][0], at[1 - first][1], at[1 - first][0] + 100,
                      at[1 - first][1] + 100));
        EXPECT_EQ(page.improved(), "AB");
    }
}

TEST(Stacking, IdenticalBoxesAreDecidedByTheCornerTestAlone) {
    // The rectangle covers the diamond's box corners; the diamond covers none
    // of the rectangle's. The diamond goes under, whatever the input order.
    for (bool diamond_first : {true, false}) {
        Page page;
        auto diamond = shape(CID_GRAY_PHOTO, {{50, 0}, {100, 50}, {50, 100}, {0, 50}});
        auto rectangle = rect(CID_GRAY_PHOTO, 0, 0, 100, 100);
        if (diamond_first) {
            page.add(std::move(diamond));
            page.add(std::move(rectangle));
            EXPECT_EQ(page.improved(), "AB");
        } else {
            page.add(std::move(rectangle));
            page.add(std::move(diamond));
            EXPECT_EQ(page.improved(), "BA");
        }
    }
}

TEST(Stacking, ACycleOfCoveringStopsAfterOnePassPerMovableBlock) {
    // A covers a corner of B, B of C and C of A (triangles below their
    // diagonals), and none the other way: every pass moves a block. With three
    // movable blocks the third pass is the last: A, C, B (a fourth pass would
    // give B, A, C; no limit would never end).
    Page page;
    page.add(shape(CID_GRAY_PHOTO, {{0, 0}, {100, 0}, {100, 100}}));
    page.add(shape(CID_GRAY_PHOTO, {{50, 30}, {150, 30}, {150, 130}}));
    page.add(shape(CID_GRAY_PHOTO, {{20, 60}, {120, 60}, {120, 160}}));
    EXPECT_EQ(page.improved(), "ACB");
}

TEST(Stacking, EmptyListIsLeftAlone) {
    RTFBLK_LIST list;
    RTFBLK::improve_ordering(&list, 0);
    RTFBLK::improve_ordering(nullptr, 0);
    EXPECT_TRUE(list.empty());
}

namespace {

// The stacking rule walked pair by pair over a vector, the way it reads: the
// reference the destination's indexed walk must agree with on any page.
bool fixed_block(RTFBLK* b) {
    ETYPEDREGION* r = b->get_region();
    const CLASS_ID t = r->ClassID();
    return t == CID_PAGE_REGION || t == CID_LINE_ART || (t == CID_OUTLINES && (r->subtype == 4 || r->subtype == 5));
}

EPOLYGON* outline_at_300(RTFBLK* b) {
    EPOLYGON* p = nullptr;
    b->get_region()->GetPolygon(&p);
    p->GetCoordXlator().SetActiveCoordinateSpace(ERESOLUTION(300, 300), EPOINT(0, 0));
    return p;
}

bool covers(RTFBLK* top, RTFBLK* under) {
    const BOX& a = top->get_box();
    const BOX& b = under->get_box();
    if (!a.overlap(b)) return false;
    if (b.left() <= a.left() && a.right() <= b.right() && !(a.left() == b.left() && a.right() == b.right()))
        return true;
    if (b.bottom() <= a.bottom() && a.top() <= b.top() && !(a.bottom() == b.bottom() && a.top() == b.top()))
        return true;
    const ERECTANGLE r = outline_at_300(under)->BoundingBox();
    EPOLYGON* mine = outline_at_300(top);
    for (const EPOINT& c : {EPOINT(r.Left(), r.Top()), EPOINT(r.Right(), r.Top()), EPOINT(r.Left(), r.Bottom()),
                            EPOINT(r.Right(), r.Bottom())})
        if (mine->In(c)) return true;
    return false;
}

std::vector<RTFBLK*> pairwise_order(std::vector<RTFBLK*> v) {
    for (size_t i = 0; i < v.size();) {
        RTFBLK* x = v[i];
        size_t next = i + 1;
        if (!fixed_block(x)) {
            size_t e = 0;
            while (e < i && !(v[e]->get_type() == CID_LINE_ART && v[e]->get_box().overlap(x->get_box()))) ++e;
            if (e != i) {
                v.erase(v.begin() + (long)i);
                v.insert(v.begin() + (long)e, x);
                next = e + 2;  // on after the line art, which is now at e + 1
            }
        }
        i = next;
    }
    int movable = 0;
    for (RTFBLK* b : v) movable += !fixed_block(b);
    int passes = 0;
    bool moved;
    do {
        moved = false;
        for (size_t fi = 0; fi < v.size(); ++fi) {
            RTFBLK* f = v[fi];
            if (fixed_block(f)) continue;
            for (size_t mi = fi + 1; mi < v.size();) {
                RTFBLK* m = v[mi];
                if (fixed_block(m) || !covers(f, m)) {
                    ++mi;
                    continue;
                }
                bool move = true;
                if (covers(m, f))
                    move = (double)m->get_box().area() * outline_at_300(f)->Area() >
                           (double)f->get_box().area() * outline_at_300(m)->Area();
                if (move) {
                    v.erase(v.begin() + (long)mi);
                    v.insert(v.begin() + (long)fi, m);
                    ++fi;
                    mi = fi + 1;
                    moved = true;
                } else {
                    ++mi;
                }
            }
        }
        ++passes;
    } while (moved && passes < movable);
    return v;
}

}  // namespace

TEST(Stacking, AgreesWithThePairwiseWalkOnCrowdedPages) {
    // Random pages of rectangles and triangles of every class, crowded enough
    // that most blocks overlap several others (cycles, mutual cover, identical
    // boxes, boxes spanning the page), from a handful of blocks to a few
    // hundred, so that the index's cells, its page-wide boxes and several
    // passes all come into play. The last pages are movable blocks that all
    // overlap each other, too many pairs for the destination to keep its
    // decisions.
    std::mt19937 random(20261213);
    const CLASS_ID classes[] = {CID_GRAY_PHOTO, CID_COLOUR_3102, CID_COLOUR_3103, CID_PALETTE_IMAGE,
                                CID_LINE_ART,   CID_OUTLINES,    CID_PAGE_REGION};
    for (int trial = 0; trial < 121; ++trial) {
        const bool all_overlap = trial == 120;
        const int n = trial < 100 ? 2 + trial % 40 : all_overlap ? 300 : 150 + 50 * (trial % 5);
        const float extent = trial % 3 == 0 && !all_overlap ? 300.0f : 1200.0f;
        std::vector<int> half_widths(n);
        // Widest first but for a few, so that the walk settles in a few passes.
        for (int i = 0; i < n; ++i) half_widths[(size_t)i] = n - i;
        for (int k = 0; k < 8; ++k) std::swap(half_widths[random() % n], half_widths[random() % n]);
        std::vector<std::unique_ptr<EBASICREGION>> regions;
        RTFBLK_LIST list;
        std::vector<RTFBLK*> given;
        for (int i = 0; i < n; ++i) {
            auto at = [&](float limit) { return (float)(random() % (unsigned)limit); };
            const CLASS_ID cls = classes[random() % (all_overlap ? 4 : i == 0 ? 7 : 6)];  // the first four move
            float l = at(extent), t = at(extent);
            float w = random() % 8 == 0 ? extent : 1 + at(extent / 4), h = random() % 8 == 0 ? extent : 1 + at(extent / 4);
            if (all_overlap) {  // every box holds the page's middle, each a different width
                l = extent / 2 - (float)half_widths[(size_t)i], w = 2.0f * (float)half_widths[(size_t)i];
                t = at(extent / 2), h = extent / 2 + at(extent / 2);
            }
            if (random() % 10 == 0 && !given.empty()) {  // the very box of an earlier block
                const BOX& b = given[random() % given.size()]->get_box();
                l = b.left(), t = b.bottom(), w = b.right() - b.left(), h = b.top() - b.bottom();
            }
            std::vector<EPOINT> corners = {{l, t}, {l + w, t}, {l + w, t + h}, {l, t + h}};
            if (random() % 3 == 0) corners.erase(corners.begin() + (long)(random() % 4));
            auto region = region_with(cls, corners);
            region->set_subtype((int)(random() % 6));
            region->number = i;
            auto* block = new RTFBLK(region.get());
            list.add_to_end(block);
            given.push_back(block);
            regions.push_back(std::move(region));
        }
        const std::vector<RTFBLK*> expected = pairwise_order(given);
        RTFBLK::improve_ordering(&list, 0);
        std::vector<RTFBLK*> got;
        RTFBLK_IT it(&list);
        for (int i = 0; i < list.length(); ++i, it.forward()) got.push_back(it.data());
        ASSERT_EQ(got, expected) << "trial " << trial << ", " << n << " blocks";
    }
}
