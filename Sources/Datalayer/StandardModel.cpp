/*
 * Presents a list of object pointers as table rows and keeps attached views in step with it.
 * Adding or removing entries happens between the begin and end calls of Qt's model API, and the
 * count signal follows once the list has settled. Registered items report their changes to
 * ItemChanged, which refreshes the row and may then re-sort. An item taken out stays connected, so
 * ItemChanged looks it up first.
 */
#include "StandardModel.h"

#include "Datalayer/Storable.h"
#include "Log/LoggingCategories.h"

#include <QDebug>

StandardModel::StandardModel(QObject* parent, bool createLocalList)
    : QAbstractTableModel(nullptr)
{
    // List models belong to whoever made them, never to a Qt parent.
    Q_UNUSED(parent)
    if (createLocalList) {
        ownList = new QList<Storable*>();
        dataList = ownList;
    }
}

StandardModel::~StandardModel()
{
    // Frees only the list container made by the constructor; dataList may point to a caller's list
    // by now.
    delete ownList;
}

int StandardModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !dataList)
        return 0;
    return dataList->size();
}

int StandardModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return roleNames().size();
}

void StandardModel::setDataList(QList<Storable*>* list)
{
    beginResetModel();
    // Switched inside the reset, so views drop their old indexes before they read the new list.
    dataList = list;
    endResetModel();
    if (dataList) {
        for (Storable* item : qAsConst(*dataList))
            registerItem(item);
    }
    emit modelCountChanged();
}

void StandardModel::prependItem(Storable* item)
{
    if (!dataList)
        return;
    beginInsertRows(QModelIndex(), 0, 0);
    dataList->prepend(item);
    endInsertRows();
    registerItem(item);
    emit modelCountChanged();
}

void StandardModel::registerItem(Storable* item)
{
    if (!item)
        return;
    connect(item, &Storable::persistentChanged, this, &StandardModel::ItemChanged, Qt::UniqueConnection);
    connect(item, &Storable::volatileChanged, this, &StandardModel::ItemChanged, Qt::UniqueConnection);
}

void StandardModel::removeItem(Storable* item)
{
    // A reset needs no row number and stays valid when the item is not listed.
    beginResetModel();
    if (dataList)
        dataList->removeOne(item);
    endResetModel();
    if (eraseFileOnRemove && item)
        item->eraseFromDisk();
    emit modelCountChanged();
}

bool StandardModel::removeRow(int row, const QModelIndex& parent)
{
    if (dataList && !parent.isValid() && row >= 0 && row < dataList->size()) {
        beginRemoveRows(QModelIndex(), row, row);
        // Fetched before removeAt, after which this row number would mean the next entry.
        Storable* item = dataList->at(row);
        if (eraseFileOnRemove && item)
            item->eraseFromDisk();
        dataList->removeAt(row);
        endRemoveRows();
    }
    emit modelCountChanged();
    return true;
}

void StandardModel::clear()
{
    beginResetModel();
    if (dataList)
        dataList->clear();
    endResetModel();
    emit modelCountChanged();
}

int StandardModel::getIndexOfValue(QString SearchValue, QString Role)
{
    const QHash<int, QByteArray> roles = roleNames();
    const QByteArray name = Role.toUtf8();
    int role = 0;
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == name) {
            role = it.key();
            break;
        }
    }
    // The loop does not stop at a match, so later rows win: matches in rows 1 and 4 give 4.
    int found = -1;
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        if (data(index(row, 0), role).toString() == SearchValue)
            found = row;
    }
    return found;
}

void StandardModel::ItemChanged(Storable* item)
{
    // The pointer is only compared until it is found in the list: a change announced by an
    // object that has since left the list (or gone) refreshes nothing.
    const int row = dataList ? dataList->indexOf(item) : -1;
    if (row >= 0) {
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed, QVector<int>());
    }
    // Comes last because sorting moves entries, which would make the row found above stale.
    if (doReorderOnItemChanged)
        reorder();
}

void StandardModel::updateOnDisk(Storable* item)
{
    if (updateFileOnChange && item)
        item->saveToDisk();
}

void StandardModel::reorder()
{
    if (vkData().isInfoEnabled())
        qCInfo(vkData).noquote() << " Before ordering Standard Model";
    // The swapped comparison b < a sorts descending, so "Kit B" comes before "Kit A". Every
    // non-null item yields a key, so only null entries go to the end.
    sortList<QString>([](Storable* item) { return std::optional<QString>(item->displayName()); },
                      [](const QString& a, const QString& b) { return b < a; });
    if (vkData().isInfoEnabled())
        qCInfo(vkData).noquote() << " After ordering Standard Model";
}
