#pragma once
// The list of known heart-rate belts, one HrBeltDevice per address, most recently seen first.
// Scan reports relayed by the set-up controller create and save new belts or refresh known ones
// in memory; the screens list belts, delete them by name and reload them from the belts folder.
//
// The model owns the belts it lists: they are freed when deleted by name, when a reload replaces
// them, and with the model. Every second it tells its views that the seconds since each belt's
// last report have moved on, so that the belt lists count up while they are shown.

#include "Datalayer/StandardModel.h"

#include <QString>
#include <QTimer>
#include <QVariant>

class HrBeltDevice;
class StorableScanInbox;

class HrBeltModel : public StandardModel
{
    Q_OBJECT

public:
    enum HrRole {
        BtAddressRole = Qt::UserRole + 1, // 257: upper-case hexadecimal address
        NameRole,                         // 258
        RssiRole,                         // 259: int
        TypeRole,                         // 260: "t2" or "t3"
        LastUpdateRole,                   // 261: QDateTime
        SecondsSinceLastUpdate,           // 262: int
        DisplayRole                       // 263: name + "_" + address + "_" + kind
    };
    Q_ENUM(HrRole)

    // An empty list of its own; the model has no Qt parent whatever `parent` is.
    explicit HrBeltModel(QObject* parent = nullptr);
    ~HrBeltModel() override;

    // The QML type through which the screens read HrRole ("HrEnum" 1.0).
    static void registerQmlTypes();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The role value of the belt whose address text equals `btAddr` exactly (upper case);
    // invalid when no belt has it.
    Q_INVOKABLE QVariant getDataByBtAddress(QString btAddr, int role) const;
    // The first belt with that address; null, with a critical log line, when none has it.
    HrBeltDevice* getDeviceBySerial(quint64 address) const;
    // The belt at a row; null outside the list.
    HrBeltDevice* getDeviceByIndex(int row) const;
    QVariant getDataByIndex(int row, int role) const;
    // The first row whose address text equals the text exactly; -1 when none does.
    int getIndexByBtAddress(QString btAddr) const;

public slots:
    // A scan report: address as hexadecimal text (":" allowed), kind "t2" or "t3", RSSI as
    // decimal text, advertised name. A known belt takes the time and RSSI in memory; a new one is
    // saved and listed; then the list is re-sorted. Address 0 or no hexadecimal number is dropped
    // with a warning.
    void HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name);
    // Lists the belt (taking ownership) and re-sorts. A belt whose address is listed already is
    // not listed twice: it is freed and the listed one stays.
    void addHrBelt(HrBeltDevice* belt);
    // Newest report first by whole second, then stronger RSSI first; belts with equal keys keep
    // their order.
    void reorder() override;
    // Removes every belt with exactly that name, erases its file and frees it.
    void deleteHrBelt(QString hrBeltName);
    // Empties the list and reads the belts folder of the selected session again, on the thread
    // pool; belts arrive one by one in this thread. Belts of an earlier reload that is still
    // running are dropped.
    void reloadStorables();

private:
    HrBeltDevice* beltAt(int row) const;
    // Frees belts that have left the list.
    void discard(HrBeltDevice* belt);

    quint64 reloadGeneration = 0;
    StorableScanInbox* scanInbox = nullptr;
    // Refreshes SecondsSinceLastUpdate of every row once a second.
    QTimer updateTimer;
};
