/*
 * Sends malformed page requests in five rounds and counts how they end. sendPart queues a round
 * with its two outcome slots connected, then registers the slot of the next part, or checkResult
 * after the fifth, as the idle action, so a round starts when the traffic of the one before is
 * over. The counters run on through the rounds and are read in checkResult. The chain stops once
 * the test has ended, since UnitTestCase runs no idle action of an ended test.
 */
#include "TestinvalidAddressRange.h"

#include "Communication/Messages/TestMessage.h"

TestinvalidAddressRange::TestinvalidAddressRange(QObject* parent, TestController* testController)
    : UnitTestCase(parent, testController)
{
    testParts << QStringLiteral("Part 1: Too big address") << QStringLiteral("Part 2: Too big address ranges")
              << QStringLiteral("Part 3: Negative address ranges") << QStringLiteral("Part 4: Too short address")
              << QStringLiteral("Part 5: Too short address range");
}

// Payloads are raw address bytes in hex, normally four to an address, with the block before the
// page: in 000087A0 the block is 0x87 = 135 and the page 0xA0 = 160. A part number outside 1 to 5
// gets the request of part 5.
TestinvalidAddressRange::Request TestinvalidAddressRange::requestOfPart(int part)
{
    switch (part) {
    case 1: // page 160 of block 135 (pages go to 63)
        return { "<GetFlashPage>", QByteArray::fromHex("000087A0") };
    case 2: // start and stop both at that page
        return { "<GetFlashPages>", QByteArray::fromHex("000087A0000087A0") };
    case 3: // stop (block 1, page 1) before start (block 2, page 2)
        return { "<GetFlashPages>", QByteArray::fromHex("0000020200000101") };
    case 4: // 3 address bytes instead of 4
        return { "<GetFlashPage>", QByteArray::fromHex("000001") };
    default: // 7 range bytes instead of 8
        return { "<GetFlashPages>", QByteArray::fromHex("00000101000002") };
    }
}

bool TestinvalidAddressRange::checkPreconditions()
{
    return checkConnectedUnits(false);
}

void TestinvalidAddressRange::run()
{
    beginPart1(true, true);
    sendPart(1);
}

void TestinvalidAddressRange::nextPart(int part)
{
    // The success line is logged while currentTestStep still holds the number of the part that has
    // just ended.
    logPartSuccess();
    currentTestStep = quint16(part);
    logPartStarted();
    sendPart(part);
}

void TestinvalidAddressRange::Part2()
{
    nextPart(2);
}

void TestinvalidAddressRange::Part3()
{
    nextPart(3);
}

void TestinvalidAddressRange::Part4()
{
    nextPart(4);
}

void TestinvalidAddressRange::Part5()
{
    nextPart(5);
}

void TestinvalidAddressRange::sendPart(int part)
{
    const Request request = requestOfPart(part);
    // 50 passes give two units 100 requests in a part and 500 in the whole test. The serials are
    // read anew in each pass.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (quint64 serial : connectedSerials()) {
            auto* message = new TestMessage(serial, QString::fromLatin1(request.commandTag),
                                            QStringLiteral("<SndFlashPage>"), request.payload, kPageLength);
            // Connected before the message is queued, so that an outcome reported during
            // scheduling is counted too.
            connect(message, &Message::messageDone, this, &TestinvalidAddressRange::CountAccepted);
            connect(message, &Message::messageFailed, this, &TestinvalidAddressRange::CountRejected);
            scheduleOnRunner(message);
        }
    }
    switch (part) {
    case 1:
        whenIdle(&TestinvalidAddressRange::Part2);
        break;
    case 2:
        whenIdle(&TestinvalidAddressRange::Part3);
        break;
    case 3:
        whenIdle(&TestinvalidAddressRange::Part4);
        break;
    case 4:
        whenIdle(&TestinvalidAddressRange::Part5);
        break;
    default:
        whenIdle(&TestinvalidAddressRange::checkResult);
        break;
    }
}

void TestinvalidAddressRange::CountAccepted()
{
    ++nrOfAcceptedAdresses;
}

void TestinvalidAddressRange::CountRejected()
{
    // Refused with the unit's error code; a request that failed without one was not answered as
    // it must be, which is no refusal.
    const auto* message = qobject_cast<const Message*>(sender());
    // Without a Message as sender, as on a direct call, the call counts as a rejection.
    if (!message || message->property("unitErrorCode").isValid()) {
        ++nrOfRejectedAdresses;
        return;
    }
    const QString serial = hex(message->getDeviceSerial());
    failPart(tr("unit %1 did not answer an invalid request").arg(serial),
             QStringLiteral("Device: << ") + serial + QStringLiteral(" did not answer an invalid request"));
}

void TestinvalidAddressRange::checkResult()
{
    log() << endLine();
    log() << "==============================";
    log() << "Accepted invalid addresses: " << nrOfAcceptedAdresses;
    log() << "Rejected invalid addresses: " << nrOfRejectedAdresses;
    log() << endLine();
    log() << "=Messages:====================";
    logStatistics(false);
    // The rejected count has no part in the verdict; a single accepted request is enough to fail.
    overallResult = nrOfAcceptedAdresses == 0 ? RESULT_PASS : RESULT_FAIL;
    testEnd();
}
