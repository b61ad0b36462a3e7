#pragma once

// What a skinned control reports to its window. Names are the controls' skin names.

#include <QPoint>
#include <QString>
#include <QWidget>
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

// What every skinned control keeps: its window, its 0-based entry index and its skin
// name, which is also its object name (so tests and screen readers find it by name).
// Controls are not opaque: where a piece of picture is missing, the window's own picture
// shows through.
class SkinControl {
public:
    int Index() const { return index_; }
    const std::string& Name() const { return name_; }

protected:
    SkinControl(QWidget& widget, SkinControlHost* host, int index, std::string name)
        : host_(host), index_(index), name_(std::move(name)) {
        widget.setObjectName(QString::fromStdString(name_));
        widget.setAccessibleName(widget.objectName());
    }

    SkinControlHost* host_;
    int index_;
    std::string name_;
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
