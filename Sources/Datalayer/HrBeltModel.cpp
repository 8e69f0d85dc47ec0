#include "HrBeltModel.h"
#include "Gui/QmlRegistration.h"

#include "Clock.h"
#include "Datalayer/HrBeltDevice.h"
#include "Datalayer/StorableScanInbox.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QQmlEngine>

#include <limits>
#include <optional>

namespace {

constexpr int kHrBeltSecondsRefreshMs = 1000;

// Sort key of a belt: the last report in whole seconds since the epoch, then the RSSI. Whole
// seconds (rather than "less than a second apart") keep the order transitive.
struct BeltOrderKey
{
    qint64 second;
    int rssi;
};

qint64 wholeSecondsSinceEpoch(const QDateTime& time)
{
    if (!time.isValid())
        return std::numeric_limits<qint64>::min();
    const qint64 ms = time.toMSecsSinceEpoch();
    // Rounded down, also before 1970.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

} // namespace

HrBeltModel::HrBeltModel(QObject* parent)
    : StandardModel(parent, true)
    , scanInbox(new StorableScanInbox(this))
{
    setEraseFileOnRemove(true);
    // The seconds since a belt's last report are worked out when a view reads them: the views
    // read them again every second.
    updateTimer.setInterval(kHrBeltSecondsRefreshMs);
    connect(&updateTimer, &QTimer::timeout, this, [this] {
        const int rows = rowCount();
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, 0), { SecondsSinceLastUpdate });
    });
    updateTimer.start();
}

// The belts are children of the model and go with it; belts of a folder scan still running or
// still queued here are freed, not lost.
HrBeltModel::~HrBeltModel()
{
    scanInbox->close();
}

void HrBeltModel::registerQmlTypes()
{
    QmlRegistration::enumerations<HrBeltModel>("HrEnum", "HrRole");
}

QHash<int, QByteArray> HrBeltModel::roleNames() const
{
    return {
        { BtAddressRole, "BtAddress" },
        { NameRole, "Name" },
        { RssiRole, "Rssi" },
        { TypeRole, "Type" },
        { LastUpdateRole, "LastUpdate" },
        { SecondsSinceLastUpdate, "SecondsSinceLastUpdate" },
        { DisplayRole, "DisplayName" },
    };
}

HrBeltDevice* HrBeltModel::beltAt(int row) const
{
    return entryAt<HrBeltDevice>(row);
}

QVariant HrBeltModel::data(const QModelIndex& index, int role) const
{
    if (index.parent().isValid())
        return QVariant();
    const HrBeltDevice* belt = beltAt(index.row());
    if (!belt)
        return QVariant();
    switch (role) {
    case BtAddressRole:
        return belt->getBtAddress();
    case NameRole:
        return belt->getName();
    case RssiRole:
        return int(belt->getRssi());
    case TypeRole:
        return belt->getType();
    case LastUpdateRole:
        return belt->getLastUpdate();
    case SecondsSinceLastUpdate:
        return belt->getSecondsSinceLastUpdate();
    case DisplayRole:
        return belt->getName() + "_" + belt->getBtAddress() + "_" + belt->getType();
    default:
        return QVariant();
    }
}

QVariant HrBeltModel::getDataByBtAddress(QString btAddr, int role) const
{
    const int row = getIndexByBtAddress(btAddr);
    return row < 0 ? QVariant() : getDataByIndex(row, role);
}

HrBeltDevice* HrBeltModel::getDeviceBySerial(quint64 address) const
{
    const QString text = QString::number(address, 16).toUpper();
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        HrBeltDevice* belt = beltAt(row);
        if (belt && belt->getBtAddress().compare(text, Qt::CaseInsensitive) == 0)
            return belt;
    }
    qCCritical(vkData).noquote() << "HR Belt Device with Bluetooth Adress " + text + " not found.";
    return nullptr;
}

HrBeltDevice* HrBeltModel::getDeviceByIndex(int row) const
{
    return beltAt(row);
}

QVariant HrBeltModel::getDataByIndex(int row, int role) const
{
    return data(index(row, 0), role);
}

int HrBeltModel::getIndexByBtAddress(QString btAddr) const
{
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        const HrBeltDevice* belt = beltAt(row);
        if (belt && belt->getBtAddress() == btAddr)
            return row;
    }
    return -1;
}

void HrBeltModel::HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name)
{
    const qint8 rssi = qint8(Rssi.toInt());
    const QDateTime now = Clock::instance()->now();
    bool isHex = false;
    const quint64 address = BtAddress.remove(QLatin1Char(':')).toULongLong(&isHex, 16);
    if (!isHex || address == 0) {
        qCWarning(vkData).noquote() << "Invalid heartrate belt, adress 0: " + Name;
        return;
    }

    if (HrBeltDevice* known = getDeviceBySerial(address)) {
        // The file keeps the first report; only the row shows the new one.
        known->update(now, rssi);
        ItemChanged(known);
    } else {
        auto* belt = new HrBeltDevice(now, address, rssi, ConnType, Name);
        belt->setParent(this);
        belt->saveToDisk();
        prependItem(belt);
        qCInfo(vkData).noquote() << "Storing new Heartrate belt";
    }
    reorder();
}

void HrBeltModel::addHrBelt(HrBeltDevice* belt)
{
    if (!belt)
        return;
    if (getIndexByBtAddress(belt->getBtAddress()) >= 0) {
        // Reported while the folder was read: the listed belt holds the newer report.
        qDebug().noquote() << " Heart rate belt listed already: " + belt->getBtAddress();
        discard(belt);
        return;
    }
    if (belt->thread() == thread())
        belt->setParent(this);
    else
        qWarning().noquote() << " Heart rate belt of another thread listed: " + belt->getBtAddress();
    prependItem(belt);
    reorder();
}

void HrBeltModel::reorder()
{
    if (vkData().isInfoEnabled())
        qCInfo(vkData).noquote() << " Before ordering HeartRateBelt Model";
    sortList<BeltOrderKey>(
            [](Storable* item) -> std::optional<BeltOrderKey> {
                const auto* belt = qobject_cast<HrBeltDevice*>(item);
                if (!belt)
                    return std::nullopt;
                return BeltOrderKey { wholeSecondsSinceEpoch(belt->getLastUpdate()), int(belt->getRssi()) };
            },
            [](const BeltOrderKey& a, const BeltOrderKey& b) {
                if (a.second != b.second)
                    return a.second > b.second;
                return a.rssi > b.rssi;
            });
    if (vkData().isInfoEnabled())
        qCInfo(vkData).noquote() << " After ordering HeartRateBelt Model";
}

void HrBeltModel::deleteHrBelt(QString hrBeltName)
{
    QList<HrBeltDevice*> named;
    for (int row = 0; row < rowCount(); ++row) {
        HrBeltDevice* belt = beltAt(row);
        if (belt && belt->getName() == hrBeltName)
            named.append(belt);
    }
    for (HrBeltDevice* belt : qAsConst(named)) {
        removeItem(belt);
        discard(belt);
    }
}

void HrBeltModel::reloadStorables()
{
    QList<HrBeltDevice*> previous;
    for (int row = 0; row < rowCount(); ++row) {
        if (HrBeltDevice* belt = beltAt(row))
            previous.append(belt);
    }
    clear();
    for (HrBeltDevice* belt : qAsConst(previous))
        discard(belt);

    const quint64 generation = ++reloadGeneration;
    auto* prototype = new HrBeltDevice();
    scanInbox->follow(prototype);
    // Arrives queued in this thread; belts of a superseded reload would list a belt twice.
    connect(prototype, &HrBeltDevice::loadedHrBeltDeviceFromDisk, scanInbox, [this, generation](HrBeltDevice* belt) {
        if (scanInbox->closing())
            delete belt;
        else if (generation == reloadGeneration)
            addHrBelt(belt);
        else
            discard(belt);
    });
    prototype->scanForFilesAndLoadParallel(true);
}

void HrBeltModel::discard(HrBeltDevice* belt)
{
    // Later, so that callers still in the stack of a signal of the belt are safe.
    if (belt)
        belt->deleteLater();
}
