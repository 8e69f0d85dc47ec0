// Replays a fuzz target's corpus and a bounded number of pseudo-random inputs without libFuzzer,
// so the target runs as an ordinary test with any compiler (and under the sanitizer builds).
// Usage: <replay> [corpus folder or file]... ; VELKOR_FUZZ_RANDOM_INPUTS sets the random count,
// VELKOR_FUZZ_MAX_SECONDS the time they may take (default 20 s; slow sanitizer builds stop early).
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int runOne(const QByteArray& input)
{
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // Absolute first: a target's set-up may change the working folder.
    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths.append(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    LLVMFuzzerInitialize(&argc, &argv);
    int files = 0;
    for (const QString& path : qAsConst(paths)) {
        QStringList inputs;
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                inputs.append(it.next());
        } else {
            inputs.append(path);
        }
        for (const QString& name : inputs) {
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
                return 1;
            }
            runOne(f.readAll());
            ++files;
        }
    }

    // Random inputs from a fixed seed, bounded in number and in time.
    const int randomInputs = qEnvironmentVariableIsSet("VELKOR_FUZZ_RANDOM_INPUTS")
        ? qEnvironmentVariableIntValue("VELKOR_FUZZ_RANDOM_INPUTS")
        : 20000;
    const qint64 maxMs = 1000 * (qEnvironmentVariableIsSet("VELKOR_FUZZ_MAX_SECONDS")
                                     ? qEnvironmentVariableIntValue("VELKOR_FUZZ_MAX_SECONDS")
                                     : 20);
    QRandomGenerator rng(20261214);
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    for (; done < randomInputs && timer.elapsed() < maxMs; ++done) {
        QByteArray input(int(rng.bounded(1, 600)), '\0');
        for (char& c : input)
            c = char(rng.bounded(256));
        runOne(input);
    }
    std::printf("replayed %d corpus files and %d random inputs\n", files, done);
    return 0;
}
