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
