#pragma once

// The default skin described as data: per window its size, the pieces drawn into every
// picture, and the buttons, labels and sliders with their places. The painter turns a
// layout into pictures, the writer into a definition file, so both always agree.

#include <QColor>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QPainter;

namespace skinpainter {

// The palette: one calm dark surface, a lighter card, light text and three accents.
namespace colour {
inline const QColor kSurface{0x1E, 0x24, 0x30};
inline const QColor kTopBar{0x19, 0x1E, 0x28};
inline const QColor kCard{0x2A, 0x32, 0x42};
inline const QColor kKey{0x32, 0x3B, 0x4E};
inline const QColor kWell{0x14, 0x18, 0x21};
inline const QColor kLine{0x3A, 0x44, 0x58};
inline const QColor kText{0xF2, 0xF4, 0xF8};
inline const QColor kSecondary{0xAE, 0xB6, 0xC4};
inline const QColor kCall{0x2E, 0xB8, 0x72};
inline const QColor kHangUp{0xE5, 0x48, 0x4D};
inline const QColor kAccent{0x4C, 0x8D, 0xFF};
}  // namespace colour

inline const char* kFontFamily = "DejaVu Sans";

enum class ButtonStyle {
    Key,        // dial pad key: digit and letters
    Call,       // green pill
    HangUp,     // red pill
    Round,      // round dark button with an icon
    Icon,       // a bare icon in a bar
    Primary,    // wide accent button with text
    Secondary,  // outlined button with text
    Tab,        // a tab across the top of a card
    Segment,    // a segment of a row of menu buttons
    Link,       // small secondary text
};

enum class Icon {
    None,
    Phone,
    HangUp,
    Backspace,
    Redial,
    Test,
    Gear,
    Clock,
    Person,
    Info,
    Minimise,
    Close,
    Mic,
    Speaker,
    Chevron,
    Trash,
};

enum class ButtonState { Normal, Hover, Pressed, Disabled };

struct ButtonSpec {
    QString name;
    QRect rect;
    QString tooltipKey;
    ButtonStyle style;
    QString text;  // digit or caption
    QString sub;   // letters under a digit
    Icon icon = Icon::None;
    bool toggle = false;
};

struct LabelSpec {
    QString name;
    QRect rect;
    int pixels;
    bool bold;
    QString alignment;  // LEFT, CENTER, RIGHT
    QColor colour;
    QString initial;
    QString last;
};

struct SliderSpec {
    QString name;
    QRect rect;
    int position;
};

struct WindowSpec {
    QString file;    // definition file name
    QString prefix;  // picture names begin with it
    QSize size;
    std::function<void(QPainter&)> background;  // drawn under the buttons in every state
    std::vector<ButtonSpec> buttons;            // BUTTONINFO order
    std::vector<LabelSpec> labels;              // TEXTINFO order
    std::vector<SliderSpec> sliders;
    QString extraSections;  // further sections of the definition file, as they stand
};

std::vector<WindowSpec> DefaultSkin();

}  // namespace skinpainter
