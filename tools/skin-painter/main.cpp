// skin-painter <folder>: draws the default skin into the folder: for each window its
// Main, Mask, Over, Down and Disabled pictures (each also at twice the size, "@2x"), its
// definition file, the slider thumbs, the application and mail icons, the ring tones
// with their list and the speaker test sound.
// skin-painter --icons <folder>: draws the application icon for the desktop's icon theme,
// <folder>/hicolor/<size>x<size>/apps/<name>.png at the usual sizes.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Painting.h"
#include "SkinLayout.h"
#include "Sounds.h"

namespace {

using namespace skinpainter;

// The installed icon's name: the dialer's desktop entry and metadata use it too.
const QString kIconName = QStringLiteral(DIALER_APP_ID);

QString Colour(const QColor& colour) {
    return QString::number(colour.red() | (colour.green() << 8) | (colour.blue() << 16));
}

QString Rect(const QRect& r) {
    return QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool Save(const QImage& image, const QDir& folder, const QString& name) {
    if (!image.save(folder.filePath(name), "PNG")) {
        std::fprintf(stderr, "skin-painter: cannot write %s\n", qPrintable(folder.filePath(name)));
        return false;
    }
    return true;
}

// Writes a picture at 1x and at 2x ("name@2x.png").
bool SaveScaled(const std::function<QImage(qreal)>& render, const QDir& folder,
                const QString& stem) {
    return Save(render(1.0), folder, stem + ".png") && Save(render(2.0), folder, stem + "@2x.png");
}

QString Definition(const WindowSpec& window) {
    QString text = "; " + window.file + ": drawn by tools/skin-painter; do not edit by hand.\n";
    const QString p = window.prefix;
    text += "[Screen]\nMain=" + p + "_main.png\nMask=" + p + "_mask.png\nOver=" + p +
            "_over.png\nDown=" + p + "_down.png\nDisabled=" + p + "_disabled.png\n";
    text += "[BUTTONINFO]\n";
    int number = 1;
    for (const auto& button : window.buttons) {
        text += QString::number(number++) + "=";
        if (!button.name.isEmpty()) {
            text += button.name + "," + Rect(button.rect) + "," + button.tooltipKey + "," +
                    (button.toggle ? "TOGGLE" : "PUSH");
        }
        text += "\n";
    }
    if (!window.labels.empty()) {
        text += "[TEXTINFO]\n";
        number = 1;
        for (const auto& label : window.labels) {
            text += QString::number(number++) + "=" + label.name + "," + kFontFamily + "," +
                    (label.bold ? "TRUE" : "NO") + ",NO," + label.alignment + "," +
                    QString::number(-label.pixels) + "," + Colour(label.colour) + "," +
                    Rect(label.rect) + "," + label.initial + "," + label.last + "\n";
        }
    }
    if (!window.sliders.empty()) {
        text += "[TRACKBARINFO]\n";
        number = 1;
        for (const auto& slider : window.sliders) {
            text += QString::number(number++) + "=" + slider.name + ",thumb.png,thumb_down.png," +
                    Rect(slider.rect) + ",HORIZONTAL," + QString::number(slider.position) + ",0\n";
        }
    }
    return text + window.extraSections;
}

bool WriteText(const QDir& folder, const QString& name, const QByteArray& text) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        std::fprintf(stderr, "skin-painter: cannot write %s\n", qPrintable(folder.filePath(name)));
        return false;
    }
    return true;
}

// The slide-in notifier's card on magenta, the colour the dialer cuts out of its outline.
// Drawn without smoothing, so that no edge pixel is a blend of the two.
QImage RenderNotifier() {
    QImage image(260, 110, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    FillRounded(painter, QRectF(0, 0, 260, 110), 10, QColor(250, 251, 253));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(12, 10, 20, 20), RenderAppIcon(40, false));
    DrawText(painter, QRectF(40, 10, 200, 20), "Dialer", 13, true, QColor(60, 64, 72),
             Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

bool WriteSkin(const QDir& folder) {
    bool ok = true;
    for (const WindowSpec& window : DefaultSkin()) {
        const QString p = window.prefix;
        const std::pair<ButtonState, const char*> states[] = {{ButtonState::Normal, "_main"},
                                                              {ButtonState::Hover, "_over"},
                                                              {ButtonState::Pressed, "_down"},
                                                              {ButtonState::Disabled, "_disabled"}};
        for (const auto& [state, suffix] : states) {
            ok = ok &&
                 SaveScaled([&, s = state](qreal scale) { return RenderWindow(window, s, scale); },
                            folder, p + suffix);
        }
        ok = ok && Save(RenderMask(window), folder, p + "_mask.png");
        ok = ok && WriteText(folder, window.file, Definition(window).toUtf8());
    }
    ok = ok && SaveScaled([](qreal scale) { return RenderThumb(false, scale); }, folder, "thumb");
    ok = ok &&
         SaveScaled([](qreal scale) { return RenderThumb(true, scale); }, folder, "thumb_down");
    ok = ok && RenderAppIcon(32, false).save(folder.filePath("appicon.ico"), "ICO");
    ok = ok && RenderAppIcon(32, true).save(folder.filePath("mailicon.ico"), "ICO");
    ok = ok && RenderNotifier()
                   .convertToFormat(QImage::Format_RGB888)
                   .save(folder.filePath("notifier.bmp"), "BMP");
    QByteArray list;
    for (const SoundFile& tone : RingTones()) {
        ok = ok && WriteWav(folder.filePath(tone.name), tone.samples);
        list += tone.name.toUtf8() + "\r\n";
    }
    ok = ok && WriteText(folder, "ringtones.txt", list);
    const SoundFile test = SpeakerTest();
    ok = ok && WriteWav(folder.filePath(test.name), test.samples);
    return ok;
}

// The desktop's icon theme looks the icon up by name at the size it needs.
bool WriteThemeIcons(const QDir& folder) {
    constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
    bool ok = true;
    for (const int size : kSizes) {
        const QString sub = QString("hicolor/%1x%1/apps").arg(size);
        ok = ok && folder.mkpath(sub) &&
             Save(RenderAppIcon(size, false), QDir(folder.filePath(sub)), kIconName + ".png");
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    const bool icons = argc == 3 && std::strcmp(argv[1], "--icons") == 0;
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: skin-painter [--icons] <output folder>\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    QDir folder(QString::fromLocal8Bit(path));
    if (!folder.mkpath(".")) {
        std::fprintf(stderr, "skin-painter: cannot create %s\n", path);
        return 1;
    }
    return (icons ? WriteThemeIcons(folder) : WriteSkin(folder)) ? 0 : 1;
}
