#pragma once
// Test 6: the units must refuse flash-page requests with invalid addresses. In five parts every
// connected unit gets 50 malformed single-page or page-range requests each; a request answered
// with a page counts as accepted, one refused with the unit's error code as rejected. A request
// that gets no answer (or a unit that stops answering) fails the part, naming the unit. Passes
// when no invalid request was accepted.

#include "Test/UnitTestCase.h"

#include <QByteArray>

class TestinvalidAddressRange : public UnitTestCase
{
    Q_OBJECT

public:
    static constexpr int kPasses = 50;
    static constexpr quint16 kPageLength = 2048;

    // The request of a part (1 to 5): command tag and payload. Every answer is expected as one
    // "<SndFlashPage>" frame of 2048 bytes: a unit answers a range with one such frame per page,
    // so the first page frame already shows that the range was served.
    struct Request
    {
        const char* commandTag;
        QByteArray payload;
    };
    static Request requestOfPart(int part);

    TestinvalidAddressRange(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcInvalidAddressRange; }

    quint16 acceptedCount() const { return nrOfAcceptedAdresses; }
    quint16 rejectedCount() const { return nrOfRejectedAdresses; }

public slots:
    void Part2();
    void Part3();
    void Part4();
    void Part5();
    void CountAccepted();
    void CountRejected();
    void checkResult();

private:
    // Ends the previous part and starts `part` (once the previous part's requests are all done).
    void nextPart(int part);
    void sendPart(int part);

    quint16 nrOfRejectedAdresses = 0;
    quint16 nrOfAcceptedAdresses = 0;
};
