// The table model over a dataset: the row list, cell access through peeks, and the dataset's events.
#include "framework/DataSetTableModel.h"

#include <algorithm>
#include <exception>
#include <utility>

// Rebuild runs once the link and the columns are in place, so a dataset that is already active
// shows its rows at once and a closed one gives none. An exception from the dataset's filter
// leaves this constructor through Rebuild.
TDataSetTableModel::TDataSetTableModel(TDataSet& DataSet, QVector<TGridColumn> Columns, QObject* parent)
    : QAbstractTableModel(parent), TDataLink(DataSet), FColumns(std::move(Columns)) {
    Rebuild();
}

int TDataSetTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has rows, and any valid parent gets none.
    return parent.isValid() ? 0 : int(Rows.size());
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TDataSetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // ColumnField gives null while the dataset is closed or the field name is not found, so every
    // role of such a cell is empty, alignment included.
    TField* field = ColumnField(index.column());
    if (!field)
        return {};
    if (role == Qt::TextAlignmentRole) {
        // The alignment depends only on the field's type: these numeric types are right-aligned
        // and every other type is left-aligned.
        static constexpr TFieldType numbers[] = {ftSmallint, ftInteger, ftWord, ftFloat, ftCurrency};
        const bool number =
            std::find(std::begin(numbers), std::end(numbers), field->DataType()) != std::end(numbers);
        return int(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // Once a cell of this paint could not be read, a record that is not at hand is skipped without
    // touching the storage. Cells whose records are at hand still show.
    if (Painting && !PaintReadError.isEmpty() && !RowAtHand(index.row()))
        return {};
    // Outside a paint the peek waits with swWait; inside one it waits as BeginPaint asked. Only
    // the first error of a paint is kept, because PaintReadError is set only while it is empty.
    const TDataSet::TRecordPeek peek(*DataSet(), Rows[size_t(index.row())], Painting ? PaintWait : swWait);
    if (Painting && PaintReadError.isEmpty())
        PaintReadError = peek.Error();
    if (!peek.Found())
        return {};
    // The display role gives the field's text; the edit role gives its typed value for the editor.
    return role == Qt::DisplayRole ? QVariant(field->AsString()) : field->AsVariant();
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FColumns.size())
        return FColumns[section].Title;
    // The row titles are the grid's indicator: a mark at the current row, nothing elsewhere.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section == FCurrentRow ? QStringLiteral("\u25B8") : QString();
    // Every other orientation and role, and a horizontal section out of range, gets the base
    // class's answer.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return result;
    const TField* field = ColumnField(index.column());
    // A cell is editable only when the column, the field and the dataset all allow it.
    if (field && !FColumns[index.column()].ReadOnly && !field->ReadOnly() && DataSet()->CanModify())
        result |= Qt::ItemIsEditable;
    return result;
}

int TDataSetTableModel::MaxTextLength(int Column) const {
    const TField* field = Column >= 0 && Column < FColumns.size() ? ColumnField(Column) : nullptr;
    // Only ftString fields report a size; other field types and columns out of range give 0.
    return field && field->DataType() == ftString ? field->Size() : 0;
}

bool TDataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The record must be made current first, because Edit and Post act on the current record. A
    // failed move has already been reported through errorOccurred.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !SetCurrentRow(index.row()))
        return false;
    try {
        DataSet()->Edit();
        ColumnField(index.column())->SetAsVariant(value);
        DataSet()->Post();
        return true;
    } catch (const Exception& error) {
        // The cancel keeps a failed edit from leaving the dataset in edit state. Only Exception is
        // caught here.
        DataSet()->Cancel();
        return Report(error);
    }
}

bool TDataSetTableModel::removeRows(int row, int count, const QModelIndex& parent) {
    // The sum is taken as size_t so that a large count cannot overflow int. For example, row 3
    // with count 2 needs at least 5 rows.
    if (parent.isValid() || row < 0 || count < 1 || size_t(row) + size_t(count) > Rows.size())
        return false;
    // From the last row up, so that the rows still to go keep their numbers.
    for (int i = row + count - 1; i >= row; --i) {
        // A failure stops the loop and returns false, and the deletions already made stay. Because
        // the loop runs upward, rows below the failed one are the ones already gone.
        if (!SetCurrentRow(i))
            return false;
        try {
            DataSet()->Delete();
        } catch (const Exception& error) {
            return Report(error);
        }
    }
    return true;
}

bool TDataSetTableModel::SetCurrentRow(int Row) {
    if (!DataSet() || Row < 0 || size_t(Row) >= Rows.size())
        return false;
    // Nothing moves when the row's record is already current, so no scroll happens for it.
    if (Rows[size_t(Row)] == DataSet()->GetBookmark())
        return true;
    try {
        DataSet()->GotoBookmark(Rows[size_t(Row)]);
        return true;
    } catch (const Exception& error) {
        return Report(error);
    }
}

void TDataSetTableModel::ReRead() {
    if (!DataSet())
        return;
    // The bookmark is taken before the close. It is NoBookmark when the dataset has no current
    // record.
    const TBookmark current = DataSet()->GetBookmark();
    // The close, the open and the return to the record are one change for the links: a data source that
    // loads something per current record loads once, for the record that ends up current.
    DataSet()->DisableControls();
    try {
        DataSet()->Reopen();
        // When the old record is gone, the dataset stays on whatever record Reopen left current.
        if (current != NoBookmark && DataSet()->BookmarkValid(current))
            DataSet()->GotoBookmark(current);
    } catch (...) {
        // The grid still hears of the change: of the rows as they were when the dataset could not be
        // reopened, of an empty table when it closed.
        DataSet()->EnableControls();
        throw;
    }
    DataSet()->EnableControls();
}

bool TDataSetTableModel::RowAtHand(int Row) const {
    return DataSet() && DataSet()->Active() && Row >= 0 && size_t(Row) < Rows.size() &&
           DataSet()->RecordAtHand(Rows[size_t(Row)]);
}

void TDataSetTableModel::BeginPaint(TStorageWait Wait) {
    Painting = true;
    PaintWait = Wait;
    // The error is cleared so that each paint reports only its own first failure.
    PaintReadError.clear();
}

QString TDataSetTableModel::EndPaint() {
    Painting = false;
    // The exchange returns the reason and leaves PaintReadError empty for the next paint.
    return std::exchange(PaintReadError, QString());
}

void TDataSetTableModel::DataEvent(TDataEvent Event, TBookmark Info) {
    switch (Event) {
    case deDataSetChange:
        Rebuild();
        break;
    case deDataSetScroll:
        FollowCurrent();
        break;
    case deRecordChange:
        if (FCurrentRow >= 0)
            emit dataChanged(index(FCurrentRow, 0), index(FCurrentRow, columnCount() - 1));
        FollowCurrent();
        break;
    case deRecordAppended:
        // The bookmark is inserted at its sorted place, because RowOf's binary search needs Rows
        // in bookmark order.
        if (DataSet()->BookmarkValid(Info)) {
            const auto at = std::lower_bound(Rows.begin(), Rows.end(), Info);
            const int row = int(at - Rows.begin());
            beginInsertRows({}, row, row);
            Rows.insert(at, Info);
            endInsertRows();
        }
        break;
    case deRecordDeleted:
        // A bookmark that is not among the rows is ignored.
        if (const int row = RowOf(Info); row >= 0) {
            beginRemoveRows({}, row, row);
            Rows.erase(Rows.begin() + row);
            endRemoveRows();
        }
        break;
    }
}

void TDataSetTableModel::Rebuild() {
    beginResetModel();
    std::exception_ptr failure;
    try {
        Rows = DataSet() && DataSet()->Active() ? DataSet()->VisibleBookmarks() : std::vector<TBookmark>();
    } catch (...) {
        // A filter that raises: the reset still completes, showing no row that could not be vouched for.
        Rows.clear();
        // The exception is kept, not thrown here, so that endResetModel still pairs with
        // beginResetModel.
        failure = std::current_exception();
    }
    endResetModel();
    // FCurrentRow is reset after the reset, so FollowCurrent emits currentRowChanged unless no row
    // is current.
    FCurrentRow = -1;
    FollowCurrent();
    if (failure)
        std::rethrow_exception(failure);
}

void TDataSetTableModel::FollowCurrent() {
    const int row = DataSet() ? RowOf(DataSet()->GetBookmark()) : -1;
    if (row == FCurrentRow)
        return;
    const int previous = FCurrentRow;
    FCurrentRow = row;
    // Both the old and the new indicator rows are refreshed. The range check skips -1 and an old
    // row that no longer exists after the list shrank.
    for (const int changed : {previous, row})
        if (changed >= 0 && changed < rowCount())
            emit headerDataChanged(Qt::Vertical, changed, changed);
    emit currentRowChanged(row);
}

int TDataSetTableModel::RowOf(TBookmark Bookmark) const {
    const auto at = std::lower_bound(Rows.begin(), Rows.end(), Bookmark);
    // For example, with Rows {10, 20, 30}, bookmark 20 gives 1. Bookmark 25 lands on 30, which
    // does not match, so it gives -1.
    return at != Rows.end() && *at == Bookmark ? int(at - Rows.begin()) : -1;
}

TField* TDataSetTableModel::ColumnField(int Column) const {
    // Column must lie within FColumns. data and flags pass the columns of valid indexes, and
    // MaxTextLength checks the range itself.
    return DataSet() && DataSet()->Active() ? DataSet()->FindField(FColumns[Column].FieldName) : nullptr;
}

bool TDataSetTableModel::Report(const Exception& error) {
    // Report always returns false, so that a failing call can return its result directly.
    emit errorOccurred(error.message());
    return false;
}
