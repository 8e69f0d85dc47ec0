#include "DeleteFlashBlock.h"

#include <QDebug>

namespace {

// Blocks from `from` to `to`, counted across logical units; never below 0.
quint32 blocksBetween(const FlashAddress& from, const FlashAddress& to)
{
    const qint64 difference = (qint64(to.getLun()) - from.getLun()) * FlashAddress::kMaxBlock
        + (qint64(to.getBlock()) - from.getBlock());
    return difference > 0 ? quint32(difference) : 0;
}

} // namespace

DeleteFlashBlock::DeleteFlashBlock(quint64 serial, FlashAddress start, FlashAddress stop)
    : Message(serial)
    , currentAddress(start)
    , startAddress(start)
    , stopAddress(stop)
{
}

void DeleteFlashBlock::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<DeleteBlock>");
    expectedDataLength = 0;
    AddressToPayLoad(currentAddress);
}

void DeleteFlashBlock::successfullyParsedHook()
{
    // By blocks: the page field is carried along and must not make the last block count twice.
    if (blocksBetween(currentAddress, stopAddress) > 0) {
        currentAddress.incrementAddressByOneBlock();
        doReschedule = true;
        isDone = false;
    } else {
        doReschedule = false;
        isDone = true;
    }
    qDebug().noquote() << " Deleted flash lun / block: " << currentAddress.getLun() << "/" << currentAddress.getBlock();
    if (isDone)
        emit messageDone(deviceSerial);
}

quint32 DeleteFlashBlock::iterationsNeeded()
{
    return blocksBetween(startAddress, stopAddress);
}

quint32 DeleteFlashBlock::iterationsLeft()
{
    return blocksBetween(currentAddress, stopAddress);
}
