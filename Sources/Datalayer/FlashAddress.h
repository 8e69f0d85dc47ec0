#pragma once
// One page of a unit's NAND flash: 2 logical units x 4096 blocks x 64 pages of 2048 bytes.
// Packed as lun << 24 | block << 8 | page.

#include <QtGlobal>

class FlashAddress
{
public:
    static constexpr quint8 kMaxLun = 2;
    static constexpr quint16 kMaxBlock = 4096;
    static constexpr quint8 kMaxPage = 64;
    // Pages of one logical unit.
    static constexpr quint32 kPagesPerLun = quint32(kMaxBlock) * kMaxPage;

    FlashAddress(quint8 lun, quint16 block, quint8 page);
    explicit FlashAddress(quint32 packed);

    // Stores the values when all are in range and marks the address valid; otherwise sets
    // all three to 0, marks it invalid and logs.
    void InitAddress(quint8 lun, quint16 block, quint8 page);

    bool isValid() const { return valid; }
    quint8 getLun() const { return lun; }
    quint16 getBlock() const { return block; }
    quint8 getPage() const { return page; }
    quint32 toQuint32() const;

    // Steps forward; past the last page of the flash the address wraps to 0/0/0 and logs
    // "Flash address overflow.". Validity does not change.
    void incrementAddressByOnePage();
    void incrementAddressByPage(int n);
    void incrementAddressByOneBlock();

    // Pages between this address and `other`, whichever is lower.
    quint32 pagesTo(FlashAddress other) const;
    // The last page of a range read of up to `pages` pages from this address, not beyond `stop`.
    FlashAddress rangeEnd(int pages, const FlashAddress& stop) const;

    // Named addresses of the unit's flash layout.
    static FlashAddress MeasurementTableAddress() { return FlashAddress(0, 1, 0); }
    static FlashAddress LogMessagesAddress() { return FlashAddress(0, 2, 0); }
    static FlashAddress DataStartAddress() { return FlashAddress(0, 3, 0); }
    static FlashAddress FlashEndBlock() { return FlashAddress(1, 4095, 0); }
    // The last page of the flash: the stop of a recording that was never closed.
    static FlashAddress FlashEndAddress() { return FlashAddress(1, 4095, 63); }
    // The last pages of the measurement table's and the event log's blocks.
    static FlashAddress MeasurementTableEndAddress() { return FlashAddress(0, 1, 63); }
    static FlashAddress LogMessagesEndAddress() { return FlashAddress(0, 2, 63); }

private:
    void incrementLun();

    quint8 lun = 0;
    quint16 block = 0;
    quint8 page = 0;
    bool valid = false;
};
