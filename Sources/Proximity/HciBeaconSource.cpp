/*
 * Runs a Low Energy scan on a local adapter through a raw HCI socket and hands out its packets.
 * open() sets the scan up step by step, and a step that fails after the device is open undoes the
 * earlier ones through closeDevice(), whose two flags say what there is to undo. The descriptor dd
 * is -1 while closed, and savedFilter holds the socket's earlier filter until the device is
 * closed.
 */
#include "HciBeaconSource.h"

#include "Log/LoggingCategories.h"

#include <QDebug>

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr uint8_t kActiveScan = 0x01;
constexpr uint16_t kScanIntervalSlots = 0x0010; // 16 x 0.625 ms = 10 ms
// Equal to the interval, so the adapter listens without a pause.
constexpr uint16_t kScanWindowSlots = 0x0010;
constexpr uint8_t kPublicOwnAddress = 0x00;
constexpr uint8_t kAcceptAllAdvertisers = 0x00;
// Repeated advertisements of one tag must come through, as each carries a new signal strength.
constexpr uint8_t kNoDuplicateFilter = 0x00;
constexpr int kCommandTimeoutMs = 1000;

// The system's text for the error, as perror() would print it after the message.
void logSystemError(const char* message, int error)
{
    qCWarning(vkBT).noquote() << QString::fromLatin1(message) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(error));
}
}

HciBeaconSource::~HciBeaconSource()
{
    close();
}

bool HciBeaconSource::open()
{
    if (dd >= 0)
        return true;
    const int devId = hci_get_route(nullptr);
    dd = devId < 0 ? -1 : hci_open_dev(devId);
    if (dd < 0) {
        logSystemError("Could not open device", errno);
        return false;
    }
    if (hci_le_set_scan_parameters(dd, kActiveScan, htobs(kScanIntervalSlots), htobs(kScanWindowSlots),
                                   kPublicOwnAddress, kAcceptAllAdvertisers, kCommandTimeoutMs)
        < 0) {
        // errno is read before closeDevice(), whose own calls may change it.
        logSystemError("Set scan parameters failed", errno);
        closeDevice(false, false);
        return false;
    }
    // The parameters come first, as a controller does not accept them while a scan is on.
    if (hci_le_set_scan_enable(dd, 0x01, kNoDuplicateFilter, kCommandTimeoutMs) < 0) {
        logSystemError("Enable scan failed", errno);
        closeDevice(false, false);
        return false;
    }

    hci_filter oldFilter;
    socklen_t length = sizeof(oldFilter);
    if (getsockopt(dd, SOL_HCI, HCI_FILTER, &oldFilter, &length) < 0) {
        logSystemError("Could not get socket options", errno);
        closeDevice(true, false);
        return false;
    }
    // A non-empty copy also tells close() that there is a filter to put back.
    savedFilter = QByteArray(reinterpret_cast<const char*>(&oldFilter), int(length));

    // HCI event packets only, and of those only LE Meta events.
    hci_filter filter;
    hci_filter_clear(&filter);
    hci_filter_set_ptype(HCI_EVENT_PKT, &filter);
    hci_filter_set_event(EVT_LE_META_EVENT, &filter);
    if (setsockopt(dd, SOL_HCI, HCI_FILTER, &filter, sizeof(filter)) < 0) {
        logSystemError("Could not set socket options", errno);
        closeDevice(true, true);
        return false;
    }
    // Reads are driven by readiness; a read must never block the worker thread.
    const int flags = fcntl(dd, F_GETFL);
    if (flags < 0 || fcntl(dd, F_SETFL, flags | O_NONBLOCK) < 0) {
        logSystemError("Could not set socket options", errno);
        closeDevice(true, true);
        return false;
    }
    return true;
}

qint64 HciBeaconSource::read(char* buffer, qint64 size)
{
    if (dd < 0) {
        // Gives callers the same -1 with errno that ::read() gives for a closed descriptor.
        errno = EBADF;
        return -1;
    }
    return ::read(dd, buffer, size_t(size));
}

void HciBeaconSource::close()
{
    if (dd >= 0)
        closeDevice(true, !savedFilter.isEmpty());
}

void HciBeaconSource::closeDevice(bool scanEnabled, bool filterSaved)
{
    // Switching the scan off and restoring the filter both need the open descriptor, so they come
    // before hci_close_dev().
    if (scanEnabled && hci_le_set_scan_enable(dd, 0x00, kNoDuplicateFilter, kCommandTimeoutMs) < 0)
        qCWarning(vkBT).noquote() << "Disable scan failed";
    if (filterSaved)
        setsockopt(dd, SOL_HCI, HCI_FILTER, savedFilter.constData(), socklen_t(savedFilter.size()));
    savedFilter.clear();
    hci_close_dev(dd);
    dd = -1;
}
