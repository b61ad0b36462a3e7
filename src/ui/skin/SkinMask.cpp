/*
 * Builds a window region from a mask picture. Each pixel is tested against per-channel ranges
 * derived from kMaskTransparent and kMaskTolerance. Each row's runs of inside pixels become
 * rectangles one pixel high, and these are merged into the region in batches.
 */
#include "ui/skin/SkinMask.h"

#include <algorithm>
#include <vector>

namespace dialer::ui {
namespace {

constexpr std::size_t kRectBlock = 100;
constexpr std::size_t kRectsPerUnion = 2000;

struct ChannelRange {
    int low;
    int high;
};

ChannelRange Range(int shift) {
    // Each channel's byte is picked out by the shift. With 0xFFFFFF and 0x101010, low is 255 and
    // low + tolerance is 271, capped at 255, so the range is 255..255.
    const int low = static_cast<int>((kMaskTransparent >> shift) & 0xFF);
    const int tolerance = static_cast<int>((kMaskTolerance >> shift) & 0xFF);
    return {low, std::min(low + tolerance, 255)};
}

}  // namespace

QRegion BuildMaskRegion(const QImage& mask) {
    // Converting to RGB32 lets each scan line be read as an array of QRgb, whatever the source
    // format.
    const QImage image = mask.convertToFormat(QImage::Format_RGB32);
    const ChannelRange red = Range(16);
    const ChannelRange green = Range(8);
    const ChannelRange blue = Range(0);
    const auto outside = [&](QRgb pixel) {
        const auto in = [](int value, ChannelRange range) {
            return value >= range.low && value <= range.high;
        };
        return in(qRed(pixel), red) && in(qGreen(pixel), green) && in(qBlue(pixel), blue);
    };

    QRegion region;
    std::vector<QRect> rects;
    rects.reserve(kRectBlock);
    const auto join = [&] {
        if (!rects.empty()) {
            QRegion part;
            part.setRects(rects.data(), static_cast<int>(rects.size()));
            region += part;
            rects.clear();
        }
    };
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            // Outside pixels are skipped first, then the following run of inside pixels is
            // measured. A row ending in outside pixels gives start == x and adds nothing.
            while (x < image.width() && outside(row[x])) {
                ++x;
            }
            const int start = x;
            while (x < image.width() && !outside(row[x])) {
                ++x;
            }
            if (x > start) {
                if (rects.size() == rects.capacity()) {
                    rects.reserve(rects.capacity() + kRectBlock);
                }
                rects.emplace_back(start, y, x - start, 1);
                // Joining every kRectsPerUnion rectangles bounds the size of each setRects call;
                // the join after the loop adds whatever remains.
                if (rects.size() == kRectsPerUnion) {
                    join();
                }
            }
        }
    }
    join();
    return region;
}

}  // namespace dialer::ui
