#pragma once
// One component of a vector channel: how it is decoded from the unit's sample data and how it
// is labelled on screens and in exports. Stored inside track records.

#include <QDataStream>
#include <QString>
#include <QVector>

class VectorIndex
{
public:
    VectorIndex(QString label, quint8 byteWidth, bool isSigned, double scaleFactor, QString unit,
                qint16 precision);

    quint8 ByteWidth;   // bytes in the unit's sample data
    bool Signed;        // raw value is two's complement
    double ScaleFactor; // physical value = raw integer * scale factor
    QString Label;
    QString Unit;
    qint16 precision;   // decimals to show; -1: none set (not stored)

    // Records stored up to this version carry no unit.
    static constexpr quint64 kLastVersionWithoutUnit = 20161211;

    // A component list in container form (32-bit count, then the records). The reader grows
    // the list record by record instead of trusting the stored count, and on a short or
    // damaged stream deletes what it read and leaves the list empty (stream status tells).
    // The caller owns the components read.
    static void writeList(QDataStream& out, const QVector<VectorIndex*>& list);
    static bool readList(QDataStream& in, QVector<VectorIndex*>* list);
};

// One component record: version, width, signedness, scale factor, label, unit. The stream's
// own settings (byte order, Qt_5_9 format) are those of the enclosing record.
QDataStream& operator<<(QDataStream& out, const VectorIndex& index);
QDataStream& operator<<(QDataStream& out, VectorIndex* index);
// Reads into an existing component; its precision, and its unit for an old record, stay.
QDataStream& operator>>(QDataStream& in, VectorIndex& index);
// Creates a new component (empty label, width 0, unsigned, scale 0, unit "-", precision -1)
// and reads into it; the caller owns it, also when the stream turns out short.
QDataStream& operator>>(QDataStream& in, VectorIndex*& index);
