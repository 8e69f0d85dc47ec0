// Offers arbitrary bytes as a unit's answers to waiting messages of each shape, and as host
// requests to the unit simulator's frame cutter and answer builder. Byte 0 picks the shape
// (command without data, fixed-length query, any length, 2048-byte page read with the failure
// tag "<NOK", the 100-frame communication test, current values of byte 1 & 7 channels), byte 1
// is the message's number; the rest is what arrives. It is handed over the way the message
// engine does, one frame cut at the end token at a time, and once more as a whole buffer to a
// second message of the same shape.
#include "FuzzEnvironment.h"

#include "Communication/Messages/GetBatVoltage.h"
#include "Communication/Messages/GetComTest.h"
#include "Communication/Messages/GetCurrentValues.h"
#include "Communication/Messages/StreamPing.h"
#include "Communication/Messages/TestMessage.h"
#include "UnitSimulator.h"

#include <QObject>
#include <cstdlib>
#include <memory>

namespace {

constexpr quint64 kSerial = 1;

// A message of the shapes no product class has on its own here.
class ShapedMessage : public TestMessage
{
public:
    ShapedMessage(const QByteArray& answerTag, const QByteArray& failureTag, int length)
        : TestMessage(kSerial, QStringLiteral("<GetX>"), QString::fromLatin1(answerTag), QByteArray(), 0)
    {
        responseTokenNOK = failureTag;
        expectedDataLength = length;
    }
};

std::unique_ptr<Message> make(quint8 shape, quint8 channels)
{
    switch (shape % 6) {
    case 0:
        return std::make_unique<StreamPing>(kSerial);
    case 1:
        return std::make_unique<GetBatVoltage>(kSerial);
    case 2:
        return std::make_unique<ShapedMessage>(QByteArrayLiteral("<SndAny>"), QByteArrayLiteral("<NOK>"), -1);
    case 3:
        return std::make_unique<ShapedMessage>(QByteArrayLiteral("<SndFlashPage>"), QByteArrayLiteral("<NOK"), 2048);
    case 4:
        return std::make_unique<GetComTest>(kSerial);
    default:
        return std::make_unique<GetCurrentValues>(kSerial, channels & 7);
    }
}

// Hands `chunks` to a fresh message and checks that it ends at most once, one way.
void offer(quint8 shape, quint8 channels, quint8 number, const QList<QByteArray>& chunks)
{
    std::unique_ptr<Message> message = make(shape, channels);
    Message::messageNumberPerDevice[kSerial] = number;
    message->Compose();
    int done = 0;
    int failed = 0;
    QObject::connect(message.get(), &Message::messageDone, [&done] { ++done; });
    QObject::connect(message.get(), &Message::messageFailed, [&failed] { ++failed; });
    for (const QByteArray& chunk : chunks) {
        if (message->done() || message->failed())
            break;
        const bool accepted = message->tryToParse(chunk);
        if (accepted && message->failed())
            std::abort();
    }
    if (done > 1 || failed > 1 || (done && failed) || (message->done() && message->failed()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const quint8 shape = data[0];
    const quint8 number = data[1];
    const QByteArray received = FuzzEnvironment::bytes(data + 2, size - 2);

    QList<QByteArray> frames;
    int from = 0;
    int end;
    while ((end = received.indexOf(Message::kEndStreamToken, from)) >= 0) {
        frames.append(received.mid(from, end + Message::kEndStreamToken.size() - from));
        from = end + Message::kEndStreamToken.size();
    }
    if (from < received.size())
        frames.append(received.mid(from));
    offer(shape, number, number, frames);
    offer(shape, number, number, { received });

    // The same bytes as requests to the simulated unit, in two pieces.
    UnitSimulator unit;
    const int split = number % (received.size() + 1);
    unit.receive(received.left(split));
    unit.receive(received.mid(split));
    QByteArray rest = received;
    const QList<UnitSimulator::Request> requests = UnitSimulator::cutFrames(rest);
    if (requests.size() != unit.requests().size() || rest.size() > received.size())
        std::abort();

    FuzzEnvironment::finishInput();
    return 0;
}
