#pragma once
// A view of a measurements list that shows the measurements of one status and, when set, only
// those started after a date or carrying a given label. Rows keep the order of the source.

#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QString>

class FilteredMeasurementsModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getModelCount NOTIFY modelCountChanged)

public:
    enum Filter { FILTER_ANYSTATE = 0, FILTER_PENDING = 1, FILTER_ACTIVE = 2, FILTER_FINISHED = 3 };
    Q_ENUM(Filter)

    // No Qt parent; no date limit and no label required until set.
    FilteredMeasurementsModel(QAbstractItemModel* source, Filter filter);

    // The number of rows that pass.
    int getModelCount() const { return rowCount(); }
    Filter getFilter() const { return thisFilter; }

public slots:
    // Shows only measurements that start strictly after `dateTime`; an invalid value removes
    // the limit.
    void showFromDate(QDateTime dateTime);
    // Shows only measurements with exactly this label; an empty text removes the condition.
    void showFromMeasurementName(QString name);
    void updateFilter();

signals:
    void modelCountChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    quint8 activeApp = 0;
    QDateTime showFromDateTime;
    QString showName;
    Filter thisFilter = FILTER_ANYSTATE;
};
