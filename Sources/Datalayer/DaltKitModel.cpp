/*
 * Presents the athletes to the screens as rows and keeps their states in step with their foot
 * units and recordings. Live unit values are not stored in a kit: they are looked up in the device
 * model by serial each time a row is read. A kit moves from configured to running to stopped by
 * the unit states, is set to uploaded from outside, and falls back to stopped when an upload is
 * gone. The model also creates athletes, copies them into measurements, numbers their runs and
 * prepares the split report.
 */
#include "DaltKitModel.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/QmlRegistration.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <limits>

DaltKitModel::DaltKitModel(DevicesModel* devModel, MeasurementController* measurementController,
                           bool isKitsInMeasurement, QObject* parent)
    : KitModel(devModel, measurementController, isKitsInMeasurement, parent)
{
}

void DaltKitModel::registerQmlTypes()
{
    QmlRegistration::enumerations<DaltKitModel>("DaltKitEnum", "DaltKitRole");
}

QHash<int, QByteArray> DaltKitModel::roleNames() const
{
    return {
        { KitIDRole, "KitID" },
        { KitNameRole, "KitName" },
        { KitStateRole, "KitCurrentState" },
        { KitLeftDeviceRole, "KitLeftSerial" },
        { KitRightDeviceRole, "KitRightSerial" },
        { KitLeftOnlineRole, "KitLeftOnline" },
        { KitRightOnlineRole, "KitRightOnline" },
        { KitLeftBatteryRole, "KitLeftBattery" },
        { KitRightBatteryRole, "KitRightBattery" },
        { KitLeftMemoryRole, "KitLeftMemory" },
        { KitRightMemoryRole, "KitRightMemory" },
        { KitSelectedRole, "KitSelected" },
        { KitLeftAnsweringRole, "KitLeftAnswering" },
        { KitRightAnsweringRole, "KitRightAnswering" },
    };
}

DaltKit* DaltKitModel::kitAt(int row) const
{
    return entryAt<DaltKit>(row);
}

// Finds the unit's row by its serial as hexadecimal text and passes its value on. Without a device
// model, a serial or a matching row the answer is false rather than an empty value, so the battery
// and memory roles also yield false for a side without a known unit.
QVariant DaltKitModel::unitData(quint64 serial, int role) const
{
    const int row = (devModel && serial != 0) ? devModel->getDeviceIndexBySerial(QString::number(serial, 16)) : -1;
    if (row < 0)
        return QVariant(false);
    return devModel->data(devModel->index(row, 0), role);
}

QVariant DaltKitModel::data(const QModelIndex& index, int role) const
{
    DaltKit* kit = index.isValid() ? kitAt(index.row()) : nullptr;
    if (!kit)
        return QVariant();
    switch (role) {
    case KitIDRole:
        return QString::number(kit->getID(), 16);
    case KitNameRole:
        return kit->getName();
    case KitStateRole:
        return kit->getKitAttribute(DaltKit::ATTR_KIT_STATE).toString();
    case KitLeftDeviceRole:
        // The serial roles return the stored text unchanged, while the unit roles below use the
        // parsed number. Text that is not hexadecimal is therefore still shown, but its unit
        // counts as absent.
        return kit->getKitAttribute(DaltKit::ATTR_LEFT_SERIAL).toString();
    case KitRightDeviceRole:
        return kit->getKitAttribute(DaltKit::ATTR_RIGHT_SERIAL).toString();
    case KitLeftOnlineRole:
        return unitData(kit->getLeftSerial(), DevicesModel::OnlineRole).toBool();
    case KitRightOnlineRole:
        return unitData(kit->getRightSerial(), DevicesModel::OnlineRole).toBool();
    case KitLeftBatteryRole:
        return unitData(kit->getLeftSerial(), DevicesModel::BatteryVoltageRole);
    case KitRightBatteryRole:
        return unitData(kit->getRightSerial(), DevicesModel::BatteryVoltageRole);
    case KitLeftMemoryRole:
        return unitData(kit->getLeftSerial(), DevicesModel::MemoryLevelRole);
    case KitRightMemoryRole:
        return unitData(kit->getRightSerial(), DevicesModel::MemoryLevelRole);
    case KitSelectedRole:
        return kit->isSelected();
    case KitLeftAnsweringRole:
        return unitData(kit->getLeftSerial(), DevicesModel::AnsweringRole).toBool();
    case KitRightAnsweringRole:
        return unitData(kit->getRightSerial(), DevicesModel::AnsweringRole).toBool();
    default:
        return QVariant();
    }
}

// Takes a row instead of a model index and writes only the name and the two serials; other roles
// are logged and ignored. The kit state is left alone here, as it changes through setNewKitState.
void DaltKitModel::setData(int row, const QVariant& value, int role)
{
    DaltKit* kit = kitAt(row);
    qDebug().nospace() << "Set value in Kitsmodel. Role: " << role << " value: " << value << " index: " << row
                       << " Kit: " << (kit ? QString::number(kit->getID(), 16) : QString());
    if (!kit)
        return;
    switch (role) {
    case KitNameRole:
        kit->setKitAttribute(DaltKit::ATTR_KIT_NAME, value);
        // The list is sorted by name, so a renamed kit may belong in another row. The row number
        // passed in may then no longer point to this kit.
        reorder();
        break;
    case KitLeftDeviceRole:
        kit->setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, value);
        break;
    case KitRightDeviceRole:
        kit->setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, value);
        break;
    default:
        break;
    }
}

// ---- kit states ----

void DaltKitModel::updateKitState(Kit* kit)
{
    if (!kit)
        return;
    // A missing attribute converts to 0, which is STATE_CONFIGURED, so such a kit starts at the
    // first step.
    const int state = kit->getKitAttribute(DaltKit::ATTR_KIT_STATE).toInt();
    const auto all = [this, kit](VereravuZuvoro::DeviceState unitState) {
        return isKitInDeviceState(kit, unitState) == KIT_FULLY;
    };
    // Each call makes at most one step. A configured kit whose units are idle stays configured,
    // because idle means stopped only after the kit was running. Uploaded and processed kits match
    // neither branch and keep their state whatever the units do.
    if (state == DaltKit::STATE_CONFIGURED) {
        if (all(VereravuZuvoro::STATE_RUNNING) || all(VereravuZuvoro::STATE_WAIT_RECORD))
            setNewKitState(kit, DaltKit::ATTR_KIT_STATE, DaltKit::STATE_RUNNING);
    } else if (state == DaltKit::STATE_RUNNING) {
        if (all(VereravuZuvoro::STATE_IDLE))
            setNewKitState(kit, DaltKit::ATTR_KIT_STATE, DaltKit::STATE_STOPPED);
    }
}

void DaltKitModel::setKitUploaded(Kit* kit)
{
    setNewKitState(kit, DaltKit::ATTR_KIT_STATE, DaltKit::STATE_UPLOADED);
}

// Takes kits back to stopped when the recording of a unit is no longer uploaded, so that they do
// not claim data that is gone.
void DaltKitModel::checkIfStateRevert(Measurement* measurement)
{
    if (!measurement)
        return;
    // Comes before the loop so that deletions are looked for before isDeviceUploaded is asked for
    // each unit.
    measurement->checkForDeletedMeasurements();
    for (int row = 0; row < rowCount(); ++row) {
        DaltKit* kit = kitAt(row);
        // Relies on the numeric order of the states: only uploaded (3) and processed (4) can be
        // reverted, and 0 to 2 are skipped.
        if (!kit || kit->getKitAttribute(DaltKit::ATTR_KIT_STATE).toInt() <= DaltKit::STATE_STOPPED)
            continue;
        const quint64 left = kit->getLeftSerial();
        const quint64 right = kit->getRightSerial();
        // One missing upload is enough. A side with serial 0 is not asked about, so a kit without
        // units keeps its state.
        if ((left != 0 && !measurement->isDeviceUploaded(left)) || (right != 0 && !measurement->isDeviceUploaded(right)))
            setNewKitState(kit, DaltKit::ATTR_KIT_STATE, DaltKit::STATE_STOPPED);
    }
}

// ---- athletes and runs ----

quint64 DaltKitModel::createKit(QString kitName, QString sensorLeft, QString sensorRight)
{
    // The serial texts are stored as given; one that is not hexadecimal later reads as 0. Name,
    // serials and state are set before addKit, so the kit enters the list complete, and the sort
    // by name follows once it is there.
    const quint64 id = Helper::generateId64Bit();
    auto* kit = new DaltKit(id);
    kit->setKitAttribute(DaltKit::ATTR_KIT_NAME, kitName);
    kit->setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, sensorLeft);
    kit->setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, sensorRight);
    setNewKitState(kit, DaltKit::ATTR_KIT_STATE, DaltKit::STATE_CONFIGURED);
    addKit(kit);
    reorder();
    return id;
}

QString DaltKitModel::createKitQML(QString kitName, QString sensorLeft, QString sensorRight)
{
    return QString::number(createKit(kitName, sensorLeft, sensorRight), 16);
}

// Resets the athlete in this model to configured and then has the measurement copy it, so the
// order decides the state the copy gets. The result is the copy's id in hexadecimal, or an empty
// text when there is no copy.
QString DaltKitModel::addKitToMeasurement(Measurement* measurement, QString kitID)
{
    auto* kit = qobject_cast<DaltKit*>(getKitByIdString(kitID));
    // An unknown athlete changes nothing.
    if (!kit)
        return QString();
    qDebug().noquote() << "adding kit " << kit->getName() << " to measurement";
    // The copy starts configured.
    kit->setKitAttribute(DaltKit::ATTR_KIT_STATE, QVariant(int(DaltKit::STATE_CONFIGURED)));
    // Tested only after the reset, so a call without a measurement still leaves the athlete
    // configured.
    if (!measurement)
        return QString();
    Kit* copy = measurement->copyKitToMeasurement(kit);
    return copy ? QString::number(copy->getID(), 16) : QString();
}

// Proposes one more than the athlete's highest run number, so gaps left in between are not
// refilled at first: runs 1, 2 and 5 give 6. An unreadable id or an athlete without runs gives 1.
int DaltKitModel::nextRunNumber(QString kitID) const
{
    const quint64 athlete = Helper::quint64FromHexString(kitID);
    QSet<int> taken;
    if (measurementController && athlete != 0) {
        for (Measurement* run : measurementController->getMeasurementsOnHost()) {
            // Runs are matched by the athlete's id among the kits of each measurement.
            if (!run->getKitIDsInMeasurement().contains(athlete))
                continue;
            bool ok = false;
            const int number = run->getAttribute(QString::number(Measurement::ATTR_DALT_RUN_NUMBER)).toString().toInt(&ok);
            // Empty or non-numeric text and numbers below 1 do not count as taken.
            if (ok && number >= 1)
                taken.insert(number);
        }
    }
    int highest = 0;
    for (int number : qAsConst(taken))
        highest = qMax(highest, number);
    if (highest < kHighestRunNumber)
        return highest + 1;
    // Reached once the highest number is at or above the limit. Now the lowest gap is used: with
    // 1, 2 and the limit taken the answer is 3. If no number is free, the limit itself is returned
    // and so occurs twice.
    for (int number = 1; number <= kHighestRunNumber; ++number) {
        if (!taken.contains(number))
            return number;
    }
    return kHighestRunNumber;
}

// Either output pointer may be null when that side is not wanted. For an unknown kit the outputs
// are left untouched, so check the result before using them; on success 0 means no usable serial
// on that side.
bool DaltKitModel::getDaltKitSerials(quint64 kitId, quint64* left, quint64* right)
{
    auto* kit = qobject_cast<DaltKit*>(getKitByID(kitId));
    if (!kit)
        return false;
    if (left)
        *left = kit->getLeftSerial();
    if (right)
        *right = kit->getRightSerial();
    return true;
}

// Sorts by the lower-cased name, so "anna" comes before "Bob". The comparison goes by character
// code and not by language rules, which puts a name starting with "é" after one starting with "z".
void DaltKitModel::reorder()
{
    qCDebug(vkData).noquote() << " Before ordering DALT Kits Model";
    sortList<QString>(
            [](Storable* item) {
                auto* kit = qobject_cast<DaltKit*>(item);
                return kit ? std::optional<QString>(kit->getName().toLower()) : std::nullopt;
            },
            [](const QString& a, const QString& b) { return a < b; });
    qCDebug(vkData).noquote() << " After ordering DALT Kits Model";
}

// ---- run report ----

QJsonObject DaltKitModel::getSplitBasedModels(Measurement* measurement, QString kitIDString)
{
    QJsonObject result;
    const quint64 kitId = Helper::quint64FromHexString(kitIDString);
    // The averages are looked up under the athlete's id, passed where a device serial is otherwise
    // expected, because they cover both feet.
    Track* track = (measurement && kitId != 0) ? measurement->getDeviceTrack(kitId, Track::DSP_SPLIT_BASED_AVERAGES)
                                               : nullptr;
    if (!track)
        return result;

    const QList<unsigned int> samples = track->getSampleNumbers(0, std::numeric_limits<quint32>::max());
    const int n = samples.size();
    const QString start = tr("Start");
    const QString finish = tr("Finish");
    const QString split = tr("Split ");
    // Names the point that ends segment m, with 0 as the start and n - 1 as the finish. Four
    // samples give the rows "Start - Finish", "Start - Split 1", "Split 1 - Split 2" and "Split 2
    // - Finish".
    const auto boundary = [&](int m) { return m == 0 ? start : (m == n - 1 ? finish : split + QString::number(m)); };
    const QString separator = QStringLiteral(" - ");

    // The whole run first, then each segment; with two samples the one segment is the whole run.
    const int rows = n == 2 ? 1 : n;
    QJsonArray contactTimes;
    QJsonArray steps;
    for (int i = 0; i < rows; ++i) {
        const QString label = i == 0 ? start + separator + finish : boundary(i - 1) + separator + boundary(i);
        QJsonObject contactRow;
        QJsonObject stepsRow;
        if (track->getVectorLength() != 0) {
            bool exact = false;
            bool inexact = false;
            const QList<double> values = track->getVectorSample(samples.at(i), &exact, &inexact, 0, QList<double>());
            // A row without all of its values is left out rather than read past its end.
            if (values.size() < kSplitValues)
                continue;
            // The order of values in a sample is fixed: contact time for both feet, left and
            // right, then steps and rate. Whatever writes the track must keep to it.
            contactRow.insert(QStringLiteral("LabelText"), label);
            contactRow.insert(QStringLiteral("Both"), values.at(0));
            contactRow.insert(QStringLiteral("Left"), values.at(1));
            contactRow.insert(QStringLiteral("Right"), values.at(2));
            stepsRow.insert(QStringLiteral("LabelText"), label);
            stepsRow.insert(QStringLiteral("Steps"), values.at(3));
            stepsRow.insert(QStringLiteral("Rate"), values.at(4));
        }
        // Both arrays grow together, and a skipped row is missing from both, so equal positions
        // describe the same segment.
        contactTimes.append(contactRow);
        steps.append(stepsRow);
    }
    // The tables are handed over as JSON text, not as nested arrays, so the receiver has to parse
    // them. A track without samples gives two empty arrays, while a missing track gives an object
    // without these keys.
    result.insert(QStringLiteral("gct"), QString::fromUtf8(QJsonDocument(contactTimes).toJson()));
    result.insert(QStringLiteral("steps"), QString::fromUtf8(QJsonDocument(steps).toJson()));
    return result;
}
