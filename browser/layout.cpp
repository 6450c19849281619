/*
 * Computes where the main window's parts go, as plain arithmetic that touches no widget and keeps
 * no state between calls. The status panel widths feed the layout input, and the resulting
 * rectangles go back to the form for conversion to pixels. A splitter drag has its own shorter
 * path, while placing a window on the screens works on rectangles alone.
 */
#include "browser/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

Layout ComputeLayout(const LayoutInput& in) {
    Layout out;
    // The band between the bars that are shown.
    double top = 0;
    double height = in.scaleHeight;
    if (in.toolbarShown) {
        top = in.toolbarTop + in.toolbarHeight;
        height -= in.toolbarHeight;
    }
    if (in.statusShown) height -= in.statusHeight;

    // Nothing is clamped here, so a small window can give negative sizes; the form's Place skips
    // rectangles that are not Valid().
    out.tree = TwipsRect{0, top, in.treeWidth, height};
    if (in.statusShown) {
        out.progress = TwipsRect{in.panel1Width, in.scaleHeight - in.progressHeight - kProgressLift,
                                 in.panel2Width, in.progressHeight};
    }
    if (in.explorerStyle) {
        out.list = TwipsRect{in.treeWidth + kSplitterWidth, top,
                             in.scaleWidth - in.treeWidth - kSplitterWidth, height};
        out.splitter = TwipsRect{in.treeWidth, top, kSplitterWidth, height};
    } else {
        out.list = TwipsRect{0, top, in.scaleWidth, height};
    }
    return out;
}

StatusPanels StatusPanelWidths(double scaleWidth) {
    const double w = std::max(0.0, scaleWidth);
    const double panel1 = std::round(w * 2.0 / 3.0);
    // The remainder, not a second rounding, keeps the sum exact: 1000 gives 667 and 333.
    return StatusPanels{panel1, w - panel1};
}

std::optional<SplitterMove> DragSplitter(double splitterLeft, double x, double scaleWidth) {
    const double n = splitterLeft + x;
    // Both bounds are exclusive, so a window no wider than two margins accepts no position.
    if (!std::isfinite(n) || !(n > kSplitterMargin && n < scaleWidth - kSplitterMargin))
        return std::nullopt;
    const double listLeft = n + kSplitterWidth;
    return SplitterMove{n, n, listLeft, scaleWidth - listLeft - kDragRightGap};
}

namespace {

// Pixels between two rectangles (0 when they touch or overlap).
long long Distance(const QRect& a, const QRect& b) {
    const long long dx = std::max({0LL, static_cast<long long>(b.left()) - a.right(),
                                   static_cast<long long>(a.left()) - b.right()});
    const long long dy = std::max({0LL, static_cast<long long>(b.top()) - a.bottom(),
                                   static_cast<long long>(a.top()) - b.bottom()});
    // Left squared because only the order matters: gaps of 30 and 40 give 2500.
    return dx * dx + dy * dy;
}

int Fit(int pos, int size, int areaStart, int areaSize) {
    // Also keeps the clamp's upper bound from falling below its lower one.
    if (size >= areaSize) return areaStart;
    return std::clamp(pos, areaStart, areaStart + areaSize - size);
}

}  // namespace

QRect PlaceOnScreens(const QRect& window, const QList<QRect>& screens) {
    if (screens.isEmpty() || window.isEmpty()) return window;
    // Enough to grab the window and pull it back: a corner of 100 x 50
    // pixels, or all of a smaller window.
    const int needW = std::min(100, window.width());
    const int needH = std::min(50, window.height());
    const QRect* nearest = nullptr;
    long long best = std::numeric_limits<long long>::max();
    for (const QRect& s : screens) {
        const QRect seen = window.intersected(s);
        if (seen.width() >= needW && seen.height() >= needH) return window;
        const long long d = Distance(window, s);
        // On a tie the earlier screen wins.
        if (d < best) {
            best = d;
            nearest = &s;
        }
    }
    QRect moved = window;
    // Only the position changes: x 1900, width 800 on a screen 0 to 1920 becomes 1120.
    moved.moveTo(Fit(window.x(), window.width(), nearest->x(), nearest->width()),
                 Fit(window.y(), window.height(), nearest->y(), nearest->height()));
    return moved;
}
