// skin-viewer: shows one window of a skin package as a SkinnedDialog with its controls
// and saves what the screen shows (outside the window's outline transparent).
//
//   skin-viewer <skin.sk> <definition file> <out.png> [options]
//     --text NAME=TEXT   sets a label's text (repeatable)
//     --hide NAME        hides a label (repeatable)
//     --check NAME       checks a toggle button (repeatable)
//     --field TEXT       the text of the next edit field the skin places (repeatable)
//
// Under a real X server (Xvfb) the picture is taken from the screen, so the window's
// mask is applied by the server as users see it.

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "language/LanguageTable.h"
#include "ui/controls/SkinButton.h"
#include "ui/skin/SkinnedDialog.h"

namespace {

using namespace dialer;

QColor FromColourRef(const std::string& text) {
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

QString Language(const std::string& key) {
    return QString::fromStdString(language::LanguageTable::Instance().Get(key));
}

QRect ToQRect(const ui::skin::SkinRect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Places what the windows place over their skins: edit fields, the remember box and the
// call list, so that the picture shows a window as its users see it.
class ViewerDialog : public ui::SkinnedDialog {
public:
    QStringList fields;

    void OnSkinText(int, const std::string& name, const std::string& lastText) override {
        const QString text = Language(lastText);
        if (!text.isEmpty()) {
            SetLabelText(name, text.toStdString());
        }
    }

    void OnSkinPhoneNumber(const ui::skin::FieldEntry& entry) override {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromStdString(entry.texts[0]));
        field->setGeometry(ToQRect(entry.rect));
        field->setFrame(false);
        QFont font(QString::fromStdString(entry.texts[1]));
        font.setPixelSize(std::max(10, std::atoi(entry.texts[2].c_str())));
        field->setFont(font);
        field->setStyleSheet(QString("background: %1; color: %2; border: none;")
                                 .arg(FromColourRef(entry.texts[4]).name(),
                                      FromColourRef(entry.trailing[1]).name()));
        if (!fields.isEmpty()) {
            field->setText(fields.takeFirst());
        }
        field->show();
    }

    void OnSkinCheckBox(const ui::skin::CheckBoxEntry& entry) override {
        auto* box = new QCheckBox(this);
        box->setGeometry(ToQRect(entry.rect));
        box->setChecked(true);
        box->setStyleSheet(
            "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 4px;"
            " border: 1.5px solid #4C8DFF; background: #4C8DFF; }");
        box->show();
    }

    void OnSkinControl(const ui::skin::FieldEntry& entry) override {
        if (entry.number != 1) {
            return;
        }
        auto* list = new QTreeWidget(this);
        list->setGeometry(ToQRect(entry.rect));
        list->setRootIsDecorated(false);
        list->setFrameShape(QFrame::NoFrame);
        const QString background = FromColourRef(entry.texts[5]).name();
        const QString text = FromColourRef(entry.trailing[1]).name();
        list->setStyleSheet(QString("QTreeWidget { background: %1; color: %2; border: none;"
                                    " font: 12px 'DejaVu Sans'; }"
                                    "QTreeWidget::item { height: 26px; }"
                                    "QHeaderView::section { background: %1; color: #AEB6C4;"
                                    " border: none; border-bottom: 1px solid #3A4458;"
                                    " padding: 4px; font: bold 11px 'DejaVu Sans'; }")
                                .arg(background, text));
        QStringList headers;
        for (int n = 1; n <= 6; ++n) {
            headers << Language("CALL_LOG_FIELD" + std::to_string(n));
        }
        list->setHeaderLabels(headers);
        const char* rows[][6] = {
            {"+44 7700 900123", "2026-12-12", "18:42", "Out", "00:12:05", "United Kingdom"},
            {"+1 555 0142", "2026-12-12", "09:15", "In", "00:03:27", ""},
            {"+33 6 12 34 56 78", "2026-12-11", "20:01", "Out", "00:25:40", "France Mobile"},
            {"+49 30 901820", "2026-12-10", "13:30", "Out", "00:01:12", "Germany"},
        };
        for (const auto& row : rows) {
            QStringList cells;
            for (const char* cell : row) {
                cells << cell;
            }
            list->addTopLevelItem(new QTreeWidgetItem(cells));
        }
        for (int column = 0; column < 6; ++column) {
            list->resizeColumnToContents(column);
            list->setColumnWidth(column, list->columnWidth(column) + 18);
        }
        list->show();
    }
};

// The window as the screen shows it, transparent outside its outline.
QImage Grab(ViewerDialog& dialog) {
    const QRect frame = dialog.frameGeometry();
    QScreen* screen = dialog.screen();
    QImage shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32);
    const qreal scale = shot.width() / static_cast<qreal>(frame.width());
    const QRegion mask = dialog.mask();
    if (mask.isEmpty()) {
        return shot;
    }
    for (int y = 0; y < shot.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shot.scanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (!mask.contains(QPoint(static_cast<int>(x / scale), static_cast<int>(y / scale)))) {
                row[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr,
                     "usage: skin-viewer <skin.sk> <definition file> <out.png> "
                     "[--text NAME=TEXT] [--hide NAME] [--check NAME] [--field TEXT]\n");
        return 2;
    }
    QTemporaryDir skins;
    ViewerDialog dialog;
    dialog.SetPackagePath(arguments[1].toStdString());
    dialog.SetSkinsFolder(skins.path().toStdString());
    dialog.SetSkinFile(arguments[2].toStdString());
    dialog.SetUnpack(true);
    QList<QPair<QString, QString>> texts;
    QStringList hidden;
    QStringList checked;
    for (int n = 4; n + 1 < arguments.size(); n += 2) {
        const QString& option = arguments[n];
        const QString& value = arguments[n + 1];
        if (option == "--text") {
            texts.append({value.section('=', 0, 0), value.section('=', 1)});
        } else if (option == "--hide") {
            hidden << value;
        } else if (option == "--check") {
            checked << value;
        } else if (option == "--field") {
            dialog.fields << value;
        }
    }
    if (!dialog.LoadSkinWindow()) {
        return 1;
    }
    for (const auto& [name, text] : texts) {
        dialog.SetLabelText(name.toStdString(), text.toStdString());
    }
    for (const QString& name : hidden) {
        dialog.ShowLabel(name.toStdString(), false);
    }
    for (const QString& name : checked) {
        if (auto* button = dialog.findChild<ui::SkinButton*>(name)) {
            button->setChecked(true);
        }
    }
    dialog.move(40, 40);
    dialog.show();
    int status = 1;
    // Give the server time to map and paint the window before it is read back.
    QTimer::singleShot(700, &dialog, [&] {
        status = Grab(dialog).save(arguments[3]) ? 0 : 1;
        dialog.done(0);
    });
    dialog.exec();
    return status;
}
