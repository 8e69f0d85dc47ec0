#include "HospitalBedParameters.h"

#include "Clock.h"

#include <QQmlEngine>

HospitalBedParameters::HospitalBedParameters(QObject* parent)
    : QObject(parent)
    , lastNurseVisit(Clock::instance()->now())
{
    initTimer();
    connect(&nurseAtBedTimer, &QTimer::timeout, this, &HospitalBedParameters::nurseAtBedTimerTimeout);
}

HospitalBedParameters::HospitalBedParameters(const HospitalBedParameters& other)
    : QObject(nullptr)
    , placeID(other.placeID)
    , bedID(other.bedID)
    , patientName(other.patientName)
    , bedOnline(other.bedOnline)
    , nurseID(other.nurseID)
    , nurseName(other.nurseName)
    , lastNurseVisit(other.lastNurseVisit)
    , alarmAfterSecs(other.alarmAfterSecs)
    , alarmEnabled(other.alarmEnabled)
    , roomDetected(other.roomDetected)
    , roomNumberDetected(other.roomNumberDetected)
{
    initTimer();
}

void HospitalBedParameters::initTimer()
{
    nurseAtBedTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    nurseAtBedTimer.setTimerType(Qt::PreciseTimer);
    nurseAtBedTimer.setInterval(kNurseAtBedHoldOffMs);
}

void HospitalBedParameters::registerQmlType()
{
    qmlRegisterType<HospitalBedParameters>("HospitalBedParameters", 1, 0, "HospitalBedParams");
}

// ---- setters that announce every call ----

void HospitalBedParameters::setPlaceID(const QString& value)
{
    placeID = value;
    emit placeIDChanged();
}

void HospitalBedParameters::setBedID(const QString& value)
{
    bedID = value;
    emit bedIDChanged();
}

void HospitalBedParameters::setPatientName(const QString& value)
{
    patientName = value;
    emit patientNameChanged();
}

void HospitalBedParameters::setNurseID(const QString& value)
{
    nurseID = value;
    emit nurseIDChanged();
}

void HospitalBedParameters::setNurseName(const QString& value)
{
    nurseName = value;
    emit nurseNameChanged();
}

void HospitalBedParameters::setLastNurseVisit(const QDateTime& value)
{
    lastNurseVisit = value;
    emit lastNurseVisitChanged();
}

void HospitalBedParameters::setAlarmAfterSecs(uint value)
{
    alarmAfterSecs = value;
    emit alarmAfterSecsChanged();
}

void HospitalBedParameters::setAlarmEnabled(bool value)
{
    alarmEnabled = value;
    emit alarmEnabledChanged();
}

void HospitalBedParameters::setNurseList(const QStringList& value)
{
    nurseList = value;
    emit nurseListChanged();
}

void HospitalBedParameters::setCenterOfMass(double value)
{
    centerOfMass = value;
    emit centerOfMassChanged();
}

void HospitalBedParameters::setTotalForce(double value)
{
    totalForce = value;
    emit totalForceChanged();
}

void HospitalBedParameters::setMovementStatus(const QString& value)
{
    movementStatus = value;
    emit movementStatusChanged();
}

void HospitalBedParameters::setBedOnline(bool value)
{
    bedOnline = value;
    emit bedOnlineChanged();
}

// ---- setters that announce a change only ----

void HospitalBedParameters::setNurseAtBed(bool value)
{
    if (nurseAtBed == value)
        return;
    nurseAtBed = value;
    emit nurseAtBedChanged();
}

void HospitalBedParameters::setRoomDetected(bool value)
{
    if (roomDetected == value)
        return;
    roomDetected = value;
    emit roomDetectedChanged();
}

void HospitalBedParameters::setBedOccupied(bool value)
{
    if (bedOccupied == value)
        return;
    bedOccupied = value;
    emit bedOccupiedChanged();
}

void HospitalBedParameters::setRoomIdDetected(const QString& value)
{
    if (roomIdDetected == value)
        return;
    roomIdDetected = value;
    emit roomIdDetectedChanged();
}

void HospitalBedParameters::setRoomNumberDetected(const QString& value)
{
    if (roomNumberDetected == value)
        return;
    roomNumberDetected = value;
    emit roomNumberDetectedChanged();
}

// ---- nurse presence with hold-off ----

void HospitalBedParameters::indicateNurseAtBed(bool value)
{
    if (value) {
        setNurseAtBed(true);
        nurseAtBedTimer.stop();
        return;
    }
    // Further absence indications while the hold-off runs change nothing.
    if (!nurseAtBedTimer.isActive())
        nurseAtBedTimer.start();
}

void HospitalBedParameters::nurseAtBedTimerTimeout()
{
    nurseAtBedTimer.stop();
    setNurseAtBed(false);
}
