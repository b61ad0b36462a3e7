#pragma once

// Drawing of the default skin: buttons in their four states, stroke icons, cards and
// wells, the window pictures, the mask and the small pictures (slider thumbs, icons).

#include <QImage>
#include <QPainter>

#include "SkinLayout.h"

namespace skinpainter {

QFont Font(int pixels, bool bold = false);

void FillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);
// A dark input well with a thin border, where a window puts an edit field.
void DrawWell(QPainter& painter, const QRectF& rect);
// The bar across the top of a window with its title.
void DrawTopBar(QPainter& painter, int width, int height, const QString& title);
// The track of a slider with its end icons left out.
void DrawSliderTrack(QPainter& painter, const QRect& rect);
void DrawText(QPainter& painter, const QRectF& rect, const QString& text, int pixels, bool bold,
              const QColor& colour, Qt::Alignment alignment);

void DrawIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour);
void DrawButton(QPainter& painter, const ButtonSpec& button, ButtonState state);

// The whole window as it looks with every button in one state, at a scale.
QImage RenderWindow(const WindowSpec& window, ButtonState state, qreal scale);
// Black inside the rounded outline, white outside; never smoothed.
QImage RenderMask(const WindowSpec& window);
QImage RenderThumb(bool pressed, qreal scale);
QImage RenderAppIcon(int size, bool mail);

}  // namespace skinpainter
