#include "ui/calllog/PlainCallLogDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/WindowTexts.h"

namespace dialer::ui {

PlainCallLogDialog::PlainCallLogDialog(const std::filesystem::path& file,
                                       const settings::DialerFlags& flags, QWidget* parent)
    : QDialog(parent),
      table_(file),
      columns_(app::CallLogColumns(flags)),
      list_(new QTreeWidget(this)) {
    setWindowTitle(LanguageText("CALL_LOG_TITLE", "Call log"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setColumnCount(static_cast<int>(columns_.size()));
    QStringList headings;
    for (const app::CallLogColumn& column : columns_) {
        headings << QString::fromStdString(column.heading);
    }
    list_->setHeaderLabels(headings);
    for (std::size_t n = 0; n < columns_.size(); ++n) {
        list_->setColumnHidden(static_cast<int>(n), columns_[n].width == 0);
    }
    list_->header()->setStretchLastSection(true);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        chosen_ = table_.NumberOf(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
        CloseAndSave();
    });

    auto* deleteOne =
        new QPushButton(LanguageText("CALL_LOG_DELETE_ONE_BUTTON_EXIT", "Delete"), this);
    auto* deleteAll =
        new QPushButton(LanguageText("CALL_LOG_DELETE_ALL_BUTTON_EXIT", "Delete all"), this);
    auto* close = new QPushButton(LanguageText("CALL_LOG_BUTTON_EXIT", "Close"), this);
    for (auto* button : {deleteOne, deleteAll, close}) {
        button->setAutoDefault(false);
    }
    connect(deleteOne, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(deleteAll, &QPushButton::clicked, this, [this] { DeleteAll(); });
    connect(close, &QPushButton::clicked, this, [this] { CloseAndSave(); });

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(deleteOne);
    buttons->addWidget(deleteAll);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    table_.Load();
    Fill();
    int width = 0;
    for (std::size_t n = 0; n < columns_.size(); ++n) {
        if (columns_[n].width != 0) {
            width += list_->columnWidth(static_cast<int>(n));
        }
    }
    resize(width + 48, 360);
}

void PlainCallLogDialog::Fill() {
    list_->clear();
    QList<QTreeWidgetItem*> items;
    for (const app::CallRecord& record : table_.Rows()) {
        QStringList texts;
        for (const app::CallLogColumn& column : columns_) {
            texts << QString::fromStdString(record[column.field]);
        }
        items << new QTreeWidgetItem(texts);
    }
    list_->addTopLevelItems(items);
    // The widths are the least a column gets; the plain window's font may need more.
    for (std::size_t n = 0; n < columns_.size(); ++n) {
        const int column = static_cast<int>(n);
        if (columns_[n].width != 0) {
            list_->resizeColumnToContents(column);
            list_->setColumnWidth(column, std::max(columns_[n].width, list_->columnWidth(column)));
        }
    }
}

void PlainCallLogDialog::DeleteSelected() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const int row = list_->indexOfTopLevelItem(selected.front());
    table_.DeleteRow(static_cast<std::size_t>(row));
    delete list_->takeTopLevelItem(row);
}

void PlainCallLogDialog::DeleteAll() {
    table_.DeleteAll();
    list_->clear();
}

void PlainCallLogDialog::CloseAndSave() {
    done(QDialog::Accepted);
}

void PlainCallLogDialog::done(int result) {
    // Every way of closing writes the list back once; a file that cannot be written is
    // left as it was.
    if (!saved_) {
        saved_ = true;
        table_.Save();
    }
    QDialog::done(result);
}

}  // namespace dialer::ui
