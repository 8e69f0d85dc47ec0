#pragma once
// A view of the heart-rate belt list: every belt, or only the belts that no kit of the edition's
// kit list holds yet (in an edition whose kits carry no belts, every belt). Rows keep the order
// of the source and are re-tested when the source changes rows and on updateFilter(), which
// announces Count once. A kit taking or releasing a belt shows after updateFilter(). GUI thread
// only.

#include <QSortFilterProxyModel>

class KitModel;

class FilteredHrBeltModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getModelCount NOTIFY modelCountChanged)

public:
    // Any other value shows every belt (the fixed underlying type makes such values valid).
    enum HrFilter : int { SHOW_ALL = 0, SHOW_UNASSIGNED = 1 };
    Q_ENUM(HrFilter)

    // `kitModel` answers which belt addresses its kits hold; without one no belt is held.
    FilteredHrBeltModel(QAbstractItemModel* source, HrFilter filter, KitModel* kitModel, QObject* parent);

    int getModelCount() const { return rowCount(); }
    HrFilter getFilter() const { return thisFilter; }

    // Re-tests every row and announces Count once.
    Q_INVOKABLE void updateFilter();

signals:
    void modelCountChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    KitModel* kitModel = nullptr;
    HrFilter thisFilter = SHOW_ALL;
};
