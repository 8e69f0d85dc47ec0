// Feeds arbitrary bytes as answers of the hospital web service to the request objects that read
// them: every list (nurses, patients, medications, departments, rooms of a department, all
// rooms, room sections), the pairing, the token, the time and keep-alive, the authentication
// test, the monitoring item, the tag assignments and the events. Byte 0 picks the request, byte
// 1 the HTTP status; the rest is the body. An answer that is not used must leave the object's
// items as they were (the screens keep showing the last good list).
#include "FuzzEnvironment.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/AllRoomData.h"
#include "Lintra/Datalayer/Restinterfaces/DepartmentData.h"
#include "Lintra/Datalayer/Restinterfaces/EventAction.h"
#include "Lintra/Datalayer/Restinterfaces/MedicationData.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"
#include "Lintra/Datalayer/Restinterfaces/NurseAssignTag.h"
#include "Lintra/Datalayer/Restinterfaces/Nurses.h"
#include "Lintra/Datalayer/Restinterfaces/Pairing.h"
#include "Lintra/Datalayer/Restinterfaces/PatientData.h"
#include "Lintra/Datalayer/Restinterfaces/Ping.h"
#include "Lintra/Datalayer/Restinterfaces/RoomAssignTag.h"
#include "Lintra/Datalayer/Restinterfaces/RoomData.h"
#include "Lintra/Datalayer/Restinterfaces/RoomSections.h"
#include "Lintra/Datalayer/Restinterfaces/TestAuth.h"
#include "Lintra/Datalayer/Restinterfaces/Token.h"

#include <QMutex>

#include <cstdlib>
#include <vector>

namespace {

struct Target
{
    RestInterface* object;
    bool textAnswer;  // the time answer is plain text
};

std::vector<Target>& targets()
{
    static QMutex renewal;
    static std::vector<Target> all;
    if (all.empty()) {
        // The objects that ask at once send their first request here: to a closed port on
        // loopback, whose refusal is never processed (no event loop runs).
        Helper::getInstance()->setSetting("Hospital/RestBaseAdress", "https://127.0.0.1:9/wsDev/");
        all = {
            { new Nurses(nullptr, &renewal), false },         { new PatientData(nullptr, &renewal), false },
            { new MedicationData(nullptr, &renewal), false }, { new DepartmentData(nullptr, &renewal), false },
            { new RoomData(nullptr, &renewal), false },       { new AllRoomData(nullptr, &renewal), false },
            { new RoomSections(nullptr, &renewal), false },   { new Pairing(nullptr, &renewal), false },
            { new Token(nullptr, &renewal), false },          { new Ping(nullptr, &renewal), true },
            { new Ping(nullptr, &renewal), false },           { new TestAuth(nullptr, &renewal), false },
            { new Monitoring(nullptr, &renewal), false },     { new RoomAssignTag(nullptr, &renewal), false },
            { new NurseAssignTag(nullptr, &renewal), false }, { new EventAction(nullptr, &renewal), false },
        };
    }
    return all;
}

const int kStatuses[] = { 200, 201, 204, 400, 401, 404, 500, 503 };

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    targets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const Target& target = targets()[data[0] % targets().size()];
    const int status = kStatuses[data[1] % (sizeof(kStatuses) / sizeof(kStatuses[0]))];
    const QByteArray body = FuzzEnvironment::bytes(data + 2, size - 2);

    const QList<QObject*> before = target.object->getDataList();
    bool done = false;
    const QMetaObject::Connection connection
        = QObject::connect(target.object, &RestInterface::updateDone, [&done]() { done = true; });
    target.object->takeAnswer(body, status, target.textAnswer);
    QObject::disconnect(connection);
    if (!done && target.object->getDataList() != before)
        std::abort();
    FuzzEnvironment::finishInput();
    return 0;
}
