// The measurement status as the recording's times give it.
#include "Measurement.h"

#include "Clock.h"

bool Measurement::updateMeasurementStatus()
{
    const QDateTime now = Clock::instance()->now();
    {
        ModifyLocker l(&ModifyMutex);
        quint8 status = MEASUREMENT_PENDING;
        if (StartTime.isValid() && now >= StartTime)
            status = (StopTime.isValid() && now >= StopTime) ? MEASUREMENT_FINISHED : MEASUREMENT_ACTIVE;
        if (status <= measurementStatus)
            return false;
        measurementStatus = status;
    }
    emit measurementStatusChanged();
    emit persistentChanged(this);
    return true;
}
