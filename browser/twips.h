#pragma once
// Window measures are kept in twips (1/1440 inch) in the settings file and
// in pixels on screen; this is the one place that converts between them.

#include <cmath>

inline constexpr double kTwipsPerInch = 1440.0;

inline int TwipsToPixels(double twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

inline double PixelsToTwips(int pixels, double dpi) {
    return std::round(pixels * kTwipsPerInch / dpi);
}

// The twips to store for a measure now of pixels: the value it came from
// when that still gives the same pixels, so a window left alone keeps the
// exact numbers of its settings file instead of drifting by rounding.
inline double StoredTwips(int pixels, double loadedTwips, double dpi) {
    return TwipsToPixels(loadedTwips, dpi) == pixels ? loadedTwips : PixelsToTwips(pixels, dpi);
}
