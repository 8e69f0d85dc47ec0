#pragma once
// A view of a unit list that shows only the units one screen needs: online, offline, online
// and in no kit, ultra-wideband anchors not yet placed, ultra-wideband tags, or the units not
// yet in one kit or measurement. Each view has one fixed kind. Rows keep the order of the
// source; units of another model than the running edition's are hidden unless the setting
// "ShowAllDeviceTypes" is true.
//
// The view re-tests a row when the source inserts, removes or changes it, and all rows on
// updateFilter(). Count follows the rows shown.

#include <QChar>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>

class KitUnitLookup;
class MeasurementController;

class FilteredDevicesModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getModelCount NOTIFY modelCountChanged)

public:
    // Any other value shows every row (the fixed underlying type makes such values valid).
    enum DeviceFilter : int {
        SHOW_ONLINE = 0,
        SHOW_OFFLINE = 1,
        SHOW_UNASSIGNED = 2,
        SHOW_DORI_UNASSIGNED_ANCHORS = 3,
        SHOW_DORI_TAGS = 4,
        SHOW_UNASSIGNED_IN_KIT = 5
    };
    Q_ENUM(DeviceFilter)

    // `kitModel` answers the kinds that ask the edition's kits and places; without one no kit
    // holds a unit and no running kit or place is found.
    FilteredDevicesModel(QAbstractItemModel* source, DeviceFilter filter, MeasurementController* measurementController,
                         KitUnitLookup* kitModel, QObject* parent);

    // The number of rows shown.
    int getModelCount() const { return rowCount(); }
    DeviceFilter getFilter() const { return thisFilter; }
    // The serials hidden by the kit, place or measurement set last.
    QList<quint64> getDevsToFilter() const { return devsToFilter; }

    // Re-tests every row and announces Count.
    Q_INVOKABLE void updateFilter();
    // Hides the two units of the running kit with that hexadecimal id; an id of no such kit
    // hides nothing.
    Q_INVOKABLE void setDaltKitID(QString kitID);
    // Hides the anchors of the place with that hexadecimal id; an id of no place hides nothing.
    Q_INVOKABLE void setDoriPlaceID(QString kitID);
    // Hides the units of the host measurement with that hexadecimal id; an id of no host
    // measurement (or none) hides nothing.
    Q_INVOKABLE void setMeasurementID(QString measurementID = QString());

signals:
    void modelCountChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool hidden(const QString& serialText) const;

    MeasurementController* measurementController = nullptr;
    KitUnitLookup* kitModel = nullptr;
    DeviceFilter thisFilter = SHOW_ONLINE;
    QList<quint64> devsToFilter;
    // First letter of the running edition's unit model code, compared with character 12 of a
    // unit's firmware text.
    QChar deviceType;
};
