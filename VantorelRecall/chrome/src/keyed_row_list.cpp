#include "vantorel/chrome/keyed_row_list.hpp"

#include <QMetaProperty>
#include <QSet>

#include <algorithm>

namespace vantorel::chrome {

KeyedRowList::KeyedRowList(QObject* parent) : QAbstractListModel(parent) {}

void KeyedRowList::setKeyRole(const QString& keyRole) {
    if (keyRole == keyRole_) return;
    keyRole_ = keyRole;
    Q_EMIT keyRoleChanged();
    const QVariantList current = rows();
    beginResetModel();
    rows_ = entries(current);
    endResetModel();
}

QVariantList KeyedRowList::rows() const {
    QVariantList list;
    for (const Entry& entry : rows_) list.push_back(entry.row);
    return list;
}

std::vector<KeyedRowList::Entry> KeyedRowList::entries(const QVariantList& rows) const {
    std::vector<Entry> list;
    list.reserve(std::size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString key = keyRole_.isEmpty() ? QString::number(i) : keyOf(rows[i]);
        list.push_back({std::move(key), rows[i]});
    }
    return list;
}

QString KeyedRowList::keyOf(const QVariant& row) const {
    const QMetaObject* type = row.metaType().metaObject();
    const int property = type ? type->indexOfProperty(keyRole_.toUtf8().constData()) : -1;
    // A row without the key has an empty one.
    return property < 0 ? QString() : type->property(property).readOnGadget(row.constData()).toString();
}

void KeyedRowList::setRows(const QVariantList& rows) {
    std::vector<Entry> next = entries(rows);
    QSet<QString> nextKeys;
    for (const Entry& entry : next) nextKeys.insert(entry.key);
    if (qsizetype(nextKeys.size()) != qsizetype(next.size())) {
        // Keys that repeat cannot be matched; show the list as given.
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
        Q_EMIT rowsChanged();
        return;
    }
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (nextKeys.contains(rows_[std::size_t(i)].key)) continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        const int at = int(i);
        if (i < rows_.size() && rows_[i].key == next[i].key) {
            if (rows_[i].row != next[i].row) {
                rows_[i].row = std::move(next[i].row);
                Q_EMIT dataChanged(index(at), index(at), {RowRole});
            }
            continue;
        }
        const bool movedLater = std::any_of(rows_.begin() + std::ptrdiff_t(std::min(i, rows_.size())), rows_.end(),
                                            [&](const Entry& entry) { return entry.key == next[i].key; });
        if (movedLater) {
            beginResetModel();
            rows_ = entries(rows);
            endResetModel();
            Q_EMIT rowsChanged();
            return;
        }
        beginInsertRows({}, at, at);
        rows_.insert(rows_.begin() + std::ptrdiff_t(i), std::move(next[i]));
        endInsertRows();
    }
    Q_EMIT rowsChanged();
}

int KeyedRowList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant KeyedRowList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Entry& entry = rows_[std::size_t(index.row())];
    if (role == RowRole) return entry.row;
    if (role == KeyRole) return entry.key;
    return {};
}

QHash<int, QByteArray> KeyedRowList::roleNames() const {
    return {{RowRole, "row"}, {KeyRole, "key"}};
}

}  // namespace vantorel::chrome
