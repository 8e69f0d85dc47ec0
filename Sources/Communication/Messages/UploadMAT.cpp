/*
 * Collects the table's recordings into measurementsOnDevice, one page per request.
 * BeforeComposeHook() asks for currentAddress, ParseMAT() adds the page's entries to the map and
 * sets lastPageWasValid, and successfullyParsedHook() uses that flag to step on or to hand out the
 * finished map. ParseMutex guards the map, which ParseMAT() fills, initialise() clears and
 * measurements() copies.
 */
#include "UploadMAT.h"

#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

QString uploadMatAddressText(const FlashAddress& address)
{
    return QStringLiteral("Lun:") + QString::number(address.getLun()) + QStringLiteral(" Block: ")
        + QString::number(address.getBlock()) + QStringLiteral(" Page: ") + QString::number(address.getPage());
}

// A packed address that names a page of the flash.
bool isFlashPage(quint32 packed)
{
    // The lun sits above bit 23, the block in bits 8 to 23 and the page in the low 8 bits:
    // 0x00000305 is lun 0, block 3, page 5. The limits are exclusive, as all three count from 0.
    return (packed >> 24) < FlashAddress::kMaxLun && ((packed >> 8) & 0xFFFF) < FlashAddress::kMaxBlock
        && (packed & 0xFF) < FlashAddress::kMaxPage;
}

} // namespace

UploadMAT::UploadMAT(quint64 serial)
    : Message(serial)
    , currentAddress(FlashAddress::MeasurementTableAddress())
    , startAddress(FlashAddress::MeasurementTableAddress())
    , stopAddress(FlashAddress::MeasurementTableEndAddress())
{
    // Under the name the signal's signature spells, so that queued connections and spies can
    // carry the map.
    static const int mapType =
        qRegisterMetaType<QMap<quint64, QPair<quint32, quint32>>>("QMap<quint64,QPair<quint32,quint32> >");
    Q_UNUSED(mapType)
    initialise();
    setSerial(serial);
}

// Shared by the constructor and reset(), so a repeated read starts from the same state as a first
// one: at the table's first page and with an empty map.
void UploadMAT::initialise()
{
    currentAddress = startAddress;
    lastPageWasValid = false;
    Init();
    // In milliseconds. Set after Init(), so that this value is the one that stays.
    setRetryTime(10000);
    QMutexLocker lock(&ParseMutex);
    measurementsOnDevice.clear();
}

void UploadMAT::reset()
{
    initialise();
}

void UploadMAT::BeforeComposeHook()
{
    qDebug() << " UploadMAT::BeforeComposeHook() ";
    commandToken = QByteArrayLiteral("<GetFlashPage>");
    responseToken = QByteArrayLiteral("<SndFlashPage>");
    responseTokenNOK = QByteArrayLiteral("<NOK");
    expectedDataLength = 2048;
    AddressToPayLoad(currentAddress);
}

bool UploadMAT::tryToParseResponseData(const QByteArray& data, int start, int end)
{
    return ParseMAT(data, start, end);
}

QMap<quint64, QPair<quint32, quint32>> UploadMAT::measurements() const
{
    // The copy is made while the lock is held, so a caller gets a map that no page is being added
    // to.
    QMutexLocker lock(&ParseMutex);
    return measurementsOnDevice;
}

bool UploadMAT::ParseMAT(const QByteArray& data, int start, int end)
{
    qCDebug(vkUpload) << " Trying to lock Parser Lock.";
    QMutexLocker lock(&ParseMutex);
    qCDebug(vkUpload) << "start parsing mat";
    // Cleared for each page: only an entry stored from this page may keep the walk going.
    lastPageWasValid = false;
    const quint32 dataStart = FlashAddress::DataStartAddress().toQuint32();
    const QString serialText = QString::number(deviceSerial, 16);
    quint64 index = quint64(start);
    // An entry is id (8 bytes), start (4), CRC (2), stop (4) and CRC (2). A 2048 byte page gives
    // 102 entries, 2040 bytes, and the last 8 bytes are left out.
    while (index + kEntrySize <= quint64(end)) {
        const quint64 entryStart = index;
        const quint64 id = parseUInt64(data, index);
        const quint32 startPacked = parseUInt32(data, index);
        // Start and stop are checked separately: this check covers bytes 0 to 11, the later one
        // bytes 14 to 17. An entry with a good start and a bad stop can so still be told apart
        // from an empty one.
        const bool startValid = checkCRC(data, entryStart, 12);
        index += 2;
        const quint32 stopPacked = parseUInt32(data, index);
        const bool stopValid = checkCRC(data, entryStart + 14, 4);
        index += 2;
        // Taken after the whole entry was stepped over, so the logged index is the entry's end: 20
        // for the first entry, 40 for the second.
        const quint64 offset = index - quint64(start);

        if (!startValid || startPacked == 0 || id == 0)
            continue;
        // A start inside the table or the log, or outside the flash, names no recording: an
        // upload from there would read the wrong blocks (or the whole flash).
        if (startPacked < dataStart || !isFlashPage(startPacked)) {
            qCDebug(vkUpload).noquote() << "Skipped Measurement " + QString::number(id, 16) + " for device "
                    + serialText + ": start address " + QString::number(startPacked, 16) + " is no data page";
            continue;
        }
        // A stop of 0 with a matching CRC enters neither branch: the entry is not stored and does
        // not count as valid for the walk.
        if (stopValid && stopPacked != 0) {
            // A stop equal to the start passes: it is a recording of one page.
            if (stopPacked < startPacked) {
                qCDebug(vkUpload).noquote() << "Skipped Measurement " + QString::number(id, 16) + " for device "
                        + serialText + ": stop address " + QString::number(stopPacked, 16) + " lies before its start "
                        + QString::number(startPacked, 16);
                continue;
            }
            // The id is the key, so a later entry with the same id replaces the earlier one.
            measurementsOnDevice.insert(id, qMakePair(startPacked, stopPacked));
            lastPageWasValid = true;
            qCDebug(vkUpload).noquote() << "Found complete Measurement for device " + serialText + " : "
                    + QString::number(id, 16) + " from : " + QString::number(startPacked, 16) + " to "
                    + QString::number(stopPacked, 16) + " index " + QString::number(offset) + " on page "
                    + QString::number(currentAddress.getPage());
        } else if (!stopValid) {
            // The flash's end address doubles as the mark of an open recording:
            // UploadDataPages::continueUpload() compares its stop with it and then also ends at a
            // page without samples.
            measurementsOnDevice.insert(id, qMakePair(startPacked, FlashAddress::FlashEndAddress().toQuint32()));
            lastPageWasValid = true;
            qCDebug(vkUpload).noquote() << "Found started Measurement for device " + serialText + " : "
                    + QString::number(id, 16) + " at: " + QString::number(startPacked) + " index "
                    + QString::number(offset) + " on page " + QString::number(currentAddress.getPage());
        }
    }
    qCDebug(vkUpload).noquote() << "Mat for device " + serialText + " number of entries: "
            + QString::number(measurementsOnDevice.size()) + " Mat Address: " + uploadMatAddressText(startAddress);
    if (measurementsOnDevice.isEmpty())
        qDebug() << " empty mat?";
    lock.unlock();
    qCDebug(vkUpload) << " unnlocked Parser Lock.";
    return true;
}

void UploadMAT::successfullyParsedHook()
{
    // A page without a stored entry ends the walk early; otherwise it ends after the stop page,
    // which is parsed before this comparison is made.
    if (currentAddress.toQuint32() < stopAddress.toQuint32() && lastPageWasValid) {
        currentAddress.incrementAddressByOnePage();
        doReschedule = true;
        isDone = false;
        return;
    }
    doReschedule = false;
    isDone = true;
    // measurements() takes ParseMutex itself, and the mutex is not recursive: the signal must not
    // be emitted while ParseMAT() still holds the lock. The table goes out before messageDone.
    emit deviceMATcomplete(deviceSerial, measurements());
    emit messageDone(deviceSerial);
}

void UploadMAT::failedToParseHook()
{
    if (askAgainAfterBadAnswer())
        qCDebug(vkUpload).noquote() << " Measurement table page of device " + QString::number(deviceSerial, 16)
                + " is no page, asking for it again: " + uploadMatAddressText(currentAddress);
    else
        qCWarning(vkUpload).noquote() << " Measurement table of device " + QString::number(deviceSerial, 16)
                + " could not be read at " + uploadMatAddressText(currentAddress);
}

void UploadMAT::disposalHook()
{
    qDebug().noquote() << " UPLOAD MAT DISPISAL. DONE? " << (isDone ? "true" : "false");
    // A table read that ends unfinished reports it (its uploads wait for the table).
    Message::disposalHook();
}
