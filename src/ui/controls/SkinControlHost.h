#pragma once

// What a skinned control reports to its window. Names are the controls' skin names.

#include <QPoint>
#include <Qt>
#include <string>

namespace dialer::ui {

class SkinControlHost {
public:
    virtual ~SkinControlHost() = default;

    virtual void OnSkinButtonClicked(const std::string& name) = 0;
    // A button of BUTTONINFO was clicked: its entry number (0-based index + 1).
    virtual void OnSkinCommand(int command) = 0;
    // code: 4 while the thumb is dragged, 8 when it is released, else the scroll codes.
    virtual void OnSkinSliderChanged(const std::string& name, int code, int position) = 0;
    virtual void OnSkinLabelClicked(const std::string& name) = 0;
    virtual void OnSkinMouseOver(const std::string& name, Qt::MouseButtons keys, QPoint point) = 0;
};

// The scroll codes a slider reports.
enum SliderCode {
    kSliderLineUp = 0,
    kSliderLineDown = 1,
    kSliderPageUp = 2,
    kSliderPageDown = 3,
    kSliderThumbPosition = 4,
    kSliderThumbTrack = 5,
    kSliderTop = 6,
    kSliderBottom = 7,
    kSliderEndTrack = 8,
};

}  // namespace dialer::ui
