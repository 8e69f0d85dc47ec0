#pragma once
// A small kit class for the kit tests, standing in for the edition kits: it keeps its unit
// serials in attribute 5 (so they travel in the base record), has its own file ending, reads
// the base record and copies itself as the edition kits do.

#include "Datalayer/Kit.h"

#include <QVariantList>

class TestKit : public Kit
{
    Q_OBJECT
public:
    static constexpr int kUnitsAttribute = 5;
    static constexpr int kStateAttribute = 0;

    explicit TestKit(quint64 id = 0) : Kit(id) {}

    void setUnits(const QList<quint64>& serials)
    {
        QVariantList list;
        for (quint64 serial : serials)
            list << QVariant(qulonglong(serial));
        setKitAttribute(kUnitsAttribute, list);
    }

    QList<quint64> getKitDeviceSerials() const override
    {
        QList<quint64> serials;
        for (const QVariant& v : getKitAttribute(kUnitsAttribute).toList())
            serials << v.toULongLong();
        return serials;
    }

    QString fileEnding() const override { return QStringLiteral("ztk"); }

    TestKit* clone() const
    {
        auto* copy = new TestKit(0);
        copyRecordTo(copy);
        return copy;
    }

    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override
    {
        return loadBaseRecord(stream, replaceOwnValues ? this : new TestKit(0), createdStorable);
    }
};
