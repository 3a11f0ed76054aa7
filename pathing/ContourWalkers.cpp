// The quadrant walkers. The four follow one plan in mirror images, but which
// end of a wall they begin at, the order of their proposals and their
// direction masks differ, so each is written out.
#include "pathing/ContourWalkers.h"

#include "host/HostAssert.h"
#include "pathing/ObstacleView.h"

#include <algorithm>

namespace {

// An edge's values with the box adjustments or the widened ones.
struct EdgeValues {
    // The line the edge lies on, y for walls above and below, x for walls left and right. `low`
    // and `high` are its two ends along the other axis.
    int32_t position;
    int32_t low;
    int32_t high;
};

// Each of the three values has its own entry in `adj`: the position uses the edge's side, the ends
// use two small indices packed into `codes`. A position of 100 with an entry of 7 becomes 107.
EdgeValues Values(const std::array<int16_t, 4>& adj, const TCONTOUR& c) {
    return {c.position + adj[c.side], c.low + adj[c.codes & kContourLowAdjustMask],
            c.high + adj[(c.codes >> kContourHighAdjustShift) & 3]};
}

// A walker's working state: the point and window, the current wall piece.
struct Walk {
    TOBSTACLEVIEW& view;
    // Working copies of the view's point and window. Only `py` changes: the first sweep moves it
    // to the line it reached, and the second sweep starts from there.
    int32_t px, py, wl, wt, wr, wb;

    explicit Walk(TOBSTACLEVIEW& v)
        : view(v), px(v.pointX), py(v.pointY), wl(v.windowLeft), wt(v.windowTop), wr(v.windowRight),
          wb(v.windowBottom) {}

    EdgeValues Adjusted(const TCONTOUR& c) const { return Values(view.header.adjust, c); }
    EdgeValues Widened(const TCONTOUR& c) const { return Values(view.header.widened, c); }
    void Propose(int32_t x, int32_t y, uint8_t mask) { AddCandidatePoint(view, x, y, mask); }
    // The entry before or after `c` in its local list, or null.
    const TCONTOUR* Before(const TCONTOUR* c) const {
        // Stepping by pointer works only for entries that lie in the view's own lists, which is
        // where the scans and nearestEdges must take them from.
        return c == view.header.lists[c->side] ? nullptr : c - 1;
    }
    const TCONTOUR* After(const TCONTOUR* c) const {
        const TCONTOUR* end = view.header.lists[c->side] + view.header.lengths[c->side];
        return c + 1 >= end ? nullptr : c + 1;
    }
    // Null when the view has no nearest edge on that side. The sweeps then go by the window alone.
    const TCONTOUR* Near(uint32_t side) const { return view.nearestEdges[side]; }
    // A strip between two corners: goal test and explored rectangle.
    void Strip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // The corners may come in any order, so the walkers can all pass the far corner first,
        // whichever way they went.
        const TRECT16 r{int16_t(std::min(x0, x1)), int16_t(std::min(y0, y1)), int16_t(std::max(x0, x1)),
                        int16_t(std::max(y0, y1))};
        AddGoalIfInBox(view, r);
        AddExploredRect(view, r);
    }
};

// FirstContourUp and FirstContourLeft from the point's own line, on the
// local lists: every entry of the lists above and left lies before the
// point's line (the copies take no other), so the scan starts at the list's
// end without looking for its start.
[[gnu::always_inline]] inline const TCONTOUR* FirstLocalBefore(uint32_t side, [[maybe_unused]] int32_t from,
                                                               const TCONTOURS& h, int32_t spanLow,
                                                               int32_t spanHigh, int32_t to) {
    KAVEL_ASSERT(side == kContourAbove || side == kContourLeft);
    const int32_t length = h.lengths[side];
    // Checks the shortcut: a real search for the start must give the end of the list. `from`
    // serves only this check, hence its maybe_unused mark.
    KAVEL_ASSERT(contour_scan::FirstAtLeast(h.lists[side], length, from - h.adjust[side] + 1) ==
                 std::max(length, 0));
    return contour_scan::ScanDownFrom(side, length - 1, h, spanLow, spanHigh, to);
}

// FirstContourRight and FirstContourDown from the line past the point's,
// on the local lists: the only entries of the lists right and below that lie
// before that line are unit sides on the point's own line, seldom any, so
// a look from the list's start finds the scan's start sooner than halving.
[[gnu::always_inline]] inline const TCONTOUR* FirstLocalAfter(uint32_t side, int32_t from, const TCONTOURS& h,
                                                              int32_t spanLow, int32_t spanHigh, int32_t to) {
    KAVEL_ASSERT(side == kContourRight || side == kContourBelow);
    const TCONTOUR* list = h.lists[side];
    const int32_t length = h.lengths[side];
    const int32_t a = h.adjust[side];
    int32_t first = 0;
    // Positions in the list are unadjusted, so the adjustment is taken off the starting line
    // instead. With `from` 101 and an adjustment of -6, the first entry at 107 or more is the
    // start.
    while (first < length && list[first].position < from - a)
        ++first;
    return contour_scan::ScanUpFrom(side, first, h, spanLow, spanHigh, to);
}

// Picks the mask for the corner where a wall line meets the window side. In UpLeftFirst with the
// window side at 50, a wall end at 40 lies past it and gives 0x84, an end at 60 leaves a gap and
// gives 0x9D, and an end at exactly 50 gives 0x9C if it is an outer end, else 0.
uint8_t EndMask(int32_t end, int32_t windowSide, bool pastWhenLess, uint8_t past, bool outer, uint8_t ends,
                uint8_t open) {
    if (pastWhenLess ? end < windowSide : end > windowSide)
        return past;
    if (end == windowSide)
        return outer ? ends : 0;
    return open;
}

bool LowOuter(const TCONTOUR& c) {
    return (c.codes & kContourLowOuter) != 0;
}
bool HighOuter(const TCONTOUR& c) {
    return (c.codes & kContourHighOuter) != 0;
}

// ---- Up-left ----

// First sweep: left under the walls above; returns false when the walker ends.
bool UpLeftFirst(Walk& w, int32_t& keep) {
    // Without room to the left there is nothing to sweep here. The second sweep still runs if
    // there is room above, with the window side as its limit.
    if (!(w.wl < w.px)) {
        keep = w.wl;
        return w.py > w.wt;
    }
    const TCONTOUR* le = w.Near(kContourLeft);
    const int32_t l = le ? w.Adjusted(*le).low - 1 : 0;
    // The sweep may not go past the upper end of the nearest left wall, because the space beside
    // it changes there. With the window top at 100 and that wall's adjusted low end at 141, the
    // sweep stops at 140. Without such a wall `l` is unused.
    const int32_t lim = le ? std::max(w.wt, l) : w.wt;
    // The adjusted position of a wall above is one less than the line of its widened copy, so the
    // bounds are one less than the lines meant.
    const TCONTOUR* e = FirstLocalBefore(kContourAbove, w.py - 1, w.view.header, w.wl, w.px, lim - 1);
    int32_t y;
    uint8_t m;
    if (!e) {
        y = lim;
        keep = w.wl;
        m = 0x9D;
    } else {
        EdgeValues cw = w.Widened(*e);
        y = cw.position;
        // The scan meets the piece nearest to the point's column first. Its right end is therefore
        // the limit for the second sweep, which goes on upward between that end and the point.
        keep = cw.high;
        if (cw.high < w.px)
            w.Propose(cw.high, y, 0x11);
        else
            w.Propose(w.px, y, 0x22);
        const TCONTOUR* cur = e;
        if (w.wl < cw.low) {
            // Follows further pieces on the same line towards the window side and proposes both
            // ends of each gap. It leaves `cur` and `cw` at the last piece reached, which EndMask
            // needs below.
            for (;;) {
                w.Propose(cw.low, y, 0x18);
                const TCONTOUR* prev = w.Before(cur);
                if (!prev || w.Adjusted(*prev).position + 1 != y || w.Adjusted(*prev).high + 1 <= w.wl)
                    break;
                cur = prev;
                cw = w.Widened(*cur);
                if (w.wl <= cw.high)
                    w.Propose(cw.high, y, 0x11);
                if (cw.low <= w.wl)
                    break;
            }
        }
        m = EndMask(cw.low, w.wl, true, 0x84, LowOuter(*cur), 0x9C, 0x9D);
    }
    // A wall on the left removes directions from the far corner's mask, and more of them when the
    // sweep stopped short of that wall's end. From 0x9D the first step leaves 0x99 and the second
    // 0x11.
    if (le) {
        m &= uint8_t(~0x04);
        if (l < y)
            m &= 0x73;
    }
    // A strip without height has both left corners on one point, so the second corner's directions
    // are merged into the mask instead of being proposed separately.
    if (y < w.py)
        w.Propose(w.wl, w.py, 0xEE);
    else
        m |= 0x44;
    w.Propose(w.wl, y, m);
    // At the window top the second sweep does not run, and it is the one that would propose this
    // corner, so it is done here.
    if (y == w.wt)
        w.Propose(w.px, y, 0x7B);
    w.Strip(w.wl, y, w.px, w.py);
    w.py = y;
    return y > w.wt;
}

// Sweeps left from the point's column, between the window top and the line the first sweep
// reached, and goes no further than `keep`. It is the first sweep with the axes exchanged, and it
// ends the walker.
void UpLeftSecond(Walk& w, int32_t keep) {
    const TCONTOUR* ua = w.Near(kContourAbove);
    const int32_t u = ua ? w.Adjusted(*ua).low - 1 : 0;
    const int32_t lim = ua ? std::max(keep, u) : keep;
    const TCONTOUR* e = FirstLocalBefore(kContourLeft, w.px - 1, w.view.header, w.wt, w.py, lim - 1);
    int32_t x;
    uint8_t m;
    if (!e) {
        x = lim;
        m = 0x9D;
    } else {
        EdgeValues cw = w.Widened(*e);
        x = cw.position;
        // A wall stopped the sweep before the limit, so the line of the first sweep gets a corner
        // at this wall.
        if (keep < x)
            w.Propose(x, w.py, 0x08);
        if (cw.high < w.py)
            w.Propose(x, cw.high, 0x84);
        const TCONTOUR* cur = e;
        if (w.wt < cw.low) {
            for (;;) {
                w.Propose(x, cw.low, 0x88);
                const TCONTOUR* prev = w.Before(cur);
                if (!prev || w.Adjusted(*prev).position + 1 != x || w.Adjusted(*prev).high + 1 <= w.wt)
                    break;
                cur = prev;
                cw = w.Widened(*cur);
                if (w.wt <= cw.high)
                    w.Propose(x, cw.high, 0x84);
                if (cw.low <= w.wt)
                    break;
            }
        }
        m = EndMask(cw.low, w.wt, true, 0x11, LowOuter(*cur), 0x99, 0x9D);
    }
    if (ua) {
        m &= uint8_t(~0x01);
        if (u < x)
            m &= 0xE6;
    }
    if (x < w.px)
        w.Propose(w.px, w.wt, 0x7B);
    else
        m |= 0x21;
    w.Propose(x, w.wt, m);
    w.Strip(x, w.wt, w.px, w.py);
}

// ---- Down-left ----

bool DownLeftFirst(Walk& w, int32_t& keep) {
    // With no room to the left only the second sweep remains, and only if the window reaches below
    // the point.
    if (!(w.wl < w.px)) {
        keep = w.wl;
        return w.py < w.wb;
    }
    const TCONTOUR* le = w.Near(kContourLeft);
    const int32_t l = le ? w.Adjusted(*le).high + 1 : 0;
    const int32_t lim = le ? std::min(w.wb, l) : w.wb;
    const TCONTOUR* e = FirstLocalAfter(kContourBelow, w.py + 1, w.view.header, w.wl, w.px, lim + 1);
    int32_t y;
    uint8_t m;
    EdgeValues ew{};
    if (!e) {
        y = lim;
        keep = w.wl;
        m = 0xCE;
    } else {
        ew = w.Widened(*e);
        y = ew.position;
        // Here the scan runs up the list and meets the piece at the window side first, so the far
        // corner's mask is known at once. The right end that limits the second sweep is found only
        // by the loop further down.
        m = EndMask(ew.low, w.wl, true, 0x88, LowOuter(*e), 0xCC, 0xCE);
    }
    if (le) {
        m &= uint8_t(~0x08);
        if (y < l)
            m &= 0x73;
    }
    if (y > w.py)
        w.Propose(w.wl, w.py, 0xBD);
    else
        m |= 0x11;
    w.Propose(w.wl, y, m);
    if (y == w.wb)
        w.Propose(w.px, y, 0x77);
    if (e) {
        if (w.wl < ew.low)
            w.Propose(ew.low, y, 0x44);
        if (w.px < ew.high) {
            w.Propose(w.px, y, 0x21);
            keep = w.px;
        } else {
            const TCONTOUR* cur = e;
            EdgeValues cw = ew;
            // Walks along the line towards the point, and `keep` follows the right end of each
            // piece. With the point at x 100 and pieces 40 to 60 and 70 to 120, `keep` is first
            // 60; the second piece then covers the point's column, so `keep` becomes 100 and
            // leaves the second sweep no width.
            for (;;) {
                keep = cw.high;
                w.Propose(cw.high, y, 0x42);
                const TCONTOUR* next = w.After(cur);
                if (!next || w.Widened(*next).position != y)
                    break;
                const EdgeValues nw = w.Widened(*next);
                if (w.px < nw.low)
                    break;
                w.Propose(nw.low, y, 0x44);
                cur = next;
                cw = nw;
                if (w.px < cw.high) {
                    w.Propose(w.px, y, 0x21);
                    keep = w.px;
                    break;
                }
            }
        }
    }
    w.Strip(w.wl, w.py, w.px, y);
    w.py = y;
    return y < w.wb;
}

void DownLeftSecond(Walk& w, int32_t keep) {
    const TCONTOUR* d = w.Near(kContourBelow);
    const int32_t u = d ? w.Adjusted(*d).low - 1 : 0;
    // The limit is whichever lies nearer to the point: where the first sweep left an opening, or
    // just beyond the left end of the nearest wall below.
    const int32_t lim = d ? std::max(keep, u) : keep;
    const TCONTOUR* e = FirstLocalBefore(kContourLeft, w.px - 1, w.view.header, w.py, w.wb, lim - 1);
    int32_t x;
    uint8_t m;
    EdgeValues ew{};
    if (!e) {
        x = lim;
        m = 0xCE;
    } else {
        ew = w.Widened(*e);
        x = ew.position;
        // The scan comes down the list and meets the lowest piece on the screen first, the one at
        // the window bottom, so the far corner is settled before the loop climbs back towards the
        // starting line.
        m = EndMask(ew.high, w.wb, false, 0x42, HighOuter(*e), 0xC6, 0xCE);
    }
    if (d) {
        m &= uint8_t(~0x02);
        if (u < x)
            m &= 0xB9;
    }
    if (x < w.px)
        w.Propose(w.px, w.wb, 0x77);
    else
        m |= 0x22;
    w.Propose(x, w.wb, m);
    if (keep < x)
        w.Propose(x, w.py, 0x04);
    if (e) {
        if (ew.high < w.wb)
            w.Propose(x, ew.high, 0x84);
        const TCONTOUR* cur = e;
        EdgeValues cw = ew;
        // Climbs from piece to piece. With the start at y 50, the window bottom at 200 and pieces
        // 150 to 180 and 80 to 100, the corners proposed after 180 are 150, 100 and 80. A piece
        // that reaches above the starting line ends the climb.
        for (;;) {
            if (cw.low < w.py)
                break;
            w.Propose(x, cw.low, 0x88);
            const TCONTOUR* prev = w.Before(cur);
            if (!prev)
                break;
            const EdgeValues pw = w.Widened(*prev);
            if (pw.position == x && pw.high >= w.py) {
                if (pw.high <= w.wb)
                    w.Propose(x, pw.high, 0x84);
                cur = prev;
                cw = pw;
                continue;
            }
            w.Propose(x, w.py, 0x84);
            break;
        }
    }
    w.Strip(x, w.wb, w.px, w.py);
}

// ---- Down-right ----

bool DownRightFirst(Walk& w, int32_t& keep) {
    // With no room to the right only the downward sweep remains, and only if the window reaches
    // below the point.
    if (!(w.px < w.wr)) {
        keep = w.wr;
        return w.py < w.wb;
    }
    const TCONTOUR* ri = w.Near(kContourRight);
    const int32_t l = ri ? w.Adjusted(*ri).high + 1 : 0;
    const int32_t lim = ri ? std::min(w.wb, l) : w.wb;
    const TCONTOUR* e = FirstLocalAfter(kContourBelow, w.py + 1, w.view.header, w.px, w.wr, lim + 1);
    int32_t y;
    uint8_t m;
    if (!e) {
        y = lim;
        keep = w.wr;
        m = 0x67;
    } else {
        EdgeValues cw = w.Widened(*e);
        y = cw.position;
        // As in the up-left walker, the nearest piece comes first, so its left end gives the limit
        // at once and the loop only has to follow the line out to the window side.
        keep = cw.low;
        if (w.px < cw.low)
            w.Propose(cw.low, y, 0x44);
        const TCONTOUR* cur = e;
        if (cw.high < w.wr) {
            for (;;) {
                w.Propose(cw.high, y, 0x42);
                const TCONTOUR* next = w.After(cur);
                // For a wall below, the adjusted position is one more than the widened line, so
                // this tests whether the next piece lies on the same line. A piece that begins at
                // or past the window side is not followed.
                if (!next || w.Adjusted(*next).position != y + 1 || w.Adjusted(*next).low - 1 >= w.wr)
                    break;
                cur = next;
                cw = w.Widened(*cur);
                if (cw.low <= w.wr)
                    w.Propose(cw.low, y, 0x44);
                if (!(cw.high < w.wr))
                    break;
            }
        }
        m = EndMask(cw.high, w.wr, false, 0x21, HighOuter(*cur), 0x63, 0x67);
    }
    // A wall on the right narrows the mask in the same two steps: 0x67 becomes 0x66, and 0x44 if
    // the sweep stopped short of that wall's lower end.
    if (ri) {
        m &= uint8_t(~0x01);
        if (y < l)
            m &= 0xDC;
    }
    if (y > w.py)
        w.Propose(w.wr, w.py, 0xBB);
    else
        m |= 0x18;
    w.Propose(w.wr, y, m);
    if (y == w.wb)
        w.Propose(w.px, y, 0xDE);
    w.Strip(w.wr, y, w.px, w.py);
    w.py = y;
    return y < w.wb;
}

void DownRightSecond(Walk& w, int32_t keep) {
    const TCONTOUR* d = w.Near(kContourBelow);
    const int32_t u = d ? w.Adjusted(*d).high + 1 : 0;
    // To the right the smaller value is the nearer one, so the limit is a minimum here where the
    // leftward sweeps take a maximum.
    const int32_t lim = d ? std::min(keep, u) : keep;
    const TCONTOUR* e = FirstLocalAfter(kContourRight, w.px + 1, w.view.header, w.py, w.wb, lim + 1);
    int32_t x;
    uint8_t m;
    if (!e) {
        x = lim;
        m = 0x67;
    } else {
        EdgeValues cw = w.Widened(*e);
        x = cw.position;
        if (x < keep)
            w.Propose(x, w.py, 0x02);
        if (w.py < cw.low)
            w.Propose(x, cw.low, 0x21);
        const TCONTOUR* cur = e;
        if (cw.high < w.wb) {
            for (;;) {
                w.Propose(x, cw.high, 0x22);
                const TCONTOUR* next = w.After(cur);
                if (!next || w.Adjusted(*next).position != x + 1 || w.Adjusted(*next).low - 1 >= w.wb)
                    break;
                cur = next;
                cw = w.Widened(*cur);
                // The upper corner is proposed only if it lies within the swept span, from the
                // starting line to the window bottom.
                if (w.py <= cw.low && cw.low <= w.wb)
                    w.Propose(x, cw.low, 0x21);
                if (!(cw.high < w.wb))
                    break;
            }
        }
        m = EndMask(cw.high, w.wb, false, 0x44, HighOuter(*cur), 0x66, 0x67);
    }
    if (d) {
        m &= uint8_t(~0x04);
        if (x < u)
            m &= 0xB9;
    }
    if (x > w.px)
        w.Propose(w.px, w.wb, 0xDE);
    else
        m |= 0x88;
    w.Propose(x, w.wb, m);
    w.Strip(x, w.wb, w.px, w.py);
}

// ---- Up-right ----

bool UpRightFirst(Walk& w, int32_t& keep) {
    // With no room to the right only the second sweep remains, and only if the window reaches
    // above the point.
    if (!(w.px < w.wr)) {
        keep = w.wr;
        return w.py > w.wt;
    }
    const TCONTOUR* ri = w.Near(kContourRight);
    const int32_t l = ri ? w.Adjusted(*ri).low - 1 : 0;
    const int32_t lim = ri ? std::max(w.wt, l) : w.wt;
    const TCONTOUR* e = FirstLocalBefore(kContourAbove, w.py - 1, w.view.header, w.px, w.wr, lim - 1);
    int32_t y;
    uint8_t m;
    EdgeValues ew{};
    if (!e) {
        y = lim;
        keep = w.wr;
        m = 0x3B;
    } else {
        ew = w.Widened(*e);
        y = ew.position;
        // The piece at the window side is met first, as in the down-left walker, so the mask comes
        // before the loop that looks for the limit.
        m = EndMask(ew.high, w.wr, false, 0x22, HighOuter(*e), 0x33, 0x3B);
    }
    if (ri) {
        m &= uint8_t(~0x02);
        if (l < y)
            m &= 0xDC;
    }
    if (y < w.py)
        w.Propose(w.wr, w.py, 0xE7);
    else
        m |= 0x44;
    w.Propose(w.wr, y, m);
    if (y == w.wt)
        w.Propose(w.px, y, 0xDD);
    if (e) {
        if (ew.high < w.wr)
            w.Propose(ew.high, y, 0x11);
        // The wall already covers the point's column, so there is no opening beside it and the
        // second sweep gets no width.
        if (ew.low < w.px) {
            keep = w.px;
        } else {
            const TCONTOUR* cur = e;
            EdgeValues cw = ew;
            // Works back towards the point, with `keep` following the left end of each piece. With
            // the point at x 100 and pieces 150 to 180 and 220 to 260, `keep` is 220 and then 150.
            // A piece that ends left of the point is not followed.
            for (;;) {
                keep = cw.low;
                w.Propose(cw.low, y, 0x18);
                const TCONTOUR* prev = w.Before(cur);
                if (!prev || w.Widened(*prev).position != y)
                    break;
                const EdgeValues pw = w.Widened(*prev);
                if (pw.high < w.px)
                    break;
                if (pw.high <= w.wr)
                    w.Propose(pw.high, y, 0x11);
                cur = prev;
                cw = pw;
                if (cw.low < w.px) {
                    keep = w.px;
                    break;
                }
            }
        }
    }
    w.Strip(w.wr, y, w.px, w.py);
    w.py = y;
    return y > w.wt;
}

void UpRightSecond(Walk& w, int32_t keep) {
    const TCONTOUR* ua = w.Near(kContourAbove);
    const int32_t u = ua ? w.Adjusted(*ua).high + 1 : 0;
    // With the opening at 150 and the nearest wall above ending at an adjusted 129, the sweep
    // stops at 130.
    const int32_t lim = ua ? std::min(keep, u) : keep;
    const TCONTOUR* e = FirstLocalAfter(kContourRight, w.px + 1, w.view.header, w.wt, w.py, lim + 1);
    int32_t x;
    uint8_t m;
    EdgeValues ew{};
    if (!e) {
        x = lim;
        m = 0x3B;
    } else {
        ew = w.Widened(*e);
        x = ew.position;
        m = EndMask(ew.low, w.wt, true, 0x18, LowOuter(*e), 0x39, 0x3B);
    }
    if (ua) {
        m &= uint8_t(~0x08);
        if (x < u)
            m &= 0xD6;
    }
    if (x > w.px)
        w.Propose(w.px, w.wt, 0xDD);
    else
        m |= 0x84;
    w.Propose(x, w.wt, m);
    if (x < keep)
        w.Propose(x, w.py, 0x01);
    if (e) {
        if (w.wt < ew.low)
            w.Propose(x, ew.low, 0x21);
        const TCONTOUR* cur = e;
        EdgeValues cw = ew;
        // Goes down the wall line towards the starting line and ends at a piece that reaches below
        // it. If the next entry is not on this line or begins below the start, the corner on the
        // starting line is proposed instead.
        for (;;) {
            if (w.py < cw.high)
                break;
            w.Propose(x, cw.high, 0x22);
            const TCONTOUR* next = w.After(cur);
            if (!next)
                break;
            const EdgeValues nw = w.Widened(*next);
            if (nw.position == x && nw.low <= w.py) {
                if (nw.low >= w.wt)
                    w.Propose(x, nw.low, 0x21);
                cur = next;
                cw = nw;
                continue;
            }
            w.Propose(x, w.py, 0x21);
            break;
        }
    }
    w.Strip(x, w.wt, w.px, w.py);
}

// The two sweeps are template arguments, so each walker gets its own copy with direct calls.
// `keep` is set on every path of the first sweep, and its result decides whether the second one
// runs.
template <bool (*First)(Walk&, int32_t&), void (*Second)(Walk&, int32_t)>
void RunWalker(TOBSTACLEVIEW& view) {
    // A fresh copy for each walker: the line moved by one does not reach the next, while proposals
    // and explored rectangles gather in the view they share.
    Walk w(view);
    int32_t keep = 0;
    if (First(w, keep))
        Second(w, keep);
}

} // namespace

void WalkUpRight(TOBSTACLEVIEW& view) {
    RunWalker<UpRightFirst, UpRightSecond>(view);
}
void WalkDownRight(TOBSTACLEVIEW& view) {
    RunWalker<DownRightFirst, DownRightSecond>(view);
}
void WalkDownLeft(TOBSTACLEVIEW& view) {
    RunWalker<DownLeftFirst, DownLeftSecond>(view);
}
void WalkUpLeft(TOBSTACLEVIEW& view) {
    RunWalker<UpLeftFirst, UpLeftSecond>(view);
}
