#pragma once
// The main window's layout as a function of its measures. Everything here is
// in twips, the unit of the settings file; the window converts its pixels
// (twips.h) before and after. Positions are relative to the client area: the
// window's inside below the menu bar, toolbar and status bar included.

#include <QList>
#include <QRect>
#include <optional>

struct TwipsRect {
    double left = 0, top = 0, width = 0, height = 0;
    bool operator==(const TwipsRect&) const = default;
    // A rectangle with a negative side cannot be applied (a minimised
    // window); the widget then keeps its place.
    bool Valid() const { return width >= 0 && height >= 0; }
};

// Designed measures of the window's controls.
inline constexpr double kSplitterWidth = 50;    // lblSplitter
inline constexpr double kSplitterMargin = 2000; // the tree and the list each keep this much
inline constexpr double kDragRightGap = 10;     // a dragged list ends this short of the edge
inline constexpr double kProgressHeight = 255;  // pbStatus
inline constexpr double kProgressLift = 20;     // pbStatus sits this far above the bottom edge
inline constexpr double kDesignedTreeWidth = 3135;
inline constexpr double kDefaultSplitter = 3000;

struct LayoutInput {
    double scaleWidth = 0, scaleHeight = 0;
    bool toolbarShown = true;
    double toolbarTop = 0, toolbarHeight = 0;
    bool statusShown = true;
    double statusHeight = 0;
    double panel1Width = 0, panel2Width = 0;  // the status bar's two panels
    double progressHeight = kProgressHeight;
    double treeWidth = kDesignedTreeWidth;
    bool explorerStyle = false;
};

struct Layout {
    TwipsRect tree;                     // always placed, also while hidden
    TwipsRect list;
    std::optional<TwipsRect> splitter;  // explorer style only; classic leaves it where it is
    std::optional<TwipsRect> progress;  // while the status bar is shown; else it keeps its place
};

Layout ComputeLayout(const LayoutInput& in);

// The status bar's panels: the text takes two thirds, the progress bar's
// place the rest.
struct StatusPanels {
    double panel1 = 0, panel2 = 0;
};
StatusPanels StatusPanelWidths(double scaleWidth);

// A splitter drag by x from its left edge. The move is refused (nullopt)
// unless the new edge lies strictly between the margins; a refused move
// leaves everything as it was, it is not clamped.
struct SplitterMove {
    double splitterLeft = 0, treeWidth = 0, listLeft = 0, listWidth = 0;
};
std::optional<SplitterMove> DragSplitter(double splitterLeft, double x, double scaleWidth);

// Where a window restored from the settings goes: where it was stored while
// enough of it lies on one of the screens (their available areas, in
// pixels), else onto the nearest screen, kept inside it as far as it fits.
QRect PlaceOnScreens(const QRect& window, const QList<QRect>& screens);
