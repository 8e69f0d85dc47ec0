/*
 * Composes "<SetMeasID>" (shorter than the class name) with the id as an eight-byte payload.
 */
#include "SetMeasurementId.h"

SetMeasurementId::SetMeasurementId(quint64 deviceSerial, quint64 MeasurementId)
    : Message(deviceSerial)
    , MeasurementId(MeasurementId)
{}

void SetMeasurementId::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetMeasID>");
    payLoad.resize(8);
    int index = 0;
    composeUInt64(MeasurementId, index);
}
