#pragma once
// The records the host and the separate updater program exchange through the shared-memory
// segments "HostToUpdater" and "UpdaterToHost": a map from 16-bit keys to variants in the
// data-stream format of stream version 17 (Qt 5.6 to 5.11), big-endian, entries in descending
// key order.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

class UpdaterInterCom
{
public:
    enum InterComFields : quint16 {
        TemporaryDirectory = 0,
        BinDirectory = 1,
        UpdaterLauncherOnline = 2,
        UpdaterLauncherRequestShutdown = 3,
        HostConnected = 4,
        HostBinary = 5,
    };

    using Record = QMap<quint16, QVariant>;

    static QByteArray serialise(const Record& record);
    // False for bytes that do not hold a whole record.
    static bool parse(const QByteArray& bytes, Record* record);
    // The host's record: its executable, that executable's folder and the unpacked update.
    static QByteArray hostRecord(const QString& hostBinary, const QString& binDirectory, const QString& temporaryDirectory);
};
