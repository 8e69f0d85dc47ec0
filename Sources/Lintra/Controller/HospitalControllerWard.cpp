// Nurse at the bed, logged visits and medication, the bed's ward position and patient, the ward
// lists of the web service, tag assignment and the beacon tag list.
//
// Visits, presence and medication become annotations of the bed measurement and events of the
// web service. The lists are requested at construction, the nurses and all rooms again every
// 61 seconds; the screens re-read a list on its signal. The beacon scanner reads the tags from
// its own thread, so they are kept as a copy under a lock, renewed here in the GUI thread.

#include "HospitalController.h"

#include "Helper.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Lintra/Datalayer/Restinterfaces/AllRoomData.h"
#include "Lintra/Datalayer/Restinterfaces/DepartmentData.h"
#include "Lintra/Datalayer/Restinterfaces/EventAction.h"
#include "Lintra/Datalayer/Restinterfaces/MedicationData.h"
#include "Lintra/Datalayer/Restinterfaces/Nurse.h"
#include "Lintra/Datalayer/Restinterfaces/NurseAssignTag.h"
#include "Lintra/Datalayer/Restinterfaces/Nurses.h"
#include "Lintra/Datalayer/Restinterfaces/PatientData.h"
#include "Lintra/Datalayer/Restinterfaces/ReportOutbox.h"
#include "Lintra/Datalayer/Restinterfaces/Room.h"
#include "Lintra/Datalayer/Restinterfaces/RoomAssignTag.h"
#include "Lintra/Datalayer/Restinterfaces/RoomData.h"
#include "Lintra/Datalayer/Restinterfaces/RoomSections.h"
#include "Proximity/BeaconScanner.h"

#include <QDebug>
#include <QMutexLocker>
#include <QQmlEngine>

namespace {

// This is one less than the calls from one refresh to the next: wardSecondPassed() counts up to it
// and refreshes on the call after.
constexpr int kListRefreshTicks = 60;

// The ward getters read through here each time and keep no copy, so a value is current as soon as
// its setter has stored it.
QString textSetting(const char* key, const QString& fallback = QString())
{
    return RestInterface::settingOr(QLatin1String(key), fallback).toString();
}

// A setter and its getter meet only in the spelling of the key, so a key changed here must be
// changed in the matching textSetting() call as well.
void store(const char* key, const QString& value)
{
    Helper::getInstance()->setSetting(QLatin1String(key), value);
}

// The items of a list for the screens: they stay the list object's, never the QML engine's.
QList<QObject*> keptByProgram(const RestInterface* list)
{
    // Without a list object the screens get an empty list, the same as for a list with no items.
    if (!list)
        return {};
    const QList<QObject*> items = list->getDataList();
    // QML takes over objects without a parent that an invokable method returns, and could delete
    // them at garbage collection while the list still holds them. The mark is set again on each
    // read, so items that arrived with a later update have it too.
    for (QObject* item : items)
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return items;
}

} // namespace

// The list and request objects must exist before this runs, since they are used here without a
// null check. It should run once: a second call would connect everything twice and double each
// signal.
void HospitalController::connectWardLists()
{
    connect(nurses, &RestInterface::updateDone, this, &HospitalController::nurseListUpdateDone);
    connect(patientData, &RestInterface::updateDone, this, &HospitalController::patientListUpdateDone);
    connect(medicationData, &RestInterface::updateDone, this, &HospitalController::medicationListUpdateDone);
    connect(departmentData, &RestInterface::updateDone, this, &HospitalController::departmentListUpdateDone);
    connect(roomData, &RestInterface::updateDone, this, &HospitalController::roomListUpdateDone);
    connect(allRoomData, &RestInterface::updateDone, this, &HospitalController::allRoomListUpdateDone);
    connect(roomSections, &RestInterface::updateDone, this, &HospitalController::roomSectionListUpdateDone);
    // The beacon tags follow the nurse list and the rooms of the chosen department.
    connect(nurses, &RestInterface::updateDone, this, &HospitalController::refreshTagList);
    connect(roomData, &RestInterface::updateDone, this, &HospitalController::refreshTagList);
    // setRoom() emits roomNumberChanged after it has stored the new room, so choosing a room also
    // asks for the patients again.
    connect(this, &HospitalController::roomNumberChanged, this, &HospitalController::loadPatientData);
    // The casts give the braced list a single element type, without which the loop does not
    // compile. A request object that is to take part in the token renewal has to be added here.
    for (RestInterface* request :
         { static_cast<RestInterface*>(medicationData), medicationData->applicationRequest(),
           static_cast<RestInterface*>(departmentData), static_cast<RestInterface*>(patientData),
           static_cast<RestInterface*>(roomData), static_cast<RestInterface*>(allRoomData),
           static_cast<RestInterface*>(roomSections), static_cast<RestInterface*>(roomAssignTag),
           static_cast<RestInterface*>(nurseAssignTag), static_cast<RestInterface*>(nurses),
           static_cast<RestInterface*>(eventAction), static_cast<RestInterface*>(reports) })
        connectTokenRenewal(request);
}

// ---- nurse at the bed, visits, medication ----

void HospitalController::handleNurseAtBed()
{
    // Without both objects nothing is annotated or posted, and the remembered nurse id stays as it
    // is.
    if (!bedParameters || !eventAction)
        return;
    const bool present = bedParameters->getNurseAtBed();
    // The absence is the leaving of the nurse who was present; the bed parameters have already
    // let go of that nurse's id when they report it.
    if (present)
        nurseAtBedId = bedParameters->getNurseID();
    // The id is copied because the member is cleared at the end of an absence. For example, nurse
    // "7" arrives: the id is remembered and posted with "1". When she leaves, the member still
    // holds "7", which is posted with "0" and then cleared. An absence with no arrival before it
    // carries an empty id.
    const QString nurseId = nurseAtBedId;
    insertAnnotation(currentSampleNumber, { { QStringLiteral("type"), 3 },
                                            { QStringLiteral("present"), present },
                                            { QStringLiteral("nurseID"), nurseId },
                                            { QStringLiteral("color"), QStringLiteral("violet") } });
    qDebug().noquote() << "about to log nurse presence (isPresent/nurseID) "
                              + QString::fromLatin1(present ? "true" : "false") + "/" + nurseId;
    eventAction->postBtAction(present ? QStringLiteral("1") : QStringLiteral("0"), nurseId);
    // Only the arrival steps the screen's state machine. Leaving does not lock the screen here;
    // from then on the screen's own timeout can do so.
    if (present)
        stepScreenStateMachine(NursePresent);
    else
        nurseAtBedId.clear();
}

// Every cause leaves an annotation and the stored id of the last visiting nurse, even when there
// is no eventAction. The service hears only of alarm and repositioning visits; for another cause,
// such as CAUSE_ABSENCE, nothing is posted from here.
void HospitalController::logNurseVisit(QString NurseId, int cause)
{
    insertAnnotation(currentSampleNumber, { { QStringLiteral("type"), 4 },
                                            { QStringLiteral("nurseID"), NurseId },
                                            { QStringLiteral("color"), QStringLiteral("green") },
                                            { QStringLiteral("cause"), cause } });
    qDebug().noquote() << "about to log nurse logged visit (cause/nurseID) " + QString::number(cause) + "/"
            + NurseId;
    store("Hospital/LastVisitedNurseId", NurseId);
    if (!eventAction)
        return;
    if (cause == CAUSE_ALARM)
        eventAction->postAlertAction(QStringLiteral("0"));
    else if (cause == CAUSE_REPOSITIONING)
        eventAction->postRepositioningAction(QStringLiteral("1"));
}

// The patient check comes before the annotation, so a refused medication leaves no trace in the
// measurement either. The caller gets no return value: a refusal is reported through
// medicationLogFailed.
void HospitalController::logMedication(QString medicationID)
{
    // An application the service cannot assign to a patient is not recorded anywhere.
    if (getPatientId().isEmpty()) {
        qWarning().noquote() << "Medication " + medicationID + " not logged: no patient is chosen for this bed.";
        emit medicationLogFailed(tr("No patient is chosen for this bed: the medication was not logged."));
        return;
    }
    insertAnnotation(currentSampleNumber, { { QStringLiteral("type"), 2 },
                                            { QStringLiteral("medicationID"), medicationID },
                                            { QStringLiteral("color"), QStringLiteral("pink") },
                                            { QStringLiteral("icon"), QStringLiteral("brixo/medication") } });
    qDebug().noquote() << "about to log medication with ID " + medicationID;
    if (!medicationData)
        return;
    // Only a non-zero id is remembered in medicationReports; 0 counts as no report to follow.
    if (const quint64 id = medicationData->post(medicationID))
        medicationReports.insert(id);
}

// The text is translated and meant for display, so code should compare the cause number instead.
// The parameter is a plain int, and a number outside the known causes ends in the default branch.
QString HospitalController::visitCauseToString(int visitCause) const
{
    switch (visitCause) {
    case CAUSE_ALARM:
        return tr("Alarm");
    case CAUSE_REPOSITIONING:
        return tr("Repositioning");
    case CAUSE_MEDICATION:
        return tr("Medication");
    case CAUSE_ABSENCE:
        return tr("Absence Of Patient");
    case CAUSE_ALARM_SUPPRESSION:
        return tr("Alarm Suppression");
    default:
        return tr("Unknown Cause");
    }
}

// ---- ward position and patient ----

void HospitalController::setDepartment(QString ID, QString Name)
{
    // Both values are stored before the room list is told and the signals go out, because a
    // receiver that calls getDepartmentID() or getDepartmentName() reads the settings and would
    // otherwise still see the old department.
    store("Hospital/DepartmentID", ID);
    store("Hospital/DepartmentName", Name);
    if (roomData)
        roomData->setDepartmentId(ID);
    emit departmentIDChanged();
    emit departmentNameChanged();
}

// The order matters here: roomNumberChanged starts loadPatientData() through the connection made
// in connectWardLists(), and by then the id and the number of the new room are both in the
// settings.
void HospitalController::setRoom(QString Id, QString Name)
{
    store("Hospital/RoomId", Id);
    store("Hospital/RoomNumber", Name);
    if (roomSections)
        roomSections->setRoomId(Id);
    emit roomIdChanged();
    emit roomNumberChanged();
}

// An empty id means that no patient is chosen, and logMedication() then refuses to log. Both
// settings are written before the first signal, so a receiver never sees the new id with the old
// name.
void HospitalController::setPatient(QString id, QString Name)
{
    store("Hospital/PatientId", id);
    store("Hospital/PatientName", Name);
    emit patientIdChanged();
    emit patientNameChanged();
}

void HospitalController::setBedNumber(QString Name)
{
    store("Hospital/BedNumber", Name);
    emit bedNumberChanged();
}

void HospitalController::setBedId(QString Name)
{
    store("Hospital/BedId", Name);
    emit bedNumberChanged();
}

QString HospitalController::getDepartmentID() const
{
    return textSetting("Hospital/DepartmentID");
}

QString HospitalController::getDepartmentName() const
{
    return textSetting("Hospital/DepartmentName");
}

QString HospitalController::getPatientId() const
{
    return textSetting("Hospital/PatientId");
}

QString HospitalController::getPatientName() const
{
    return textSetting("Hospital/PatientName");
}

// A bed with no stored room reports "0" here and "TestRoom01" as its number, so unlike the patient
// id an unset room does not show as an empty string.
QString HospitalController::getRoomId() const
{
    return textSetting("Hospital/RoomId", QStringLiteral("0"));
}

QString HospitalController::getRoomNumber() const
{
    return textSetting("Hospital/RoomNumber", QStringLiteral("TestRoom01"));
}

QString HospitalController::getBedNumber() const
{
    return textSetting("Hospital/BedNumber");
}

QString HospitalController::getBedId() const
{
    return textSetting("Hospital/BedId");
}

// ---- lists ----

void HospitalController::loadNurseData()
{
    if (nurses)
        nurses->update();
}

void HospitalController::loadPatientData()
{
    if (patientData)
        patientData->update();
}

void HospitalController::loadMedicationData()
{
    if (medicationData)
        medicationData->update();
}

void HospitalController::loadDepartmentData()
{
    if (departmentData)
        departmentData->update();
}

void HospitalController::loadRoomData()
{
    if (!roomData)
        return;
    // The rooms of the chosen department, also after a restart.
    roomData->setDepartmentId(getDepartmentID());
    allRoomData->update();
}

// This points the room list at a department without storing it, so the bed's own department
// setting is unchanged. loadRoomData() sets the list back to the stored department.
void HospitalController::loadRoomsOfDepartment(QString departmentId)
{
    if (roomData)
        roomData->setDepartmentId(departmentId);
}

void HospitalController::loadPatientsOfRoom(QString roomNumber)
{
    if (!patientData)
        return;
    patientData->showRoom(roomNumber);
    // The signal is emitted here rather than awaited from the list's updateDone, so the screens
    // re-read getPatientData() right after the room has been switched.
    emit patientListUpdateDone();
}

// The pointers still belong to the list object, so the screens should fetch them again on the
// list's signal instead of holding on to them. The same goes for the getters below.
QList<QObject*> HospitalController::getNurseData() const
{
    return keptByProgram(nurses);
}

QList<QObject*> HospitalController::getPatientData() const
{
    return keptByProgram(patientData);
}

QList<QObject*> HospitalController::getMedicationData() const
{
    return keptByProgram(medicationData);
}

QList<QObject*> HospitalController::getDepartmentData() const
{
    return keptByProgram(departmentData);
}

QList<QObject*> HospitalController::getRoomData() const
{
    return keptByProgram(roomData);
}

QList<QObject*> HospitalController::getRoomSectionData() const
{
    return keptByProgram(roomSections);
}

QList<QObject*> HospitalController::getAllRoomData() const
{
    return keptByProgram(allRoomData);
}

// Expects one call a second. Starting from 0, calls 1 to 60 only raise the counter to 60; call 61
// finds it there, sets it back to 0 and sends the requests.
void HospitalController::wardSecondPassed()
{
    if (secondCounter < kListRefreshTicks) {
        ++secondCounter;
        return;
    }
    secondCounter = 0;
    // The finished nurse update also runs refreshTagList(), so the beacon tags are renewed in the
    // same rhythm.
    loadNurseData();
    if (allRoomData)
        allRoomData->update();
}

// ---- tags ----

void HospitalController::assignTagToRoom(QString TagId, QString RoomId)
{
    // The assignment does not touch tagList. The scanner learns of a new tag when the nurse or
    // room list next reports an update and refreshTagList() runs.
    if (roomAssignTag)
        roomAssignTag->assignTagToRoom(TagId, RoomId);
}

void HospitalController::assignTagToNurse(QString TagId, QString NurseId)
{
    if (nurseAssignTag)
        nurseAssignTag->assignTagToNurse(TagId, NurseId);
}

// The list is built anew from both sources each time, so a tag that has gone from them drops out.
// If only one list has been filled so far, the result holds just its tags.
void HospitalController::refreshTagList()
{
    if (!nurses || !roomData)
        return;
    QStringList tags;
    for (QObject* item : nurses->getDataList()) {
        // An item of another type gives a null pointer and is skipped. Tags are taken as they
        // come, with no check for empty or repeated ones.
        if (auto* nurse = qobject_cast<Nurse*>(item))
            tags.append(nurse->getTag());
    }
    for (QObject* item : roomData->getDataList()) {
        if (auto* room = qobject_cast<Room*>(item))
            tags.append(room->getTag());
    }
    // The scanner takes the same tags: their reports count as known.
    if (beaconScanner)
        beaconScanner->setKnownTags(tags);
    // The scanner must get its tags before the swap, because afterwards the local list holds the
    // old ones. The lock covers only the swap: the list is built before it, and since the lock is
    // declared after the local list it is released first, so the old tags are freed outside it.
    QMutexLocker lock(&tagListMutex);
    tagList.swap(tags);
}

QStringList HospitalController::getTagsMacList() const
{
    // The copy is made while the lock is held, so the calling thread has a list of its own that a
    // later swap cannot change.
    QMutexLocker lock(&tagListMutex);
    return tagList;
}
