/*
 * Carries one plot request between the screens and the program: the window bounds arrive through
 * sampleFromQml as whole sample numbers, and the id texts stay text until a reader asks for the
 * number.
 */
#include "Gui/PlotterBackendParameters.h"

#include "Helper.h"

#include <cmath>

PlotterBackendParameters::PlotterBackendParameters(QObject* parent)
    : QObject(parent)
{
}

PlotterBackendParameters::PlotterBackendParameters(const PlotterBackendParameters& other)
    : QObject(nullptr)
    , series2D(other.series2D)
    , MeasurementIdStr(other.MeasurementIdStr)
    , DeviceIdStr(other.DeviceIdStr)
    , trackId(other.trackId)
    , xAxisTimeFormat(other.xAxisTimeFormat)
    , rangeLeft(other.rangeLeft)
    , rangeRight(other.rangeRight)
    , vectorComponent(other.vectorComponent)
{
}

PlotterBackendParameters::~PlotterBackendParameters() = default;

quint64 PlotterBackendParameters::getMeasurementId() const
{
    // No ok flag is asked for, so the text "0" and unreadable text give the same 0; "1F" gives 31.
    return Helper::quint64FromHexString(MeasurementIdStr);
}

quint64 PlotterBackendParameters::getDeviceId() const
{
    return Helper::quint64FromHexString(DeviceIdStr);
}

qint64 PlotterBackendParameters::sampleFromQml(double sample)
{
    // Integers up to 2^53 are exact in a QML number; NaN counts as 0.
    constexpr double limit = 9007199254740992.0;
    if (std::isnan(sample))
        return 0;
    // Clamped before the cast, since converting a double outside the qint64 range is undefined;
    // infinities end at ±2^53, and 2.5 becomes 3.
    return qint64(std::round(qBound(-limit, sample, limit)));
}
