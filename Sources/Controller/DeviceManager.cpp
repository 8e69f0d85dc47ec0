#include "DeviceManager.h"

#include "Communication/InterfaceManager.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"

#include <QDebug>

DeviceManager::DeviceManager(DevicesModel* devicesModel)
    : QObject(nullptr)
    , devModel(devicesModel)
{
}

DeviceManager::~DeviceManager() = default;

void DeviceManager::writeToDevice(quint64 serial, QByteArray frame)
{
    if (ifManager)
        ifManager->writeToDevice(serial, frame);
}

void DeviceManager::clearDeviceDataBuffers(quint64 serial)
{
    if (ifManager)
        ifManager->clearDeviceDataBuffers(serial);
}

int DeviceManager::numberOfConnectedIntefaces()
{
    return ifManager ? ifManager->numberOfConnectedInterfaces() : 0;
}

QList<VereravuZuvoro*> DeviceManager::units() const
{
    QList<VereravuZuvoro*> list;
    if (!devModel || !devModel->getDataList())
        return list;
    for (Storable* item : qAsConst(*devModel->getDataList())) {
        if (auto* unit = qobject_cast<VereravuZuvoro*>(item))
            list.append(unit);
    }
    return list;
}

QList<VereravuZuvoro*> DeviceManager::getAllDevices() const
{
    return units();
}

VereravuZuvoro* DeviceManager::getDeviceBySerial(quint64 serial)
{
    VereravuZuvoro* found = nullptr;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getSerial() == serial)
            found = unit;
    }
    if (!found)
        qDebug().noquote() << " DeviceManager was asked for non-existing device: " + QString::number(serial, 16);
    return found;
}

VereravuZuvoro* DeviceManager::getDeviceByIndex(int row)
{
    VereravuZuvoro* unit = devModel ? devModel->getDeviceByIndex(row) : nullptr;
    if (!unit)
        qDebug().noquote() << " DeviceManager was asked for non-existing device at index : " + QString::number(row);
    return unit;
}

quint64 DeviceManager::getDeviceSerial(int row)
{
    VereravuZuvoro* unit = getDeviceByIndex(row);
    return unit ? unit->getSerial() : 0;
}

VereravuZuvoro* DeviceManager::getDeviceBtAddress(QString address)
{
    VereravuZuvoro* found = nullptr;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getBtAddressString().toUpper() == address)
            found = unit;
    }
    if (!found)
        qDebug().noquote() << " DeviceManager was asked for non-existing device by BtAdress: " + address;
    return found;
}

bool DeviceManager::getDeviceOnline(quint64 serial)
{
    VereravuZuvoro* unit = getDeviceBySerial(serial);
    return unit && unit->isOnline();
}

QList<quint64> DeviceManager::getConnectedDeviceSerials() const
{
    QList<quint64> serials;
    for (VereravuZuvoro* unit : units()) {
        if (unit->isOnline())
            serials.append(unit->getSerial());
    }
    return serials;
}

void DeviceManager::addRecord(VereravuZuvoro* unit)
{
    unit->setParent(devModel);
    devModel->prependItem(unit);
    unit->saveToDisk();
}

bool DeviceManager::addDeviceBySerial(quint64 serial, QString BtAddress)
{
    if (!devModel)
        return false;
    bool known = false;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getSerial() == serial) {
            if (!BtAddress.isEmpty()) {
                unit->setBtAddress(BtAddress);
                unit->saveToDisk();
            }
            known = true;
        }
        if (!BtAddress.isEmpty() && unit->getBtAddressString() == BtAddress) {
            if (serial != 0) {
                unit->setSerial(serial);
                unit->saveToDisk();
            }
            known = true;
        }
    }
    if (known)
        return false;
    addRecord(new VereravuZuvoro(serial, BtAddress));
    qDebug().noquote() << "Added device with Serial: " + QString::number(serial);
    emit deviceAdded(serial);
    return true;
}

bool DeviceManager::addDeviceByBtAddress(QString BtAddress)
{
    if (!devModel)
        return false;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getBtAddressString() == BtAddress)
            return false;
    }
    addRecord(new VereravuZuvoro(0, BtAddress));
    qDebug().noquote() << "Added device with BluetoothAddress: " + BtAddress;
    emit deviceAdded(BtAddress);
    return true;
}

void DeviceManager::setDeviceOnline(quint64 serial, bool online)
{
    VereravuZuvoro* unit = getDeviceBySerial(serial);
    if (!unit || unit->isOnline() == online)
        return;
    unit->setOnline(online);
    if (online)
        emit deviceConnected(unit->getSerial());
    else
        emit deviceDisconnected(unit->getSerial());
}

void DeviceManager::tryConnectToDevice(quint64 serial)
{
    if (ifManager)
        ifManager->tryConnectToDevice(serial, QString(), QString());
}

void DeviceManager::tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress, QString UsbPort)
{
    if (ifManager)
        ifManager->tryConnectToDevice(DeviceSerialString, BluetoothAddress, UsbPort);
}

void DeviceManager::disconnectDevice(quint64 serial)
{
    if (ifManager)
        ifManager->disconnectAllInterfacesOfDevice(QString::number(serial, 16));
}

void DeviceManager::disconnectDeviceQml(QString DeviceSerialString)
{
    bool ok = false;
    const quint64 serial = Helper::quint64FromHexString(DeviceSerialString, &ok);
    if (ok)
        disconnectDevice(serial);
}
