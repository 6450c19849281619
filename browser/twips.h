#pragma once
// Window measures are kept in twips (1/1440 inch) in the settings file and
// in pixels on screen; this is the one place that converts between them.

#include <QString>
#include <cmath>
#include <optional>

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

// The widest range of twips a stored measure may hold (about 17 metres):
// anything beyond is no screen position or size, and is not converted.
inline constexpr double kMaxStoredTwips = 1.0e6;

// A stored measure within [lo, hi], or nothing.
inline std::optional<double> TwipsInRange(double twips, double lo, double hi) {
    if (!std::isfinite(twips) || twips < lo || twips > hi) return std::nullopt;
    return twips;
}

// Twips as plain decimal text: "8400", "-120", "8400.5"; never an exponent.
inline QString TwipsText(double twips) {
    if (!std::isfinite(twips)) return QStringLiteral("0");
    if (twips == std::trunc(twips) && std::fabs(twips) < 9.0e15)
        return QString::number(static_cast<long long>(twips));
    QString text = QString::number(twips, 'f', 6);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}
