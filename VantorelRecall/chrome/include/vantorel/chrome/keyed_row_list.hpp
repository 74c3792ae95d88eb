// A list model over the rows a model hands out, so that a view keeps its delegates while the list
// changes: each new list is applied as removals, insertions and changes instead of a reset.
// A row is a typed value: a Q_GADGET registered with QML_VALUE_TYPE, compared with its
// operator==, so an unchanged row is not reported as changed. Rows are matched by the gadget's
// property named by `keyRole` (a chat bubble's id, a timeline run's index), or by position when
// no key role is set (the Markdown blocks of a growing answer); a row whose key moved resets
// the list. A delegate reads its row as `row`, declared by its type (`required property
// chatBubbleRow row`), and its key as `key`.
// Threading: GUI thread.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <qqmlregistration.h>

#include <vector>

namespace vantorel::chrome {

class KeyedRowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString keyRole READ keyRole WRITE setKeyRole NOTIFY keyRoleChanged)
    Q_PROPERTY(QVariantList rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    enum Role { RowRole = Qt::UserRole + 1, KeyRole };

    explicit KeyedRowList(QObject* parent = nullptr);

    [[nodiscard]] const QString& keyRole() const { return keyRole_; }
    void setKeyRole(const QString& keyRole);
    [[nodiscard]] QVariantList rows() const;
    void setRows(const QVariantList& rows);
    [[nodiscard]] int count() const { return int(rows_.size()); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void keyRoleChanged();
    void rowsChanged();

private:
    struct Entry {
        QString key;
        QVariant row;
    };
    [[nodiscard]] std::vector<Entry> entries(const QVariantList& rows) const;
    [[nodiscard]] QString keyOf(const QVariant& row) const;

    QString keyRole_;
    std::vector<Entry> rows_;
};

}  // namespace vantorel::chrome
