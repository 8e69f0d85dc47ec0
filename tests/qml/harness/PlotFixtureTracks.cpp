// Measurements whose tracks a QML test describes sample by sample: scalar and vector tracks of
// one unit, stored as the program stores them, for the plot items that read single samples.

#include "PlotFixture.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"

#include <QDateTime>

#include <vector>

QObject* PlotFixture::emptyUnitMeasurement(const QString& serial, int rate)
{
    // The arguments are checked before a measurement is made, so a refused call adds none to the
    // list. The rate must fit the 16 bits that newMeasurement() takes.
    const quint64 unit = Helper::quint64FromHexString(serial);
    if (unit == 0 || rate <= 0 || rate > 0xFFFF)
        return nullptr;
    Measurement* measurement = newMeasurement(quint16(rate), QDateTime::currentMSecsSinceEpoch());
    if (!measurement)
        return nullptr;
    measurement->addDeviceToMeasurement(unit);
    return measurement;
}

bool PlotFixture::addTrack(QObject* object, const QString& serial, int trackId, const QVariantList& sampleNumbers,
                           const QVariantList& values)
{
    auto* measurement = qobject_cast<Measurement*>(object);
    const quint64 unit = Helper::quint64FromHexString(serial);
    // Only measurements made by this fixture are accepted, and each sample number needs exactly
    // one entry in `values`.
    if (!measurement || !made.contains(measurement) || unit == 0 || sampleNumbers.isEmpty()
        || sampleNumbers.size() != values.size())
        return false;
    std::vector<quint32> numbers;
    numbers.reserve(size_t(sampleNumbers.size()));
    for (const QVariant& n : sampleNumbers)
        numbers.push_back(n.toUInt());

    // The first entry decides for the whole track: a list makes it a vector track, anything else a
    // scalar one.
    const bool vector = values.first().userType() == QMetaType::QVariantList;
    Track* track = measurement->AddTrackFromID(unit, Track::TrackIDs(trackId), 0);
    if (!track)
        return false;
    if (vector) {
        const int width = values.first().toList().size();
        if (width == 0)
            return false;
        std::vector<double> components;
        components.reserve(size_t(width) * numbers.size());
        for (const QVariant& row : values) {
            const QVariantList list = row.toList();
            // The components are stored in one flat array, so every row must be as wide as the
            // first. [[1, 2, 3], [4, 5, 6]] becomes 1 2 3 4 5 6 with width 3 and two samples; a
            // shorter row would shift all values after it.
            if (list.size() != width)
                return false;
            for (const QVariant& c : list)
                components.push_back(c.toDouble());
        }
        track->AddVectorSamples(numbers.data(), components.data(), quint32(width), numbers.size());
    } else {
        std::vector<double> scalars;
        scalars.reserve(numbers.size());
        for (const QVariant& v : values)
            scalars.push_back(v.toDouble());
        track->addScalarSamples(numbers.data(), scalars.data(), numbers.size());
    }
    track->saveAndReleaseData();
    return true;
}
