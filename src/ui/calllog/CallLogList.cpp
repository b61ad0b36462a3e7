/*
 * Loads the call log table from file and shows one top-level row per record, in the columns the
 * dialer flags choose. Rows and table stay in step: an item's row index is the table row index
 * passed to NumberOf and DeleteRow. Deletions go through the table, and SaveOnce calls its Save at
 * most once.
 */
#include "ui/calllog/CallLogList.h"

#include <QHeaderView>

#include <algorithm>

namespace dialer::ui {

CallLogList::CallLogList(const std::filesystem::path& file, const settings::DialerFlags& flags,
                         std::function<void(const std::string&)> chosen, QWidget* parent)
    : QTreeWidget(parent), table_(file), columns_(app::CallLogColumns(flags)) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setColumnCount(static_cast<int>(columns_.size()));
    QStringList headings;
    for (const app::CallLogColumn& column : columns_) {
        headings << QString::fromStdString(column.heading);
    }
    setHeaderLabels(headings);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this, chosen = std::move(chosen)](QTreeWidgetItem* item) {
                // This works because rows are top-level items in table order and deletions always
                // remove both together.
                chosen(table_.NumberOf(static_cast<std::size_t>(indexOfTopLevelItem(item))));
            });

    table_.Load();
    QList<QTreeWidgetItem*> items;
    for (const app::CallRecord& record : table_.Rows()) {
        QStringList texts;
        for (const app::CallLogColumn& column : columns_) {
            // Each column names the record field it shows, so the texts follow the columns' order.
            texts << QString::fromStdString(record[column.field]);
        }
        items << new QTreeWidgetItem(texts);
    }
    addTopLevelItems(items);
    FitColumns();
}

void CallLogList::FitColumns() {
    // The widths are the least a column gets; the window's font may need more.
    for (std::size_t n = 0; n < columns_.size(); ++n) {
        const int column = static_cast<int>(n);
        // A width of zero hides the column; the others get at least their set width. With a set
        // width of 80, contents needing 95 get 95, and contents needing 50 get 80.
        setColumnHidden(column, columns_[n].width == 0);
        if (columns_[n].width != 0) {
            resizeColumnToContents(column);
            setColumnWidth(column, std::max(columns_[n].width, columnWidth(column)));
        }
    }
}

void CallLogList::DeleteSelected() {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // With single selection only the first item matters; the table row goes before the item so
    // both keep matching indices.
    const int row = indexOfTopLevelItem(selected.front());
    table_.DeleteRow(static_cast<std::size_t>(row));
    delete takeTopLevelItem(row);
}

void CallLogList::DeleteAll() {
    table_.DeleteAll();
    clear();
}

void CallLogList::SaveOnce() {
    // A file that cannot be written is left as it was.
    if (!saved_) {
        saved_ = true;
        table_.Save();
    }
}

int CallLogList::ColumnsWidth() const {
    int width = 0;
    for (std::size_t n = 0; n < columns_.size(); ++n) {
        if (columns_[n].width != 0) {
            width += columnWidth(static_cast<int>(n));
        }
    }
    return width;
}

}  // namespace dialer::ui
