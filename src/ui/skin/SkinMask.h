#pragma once

// The outline of a skinned window, cut from its mask picture: pure white is outside,
// every other colour inside.

#include <QImage>
#include <QRegion>

namespace dialer::ui {

// Pixels whose red, green and blue each lie in [transparent, transparent + tolerance]
// (each bound capped at 255) are outside. With white and 0x101010, only white is.
inline constexpr QRgb kMaskTransparent = 0xFFFFFF;
inline constexpr QRgb kMaskTolerance = 0x101010;

// Row by row, each maximal run of inside pixels becomes one rectangle; rectangles are
// gathered in blocks of 100 and joined into the region every 2000. An all-outside
// picture gives the empty region.
QRegion BuildMaskRegion(const QImage& mask);

}  // namespace dialer::ui
