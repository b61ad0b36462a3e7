/*
 * Builds the standard-control call log window around a CallLogList, with Delete, Delete all and
 * Close buttons. Every way of closing, double-clicking a row included, passes through done, so the
 * list is saved once before the dialog ends.
 */
#include "ui/calllog/PlainCallLogDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/WindowTexts.h"

namespace dialer::ui {

PlainCallLogDialog::PlainCallLogDialog(const std::filesystem::path& file,
                                       const settings::DialerFlags& flags, QWidget* parent)
    : QDialog(parent),
      list_(new CallLogList(
          file, flags,
          [this](const std::string& number) {
              // Stored before closing so that ChosenNumber already holds it when exec returns.
              chosen_ = number;
              CloseAndSave();
          },
          this)) {
    setWindowTitle(LanguageText("CALL_LOG_TITLE", "Call log"));
    auto* deleteOne =
        new QPushButton(LanguageText("CALL_LOG_DELETE_ONE_BUTTON_EXIT", "Delete"), this);
    auto* deleteAll =
        new QPushButton(LanguageText("CALL_LOG_DELETE_ALL_BUTTON_EXIT", "Delete all"), this);
    auto* close = new QPushButton(LanguageText("CALL_LOG_BUTTON_EXIT", "Close"), this);
    for (auto* button : {deleteOne, deleteAll, close}) {
        // No button becomes the default, so Enter does not press Delete or Close.
        button->setAutoDefault(false);
    }
    connect(deleteOne, &QPushButton::clicked, this, [this] { list_->DeleteSelected(); });
    connect(deleteAll, &QPushButton::clicked, this, [this] { list_->DeleteAll(); });
    connect(close, &QPushButton::clicked, this, [this] { CloseAndSave(); });

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(deleteOne);
    buttons->addWidget(deleteAll);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    // Wide enough for the visible columns plus a 48-pixel margin; the height is fixed at 360.
    resize(list_->ColumnsWidth() + 48, 360);
}

void PlainCallLogDialog::done(int result) {
    list_->SaveOnce();  // every way of closing writes the list back
    QDialog::done(result);
}

}  // namespace dialer::ui
