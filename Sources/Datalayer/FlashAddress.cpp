#include "FlashAddress.h"

#include <QDebug>

FlashAddress::FlashAddress(quint8 lun, quint16 block, quint8 page)
{
    InitAddress(lun, block, page);
}

FlashAddress::FlashAddress(quint32 packed)
{
    // A block field above 4095 or a lun above 1 makes the address invalid; a lun above 255
    // cannot be packed, so the top byte is taken as it is.
    InitAddress(quint8(packed >> 24), quint16((packed >> 8) & 0xFFFF), quint8(packed & 0xFF));
}

void FlashAddress::InitAddress(quint8 lun, quint16 block, quint8 page)
{
    if (lun < kMaxLun && block < kMaxBlock && page < kMaxPage) {
        this->lun = lun;
        this->block = block;
        this->page = page;
        valid = true;
        return;
    }
    this->lun = 0;
    this->block = 0;
    this->page = 0;
    valid = false;
    qDebug().noquote() << "Tried to initalize FlashAddress from invalid address (lun,block,page): "
                              + QString::number(lun) + "," + QString::number(block) + "," + QString::number(page);
}

quint32 FlashAddress::toQuint32() const
{
    return quint32(lun) << 24 | quint32(block) << 8 | quint32(page);
}

void FlashAddress::incrementLun()
{
    ++lun;
    if (lun >= kMaxLun) {
        lun = 0;
        qDebug().noquote() << "Flash address overflow.";
    }
}

void FlashAddress::incrementAddressByOnePage()
{
    ++page;
    if (page < kMaxPage)
        return;
    page = 0;
    ++block;
    if (block < kMaxBlock)
        return;
    block = 0;
    incrementLun();
}

void FlashAddress::incrementAddressByPage(int n)
{
    for (int i = 0; i < n; ++i)
        incrementAddressByOnePage();
}

void FlashAddress::incrementAddressByOneBlock()
{
    ++block;
    if (block < kMaxBlock)
        return;
    block = 0;
    incrementLun();
}

FlashAddress FlashAddress::rangeEnd(int pages, const FlashAddress& stop) const
{
    // Fewer pages left than the range holds: the stop page ends it, also where counting on would
    // wrap past the flash's last page to its first (a recording up to the end of the flash).
    if (toQuint32() <= stop.toQuint32() && pagesTo(stop) < quint32(qMax(pages, 1)))
        return stop;
    FlashAddress end = *this;
    end.incrementAddressByPage(pages - 1);
    return stop.toQuint32() < end.toQuint32() ? stop : end;
}

quint32 FlashAddress::pagesTo(FlashAddress other) const
{
    const bool thisIsLower = toQuint32() <= other.toQuint32();
    const FlashAddress& low = thisIsLower ? *this : other;
    const FlashAddress& high = thisIsLower ? other : *this;
    const qint64 pages = qint64(high.lun - low.lun) * kPagesPerLun + qint64(high.block - low.block) * kMaxPage
        + qint64(high.page) - qint64(low.page);
    return quint32(pages);
}
