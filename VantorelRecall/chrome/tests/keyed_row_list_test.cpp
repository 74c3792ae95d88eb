#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

#include "vantorel/chrome/keyed_row_list.hpp"

namespace vantorel::chrome {
namespace {

struct TestRow {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString text MEMBER text)

public:
    QString id;
    QString text;
    bool operator==(const TestRow&) const = default;
};

QVariant keyed(const char* id, const char* text) {
    return QVariant::fromValue(TestRow{id, text});
}

TEST(KeyedRowList, RowsAreKeptByIdentityWhileTheListChanges) {
    KeyedRowList rows;
    rows.setKeyRole("id");
    rows.setRows({keyed("a", "1"), keyed("b", "2"), keyed("streaming", "")});
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

    // The live reply grows: one change, nothing recreated.
    rows.setRows({keyed("a", "1"), keyed("b", "2"), keyed("streaming", "Hel")});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(rows.data(rows.index(2), KeyedRowList::RowRole), keyed("streaming", "Hel"));
    // The stored reply replaces the live one, and a compaction notice arrives before it.
    rows.setRows({keyed("a", "1"), keyed("b", "2"), keyed("live-n1", "Dropped"), keyed("m3", "Hello")});
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(rows.rows(),
              (QVariantList{keyed("a", "1"), keyed("b", "2"), keyed("live-n1", "Dropped"), keyed("m3", "Hello")}));
    // A row that moved cannot be matched: the list is shown as given.
    rows.setRows({keyed("b", "2"), keyed("a", "1")});
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(rows.data(rows.index(0), KeyedRowList::KeyRole), "b");

    // Without a key role, rows are matched by position: a growing answer appends and changes.
    KeyedRowList blocks;
    blocks.setRows({keyed("paragraph", "A")});
    QSignalSpy blockInserted(&blocks, &QAbstractItemModel::rowsInserted);
    QSignalSpy blockChanged(&blocks, &QAbstractItemModel::dataChanged);
    blocks.setRows({keyed("paragraph", "A"), keyed("code", "")});
    EXPECT_EQ(blockInserted.size(), 1);
    EXPECT_EQ(blockChanged.size(), 0);
}

}  // namespace
}  // namespace vantorel::chrome

#include "keyed_row_list_test.moc"
