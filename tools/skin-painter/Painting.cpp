/*
 * Paints the skin's pictures with Qt: whole window images, the window mask, the slider thumb and
 * the application icon. RenderWindow fills the surface, lets the window's own background callback
 * draw, then runs DrawButton for each button in one shared state, so a window needs one render per
 * state. DrawButton picks the fill colour from the button's style and state through InState. It
 * places icons through DrawIcon, which draws every icon in a 24-unit box scaled to its target.
 * DrawIcon, DrawButton and DrawHandset save and restore the painter. FillRounded and DrawText
 * leave their pen, brush and font set on the painter.
 */
#include "Painting.h"

#include <QPainterPath>
#include <cmath>

namespace skinpainter {
namespace {

// Shared by the outline in RenderWindow and the shape in RenderMask, so the hairline sits on the
// mask's edge.
constexpr qreal kWindowRadius = 12;

// Hover lightens by a factor of 1.16 and Pressed darkens by 1.25. The other states keep the base
// colour; Disabled is dimmed by opacity in DrawButton instead.
QColor InState(const QColor& base, ButtonState state) {
    switch (state) {
        case ButtonState::Hover:
            return base.lighter(116);
        case ButtonState::Pressed:
            return base.darker(125);
        default:
            return base;
    }
}

// Round caps turn zero-length strokes from drawPoint into dots, as in Redial and Info.
QPen Stroke(const QColor& colour, qreal width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A handset, drawn in a 24-unit box, turned by `angle` degrees.
void DrawHandset(QPainter& painter, const QRectF& box, const QColor& colour, qreal angle) {
    // Translates to the centre, rotates, then scales, so the path's points, about -12..12, fill
    // the box and turn about its centre.
    painter.save();
    painter.translate(box.center());
    painter.rotate(angle);
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPainterPath path;
    path.moveTo(-8.5, -9.5);
    path.cubicTo(-7.5, -10.5, -5.5, -10.5, -4.8, -9.2);
    path.lineTo(-3.0, -5.6);
    path.cubicTo(-2.5, -4.6, -2.8, -3.6, -3.6, -2.9);
    path.lineTo(-4.6, -2.0);
    path.cubicTo(-3.4, 0.6, -0.6, 3.4, 2.0, 4.6);
    path.lineTo(2.9, 3.6);
    path.cubicTo(3.6, 2.8, 4.6, 2.5, 5.6, 3.0);
    path.lineTo(9.2, 4.8);
    path.cubicTo(10.5, 5.5, 10.5, 7.5, 9.5, 8.5);
    path.lineTo(8.0, 10.0);
    path.cubicTo(6.0, 12.0, -1.0, 10.0, -5.5, 5.5);
    path.cubicTo(-10.0, 1.0, -12.0, -6.0, -10.0, -8.0);
    path.closeSubpath();
    // The handset is filled, not stroked; the pen is cleared, and restore brings back the caller's
    // pen.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(path);
    painter.restore();
}

}  // namespace

// With hinting off, glyph outlines are not snapped to the pixel grid.
QFont Font(int pixels, bool bold) {
    QFont font(kFontFamily);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Leaves the pen empty and the brush set on the painter; later strokes must set their own pen.
void FillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(rect, radius, radius);
}

void DrawWell(QPainter& painter, const QRectF& rect) {
    painter.setPen(QPen(colour::kLine, 1));
    painter.setBrush(colour::kWell);
    // The half-pixel inset centres the 1-pixel line on pixel centres inside the rect.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void DrawTopBar(QPainter& painter, int width, int height, const QString& title) {
    painter.fillRect(QRect(0, 0, width, height), colour::kTopBar);
    painter.fillRect(QRect(0, height - 1, width, 1), colour::kLine);
    // The title box runs from x 18 to 82 px short of the right edge (18 + width − 100).
    if (!title.isEmpty()) {
        DrawText(painter, QRectF(18, 0, width - 100, height), title, 15, true, colour::kText,
                 Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void DrawSliderTrack(QPainter& painter, const QRect& rect) {
    // The +0.5 puts the 4-pixel line on pixel centres; it is inset 8 px at each end, and round
    // caps extend it 2 px more.
    const qreal y = rect.center().y() + 0.5;
    painter.setPen(Stroke(colour::kLine, 4));
    painter.drawLine(QPointF(rect.left() + 8, y), QPointF(rect.right() - 8, y));
}

void DrawText(QPainter& painter, const QRectF& rect, const QString& text, int pixels, bool bold,
              const QColor& colour, Qt::Alignment alignment) {
    // Font and pen stay set on the painter after the call.
    painter.setFont(Font(pixels, bold));
    painter.setPen(colour);
    painter.drawText(rect, static_cast<int>(alignment), text);
}

void DrawIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Every icon is drawn in a 24-unit square centred in the box.
    const qreal side = std::min(box.width(), box.height());
    // Example: a 30×20 box gives side 20, origin (5, 0) and scale 20/24.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    // Width 2 in icon units, so strokes thicken with the box.
    painter.setPen(Stroke(colour, 2));
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
        case Icon::None:
            break;
        case Icon::Phone:
            // Phone fits a 22-unit box unturned; HangUp uses a 24-unit box shifted down 2 and
            // turned 135 degrees.
            DrawHandset(painter, QRectF(1, 1, 22, 22), colour, 0);
            break;
        case Icon::HangUp:
            DrawHandset(painter, QRectF(0, 2, 24, 24), colour, 135);
            break;
        case Icon::Backspace: {
            QPainterPath path;
            path.moveTo(8, 5);
            path.lineTo(21, 5);
            path.lineTo(21, 19);
            path.lineTo(8, 19);
            path.lineTo(2, 12);
            path.closeSubpath();
            painter.drawPath(path);
            painter.drawLine(QPointF(11.5, 9), QPointF(17.5, 15));
            painter.drawLine(QPointF(17.5, 9), QPointF(11.5, 15));
            break;
        }
        case Icon::Redial:
            for (int row = 0; row < 3; ++row) {
                // Rows at y 7, 12 and 17, each a dot at x 4 followed by a line.
                const qreal y = 7 + row * 5;
                painter.drawPoint(QPointF(4, y));
                painter.drawLine(QPointF(8, y), QPointF(20, y));
            }
            break;
        case Icon::Test:  // a sound wave: the echo test
            painter.drawLine(QPointF(3, 12), QPointF(5, 12));
            painter.drawLine(QPointF(7.5, 8), QPointF(7.5, 16));
            painter.drawLine(QPointF(12, 4), QPointF(12, 20));
            painter.drawLine(QPointF(16.5, 8), QPointF(16.5, 16));
            painter.drawLine(QPointF(19, 12), QPointF(21, 12));
            break;
        case Icon::Gear: {
            painter.drawEllipse(QPointF(12, 12), 3, 3);
            QPainterPath path;
            // 16 segments of π/8 alternate between radius 9.5 and 7, which gives 8 teeth. Each
            // segment adds two points at one radius, so teeth are flat arcs joined by radial
            // edges. The −π/16 offset centres tooth 0 on angle 0, spanning −11.25° to 11.25°.
            for (int i = 0; i < 16; ++i) {
                const qreal angle = i * M_PI / 8 - M_PI / 16;
                const qreal radius = (i % 2 == 0) ? 9.5 : 7.0;
                const QPointF a(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
                const QPointF b(12 + radius * std::cos(angle + M_PI / 8),
                                12 + radius * std::sin(angle + M_PI / 8));
                if (i == 0) {
                    path.moveTo(a);
                } else {
                    path.lineTo(a);
                }
                path.lineTo(b);
            }
            path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        case Icon::Clock:
            painter.drawEllipse(QPointF(12, 12), 9, 9);
            painter.drawLine(QPointF(12, 12), QPointF(12, 7));
            painter.drawLine(QPointF(12, 12), QPointF(15.5, 14));
            break;
        case Icon::Person:
            painter.drawEllipse(QPointF(12, 8), 4, 4);
            // Angles are in 1/16 degree; 0 with a 180° sweep keeps the ellipse's upper half, since
            // the lower half would pass y 24.
            painter.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16);
            break;
        case Icon::Info:
            painter.drawEllipse(QPointF(12, 12), 9, 9);
            painter.drawLine(QPointF(12, 11), QPointF(12, 16.5));
            // The thicker round cap makes the dot over the i stand out; restore undoes the pen
            // change.
            painter.setPen(Stroke(colour, 2.6));
            painter.drawPoint(QPointF(12, 7.5));
            break;
        case Icon::Minimise:
            painter.drawLine(QPointF(6, 13), QPointF(18, 13));
            break;
        case Icon::Close:
            painter.drawLine(QPointF(7, 7), QPointF(17, 17));
            painter.drawLine(QPointF(17, 7), QPointF(7, 17));
            break;
        case Icon::Mic:
            painter.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
            // Starting at 180° and sweeping 180° draws the lower half, the cup under the capsule.
            painter.drawArc(QRectF(5.5, 6, 13, 12), 180 * 16, 180 * 16);
            painter.drawLine(QPointF(12, 18), QPointF(12, 21));
            break;
        case Icon::Speaker: {
            QPainterPath path;
            path.moveTo(4, 9.5);
            path.lineTo(8, 9.5);
            path.lineTo(13, 5);
            path.lineTo(13, 19);
            path.lineTo(8, 14.5);
            path.lineTo(4, 14.5);
            path.closeSubpath();
            painter.drawPath(path);
            // Both arcs run from −60° through 120°, on the right side of the cone, as two waves.
            painter.drawArc(QRectF(12, 8, 6, 8), -60 * 16, 120 * 16);
            painter.drawArc(QRectF(12, 5, 10, 14), -60 * 16, 120 * 16);
            break;
        }
        case Icon::Chevron:
            painter.drawLine(QPointF(7, 10), QPointF(12, 15));
            painter.drawLine(QPointF(12, 15), QPointF(17, 10));
            break;
        case Icon::Trash:
            painter.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
            painter.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
            painter.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
            painter.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
            painter.drawRoundedRect(QRectF(6, 6.5, 12, 14), 2, 2);
            break;
    }
    painter.restore();
}

void DrawButton(QPainter& painter, const ButtonSpec& button, ButtonState state) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (state == ButtonState::Disabled) {
        // Opacity applies to everything this button draws; restore resets it.
        painter.setOpacity(0.4);
    }
    const QRectF r = button.rect;
    const bool lit = state == ButtonState::Hover || state == ButtonState::Pressed;
    switch (button.style) {
        case ButtonStyle::Key: {
            FillRounded(painter, r, 16, InState(colour::kKey, state));
            const bool letters = !button.sub.isEmpty();
            // With letters the digit gets the rect less 22 px at the bottom; the letter line sits
            // in the 14 px from bottom − 19.
            const QRectF digit = letters ? QRectF(r.left(), r.top() + 5, r.width(), r.height() - 22)
                                         : r.adjusted(0, -1, 0, -1);
            DrawText(painter, digit, button.text, 24, false, colour::kText, Qt::AlignCenter);
            if (letters) {
                QFont font = Font(10, true);
                font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
                painter.setFont(font);
                painter.setPen(colour::kSecondary);
                painter.drawText(QRectF(r.left(), r.bottom() - 19, r.width(), 14), Qt::AlignCenter,
                                 button.sub);
            }
            break;
        }
        case ButtonStyle::Call:
        case ButtonStyle::HangUp: {
            const QColor base = button.style == ButtonStyle::Call ? colour::kCall : colour::kHangUp;
            // A radius of half the height makes fully round ends.
            FillRounded(painter, r, r.height() / 2, InState(base, state));
            DrawIcon(painter, button.icon, QRectF(r.center().x() - 13, r.center().y() - 13, 26, 26),
                     Qt::white);
            break;
        }
        case ButtonStyle::Round:
            FillRounded(painter, r, std::min(r.width(), r.height()) / 2 - 0.5,
                        InState(colour::kKey, state));
            DrawIcon(painter, button.icon, QRectF(r.center().x() - 11, r.center().y() - 11, 22, 22),
                     colour::kText);
            break;
        case ButtonStyle::Icon: {
            // Only Hover and Pressed get a fill: a hovered Close uses the hang-up colour, Pressed
            // the well colour, Hover the key colour.
            if (lit) {
                const QColor wash =
                    button.icon == Icon::Close && state == ButtonState::Hover
                        ? colour::kHangUp
                        : (state == ButtonState::Pressed ? colour::kWell : colour::kKey);
                FillRounded(painter, r, 8, wash);
            }
            // The icon is 8 px smaller than the shorter side, which leaves 4 px around it.
            const qreal side = std::min(r.width(), r.height()) - 8;
            DrawIcon(painter, button.icon,
                     QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side),
                     lit ? colour::kText : colour::kSecondary);
            break;
        }
        case ButtonStyle::Primary: {
            // Phone takes the call colour, HangUp the hang-up colour, and any other icon the
            // accent.
            const QColor base = button.icon == Icon::Phone ? colour::kCall : colour::kAccent;
            const QColor fill = button.icon == Icon::HangUp ? colour::kHangUp : base;
            FillRounded(painter, r, 12, InState(fill, state));
            if (button.icon != Icon::None) {
                painter.setFont(Font(15, true));
                // Measured with the 15-pixel bold font that DrawText uses. The icon (30 with its
                // gap) and the text are centred as one group: text 70 wide gives left = centre −
                // 50.
                const qreal textWidth = painter.fontMetrics().horizontalAdvance(button.text);
                const qreal left = r.center().x() - (textWidth + 30) / 2;
                DrawIcon(painter, button.icon, QRectF(left, r.center().y() - 11, 22, 22),
                         Qt::white);
                DrawText(painter, QRectF(left + 30, r.top(), textWidth + 4, r.height()),
                         button.text, 15, true, Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                DrawText(painter, r, button.text, 15, true, Qt::white, Qt::AlignCenter);
            }
            break;
        }
        case ButtonStyle::Secondary:
            painter.setPen(QPen(lit ? colour::kSecondary : colour::kLine, 1));
            painter.setBrush(InState(colour::kCard, state));
            painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
            DrawText(painter, r, button.text, 14, false, colour::kText, Qt::AlignCenter);
            break;
        case ButtonStyle::Tab: {
            // A Tab treats Pressed as selected: accent fill, bold, white text.
            const bool on = state == ButtonState::Pressed;
            if (on || state == ButtonState::Hover) {
                FillRounded(painter, r.adjusted(2, 2, -2, -2), 9,
                            on ? colour::kAccent : colour::kKey);
            }
            DrawText(painter, r, button.text, 13, on, on ? QColor(Qt::white) : colour::kSecondary,
                     Qt::AlignCenter);
            break;
        }
        case ButtonStyle::Segment: {
            if (lit) {
                FillRounded(painter, r.adjusted(2, 2, -2, -2), 8, InState(colour::kKey, state));
            }
            painter.setFont(Font(12, false));
            const qreal textWidth = painter.fontMetrics().horizontalAdvance(button.text);
            // The group is the text, a 2 px gap and the 14 px chevron, textWidth + 16 in all,
            // centred on the button.
            const qreal left = r.center().x() - (textWidth + 16) / 2;
            DrawText(painter, QRectF(left, r.top(), textWidth + 2, r.height()), button.text, 12,
                     false, colour::kText, Qt::AlignLeft | Qt::AlignVCenter);
            DrawIcon(painter, Icon::Chevron,
                     QRectF(left + textWidth + 2, r.center().y() - 7, 14, 14), colour::kSecondary);
            break;
        }
        case ButtonStyle::Link: {
            const QColor text = lit ? colour::kText : colour::kAccent.lighter(125);
            painter.setFont(Font(11, false));
            QFont font = painter.font();
            // Underlined only while hovered; Pressed switches to the secondary colour.
            font.setUnderline(state == ButtonState::Hover);
            painter.setFont(font);
            painter.setPen(state == ButtonState::Pressed ? colour::kSecondary : text);
            painter.drawText(r, Qt::AlignCenter, button.text);
            break;
        }
    }
    painter.restore();
}

QImage RenderWindow(const WindowSpec& window, ButtonState state, qreal scale) {
    // The image is size × scale, while the painter's scale lets the spec keep unscaled units: a
    // 300×400 window at scale 2 gives 600×800.
    QImage image(window.size * scale, QImage::Format_RGB32);
    image.fill(colour::kSurface);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The background goes first so the buttons land on top of it.
    window.background(painter);
    for (const auto& button : window.buttons) {
        // Every button gets the same state, so each state needs its own image.
        DrawButton(painter, button, state);
    }
    // A hairline along the rounded outline softens the edge the mask cuts.
    painter.setPen(QPen(colour::kLine, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(QPointF(0.5, 0.5), QSizeF(window.size) - QSizeF(1, 1)),
                            kWindowRadius, kWindowRadius);
    return image;
}

QImage RenderMask(const WindowSpec& window) {
    // Drawn at the unscaled size without antialiasing, so each pixel is fully black inside the
    // rounded rect or white outside it.
    QImage image(window.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(window.size)), kWindowRadius,
                            kWindowRadius);
    return image;
}

QImage RenderThumb(bool pressed, qreal scale) {
    const int side = 18;
    QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A translucent disc (alpha 70 of 255), one unit lower, shows as a shadow under the thumb.
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawEllipse(QRectF(1, 2, 16, 16));
    painter.setBrush(pressed ? colour::kAccent : colour::kText);
    painter.drawEllipse(QRectF(1.5, 1, 15, 15));
    // Pressed thumbs are accent-coloured and carry a white centre dot.
    if (pressed) {
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(6, 5.5, 6, 6));
    }
    return image;
}

QImage RenderAppIcon(int size, bool mail) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything is drawn in a 32-unit space scaled to the requested size.
    painter.scale(size / 32.0, size / 32.0);
    FillRounded(painter, QRectF(1, 1, 30, 30), 8, colour::kCall);
    DrawHandset(painter, QRectF(6, 6, 20, 20), Qt::white, 0);
    // The mail badge overlaps the bottom-right corner; the two lines draw the envelope's flap as a
    // V.
    if (mail) {
        FillRounded(painter, QRectF(17, 15, 15, 12), 2, colour::kAccent);
        painter.setPen(Stroke(Qt::white, 1.4));
        painter.drawLine(QPointF(18.5, 16.5), QPointF(24.5, 21));
        painter.drawLine(QPointF(24.5, 21), QPointF(30.5, 16.5));
    }
    return image;
}

}  // namespace skinpainter
