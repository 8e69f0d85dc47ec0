#pragma once
// A view of the edition's kit list that offers the kits one screen needs: the kits whose units
// are all online, the kits not yet in a measurement, or the kits named by id. Each view has one
// fixed kind; rows keep the order of the source. The kit ids it tests (kitsToShow) are an
// exclusion list for the online and available kinds and an inclusion list for the named kind.
//
// Rows are re-tested when the source inserts, removes or changes rows, after setMeasurementID
// and showWithIDs, and on updateFilter(), which announces Count once. GUI thread only.

#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

class DevicesModel;
class KitModel;
class MeasurementController;

class FilteredKitsModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getModelCount NOTIFY modelCountChanged)

public:
    // Any other value shows nothing (the fixed underlying type makes such values valid).
    enum KitsFilter : int {
        SHOW_ONLINE = 0,    // every unit online, id not listed
        SHOW_AVAILABLE = 1, // id not listed
        SHOW_OFFLINE = 2,   // no unit online
        SHOW_WITH_IDS = 3   // id listed
    };
    Q_ENUM(KitsFilter)

    // The source must be a kit list; `devModel` is not kept (the kit list knows its units).
    FilteredKitsModel(QAbstractItemModel* source, KitsFilter filter, MeasurementController* measurementController,
                      DevicesModel* devModel, QObject* parent);

    int getModelCount() const { return rowCount(); }
    KitsFilter getFilter() const { return thisFilter; }
    QList<quint64> getKitsToShow() const { return kitsToShow; }

    // The kit ids of the host measurement with that hexadecimal id; none for an unknown id.
    Q_INVOKABLE void setMeasurementID(QString measurementID = QString());
    // Re-tests every row and announces Count once.
    Q_INVOKABLE void updateFilter();
    // The kits with these hexadecimal ids (a text that is not hexadecimal names id 0).
    Q_INVOKABLE void showWithIDs(QStringList ids);

signals:
    void modelCountChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    MeasurementController* measurementController = nullptr;
    KitModel* kitModel = nullptr;
    KitsFilter thisFilter = SHOW_ONLINE;
    QList<quint64> kitsToShow;
};
