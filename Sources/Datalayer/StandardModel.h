#pragma once
// Table model through which the screens list stored objects: row i shows entry i of a list of
// Storable pointers. A row is refreshed when its object announces a change, the list can be kept
// sorted, removing a row can erase the object's file, and the screens get a row count property
// and a search by role value. The model never owns or deletes the objects.
//
// Subclasses give their roles (numbered from Qt::UserRole + 1), the row values and their order.
// The list may only be changed in the model's thread.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

class Storable;

class StandardModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getCount NOTIFY modelCountChanged)

public:
    // Made without a Qt parent whatever `parent` is; with createLocalList the model keeps an
    // empty list of its own, otherwise it shows no rows until setDataList.
    explicit StandardModel(QObject* parent = nullptr, bool createLocalList = true);
    ~StandardModel() override;

    // Top-level rows only: a table has no children below a row.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // One column per declared role.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QHash<int, QByteArray> roleNames() const override = 0;
    // Base order: descending by display name (UTF-16 code units, case-sensitive).
    virtual void reorder();

    int getCount() const { return rowCount(); }

    // The list itself; callers iterate it directly.
    QList<Storable*>* getDataList() const { return dataList; }
    // Shows `list` from now on (model reset) and registers its items. The list stays the
    // caller's and may be changed by the caller only inside model resets.
    void setDataList(QList<Storable*>* list);
    // Inserts the item at row 0 and registers it.
    void prependItem(Storable* item);
    // Routes the item's change signals to ItemChanged (once, however often registered).
    void registerItem(Storable* item);
    // Removes the first entry equal to `item` (model reset); with erasing on, erases the item's
    // file also when it was not listed. The item is not deleted.
    void removeItem(Storable* item);
    // Removes the row and, with erasing on, erases its object's file. A row outside the list
    // changes and erases nothing; the result is true either way.
    Q_INVOKABLE bool removeRow(int row, const QModelIndex& parent = QModelIndex());
    // Empties the list (model reset); objects and files stay.
    void clear();
    // The last row whose value of the named role, as text, equals SearchValue exactly; -1 when
    // none does. An undeclared role name compares the values of role 0.
    Q_INVOKABLE int getIndexOfValue(QString SearchValue, QString Role);

    void setEraseFileOnRemove(bool erase) { eraseFileOnRemove = erase; }
    void setUpdateFileOnChange(bool update) { updateFileOnChange = update; }
    void setReorder() { doReorderOnItemChanged = true; }
    void resetReorder() { doReorderOnItemChanged = false; }

public slots:
    // Refreshes the item's row (all roles); then re-sorts when reordering is on.
    void ItemChanged(Storable* item);
    // Saves the item when updating files on change is on.
    void updateOnDisk(Storable* item);

signals:
    void modelCountChanged();

protected:
    // Sorts the list in place under a model reset: entry a comes before entry b when
    // before(key of a, key of b). `keyOf` gives an entry's key, or none for an entry that takes
    // no part in the order (such entries and null entries go to the end, in list order). Keys are
    // taken once before sorting, so an object that changes meanwhile cannot upset the sort.
    template<typename Key, typename KeyOf, typename Before>
    void sortList(KeyOf keyOf, Before before);

    bool doReorderOnItemChanged = false;
    QList<Storable*>* dataList = nullptr;
    bool eraseFileOnRemove = true;
    bool updateFileOnChange = true;

private:
    // The list made by the constructor; freed with the model even after setDataList.
    QList<Storable*>* ownList = nullptr;
};

template<typename Key, typename KeyOf, typename Before>
void StandardModel::sortList(KeyOf keyOf, Before before)
{
    if (!dataList)
        return;
    beginResetModel();
    std::vector<std::pair<Key, Storable*>> keyed;
    QList<Storable*> rest;
    keyed.reserve(size_t(dataList->size()));
    for (Storable* item : qAsConst(*dataList)) {
        std::optional<Key> key;
        if (item)
            key = keyOf(item);
        if (key)
            keyed.emplace_back(std::move(*key), item);
        else
            rest.append(item);
    }
    std::sort(keyed.begin(), keyed.end(),
              [&before](const std::pair<Key, Storable*>& a, const std::pair<Key, Storable*>& b) {
                  return before(a.first, b.first);
              });
    dataList->clear();
    for (const auto& entry : keyed)
        dataList->append(entry.second);
    dataList->append(rest);
    endResetModel();
}
