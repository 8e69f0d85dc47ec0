// Frame cutting of the unit links against a bare pass over the same bytes, measured in the same
// run. 1,000 flash page answers ("<msg>", number, "<SndFlashPage>", 2048 bytes, end token) and
// 1,000 short answers go through InterfaceManager::transferDataFromInterface in 512-byte chunks,
// with the communication logs off; every frame cut is offered to a waiting message's
// tryToParse. The reference computes a CRC-16/ARC over the same chunks and copies them.
// Prints "GOAL unit_frames <ratio> >= 0.25". VELKOR_BENCH_SHORT=1 runs fewer iterations.
#include "BenchSupport.h"
#include "Communication/InterfaceManager.h"
#include "Communication/Messages/GetState.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/DevicesModel.h"
#include "Helper.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>

namespace {

using namespace BenchSupport;

constexpr int kFrames = 1000;
constexpr int kChunk = 512;

int iterations()
{
    return qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1 ? 3 : 10;
}

QByteArray frame(quint8 number, const QByteArray& tag, const QByteArray& data)
{
    return QByteArrayLiteral("<msg>") + char(number) + tag + data + QByteArrayLiteral("</msg>\r\n");
}

// The stream the unit sends: page answers and short answers in turn, cut in 512-byte chunks.
const QList<QByteArray>& chunks()
{
    static const QList<QByteArray> list = [] {
        QByteArray stream;
        QByteArray page(2048, '\0');
        for (int i = 0; i < page.size(); ++i)
            page[i] = char((i * 31 + 7) & 0xFF);
        for (int i = 0; i < kFrames; ++i) {
            page[0] = char(i);
            stream.append(frame(quint8(i), "<SndFlashPage>", page));
            stream.append(frame(quint8(i + 1), "<SndState>", QByteArray(1, '\x02')));
        }
        QList<QByteArray> out;
        for (int at = 0; at < stream.size(); at += kChunk)
            out.append(stream.mid(at, kChunk));
        return out;
    }();
    return list;
}

// CRC-16/ARC (reflected polynomial 0xA001, initial 0), table-driven.
quint16 crc16Arc(quint16 crc, const char* data, int size)
{
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> t {};
        for (int i = 0; i < 256; ++i) {
            quint16 c = quint16(i);
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
            t[size_t(i)] = c;
        }
        return t;
    }();
    for (int i = 0; i < size; ++i)
        crc = quint16((crc >> 8) ^ table[(crc ^ quint8(data[i])) & 0xFF]);
    return crc;
}

void BM_BareCrcAndCopy(benchmark::State& state)
{
    const QList<QByteArray>& input = chunks();
    for (auto _ : state) {
        const auto start = Clock::now();
        QByteArray copy;
        quint16 crc = 0;
        for (const QByteArray& chunk : input) {
            crc = crc16Arc(crc, chunk.constData(), chunk.size());
            copy.append(chunk);
        }
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(copy.data());
        record("bare_crc_copy", since(start));
    }
}

void BM_UnitFrames(benchmark::State& state)
{
    const QList<QByteArray>& input = chunks();
    DevicesModel model;
    DeviceManager devices(nullptr, &model, nullptr, nullptr);
    InterfaceManager manager;
    manager.stopScan();
    manager.setDeviceManager(&devices);
    GetState waiting(0x2b);
    waiting.Compose();
    int cut = 0;
    QObject::connect(&devices, &DeviceManager::receivedMessageFromDevice, &devices,
                     [&](quint64, const QByteArray& data) {
                         ++cut;
                         waiting.tryToParse(data);
                     });
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const QByteArray& chunk : input)
            manager.transferDataFromInterface(QStringLiteral("bench"), chunk);
        record("unit_frames", since(start));
    }
    if (cut != 2 * kFrames * int(state.iterations()))
        std::printf("INFO unit_frames cut %d frames, expected %d\n", cut, 2 * kFrames * int(state.iterations()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    for (const char* key : { "Logging/WriteCommLog", "Logging/WriteInCommLog", "Logging/WriteOutCommLog" })
        Helper::getInstance()->setSetting(QLatin1String(key), false);
    BENCHMARK(BM_BareCrcAndCopy)->Unit(benchmark::kMillisecond)->Iterations(iterations());
    BENCHMARK(BM_UnitFrames)->Unit(benchmark::kMillisecond)->Iterations(iterations());
    runQuietly(&argc, argv);

    goal("unit_frames", speedRatio("bare_crc_copy", "unit_frames"), 0.25);
    const double ours = bestSeconds()["unit_frames"];
    qint64 bytes = 0;
    for (const QByteArray& chunk : chunks())
        bytes += chunk.size();
    if (ours > 0)
        std::printf("INFO unit_frames %.1f MB/s (a USB unit sends about 0.1 MB/s)\n", double(bytes) / ours / 1e6);
    return 0;
}
