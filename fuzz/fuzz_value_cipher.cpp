// Feeds arbitrary bytes to the value cipher's decryption (SimpleCrypt::decryptToByteArray),
// raw and in the text form the settings hold. A value that decrypts encrypts again to a value
// that decrypts to the same plain text.
#include "FuzzEnvironment.h"

#include "Security/SimpleCrypt.h"

#include <cstdlib>

namespace {
const quint64 kKey = 0x0123456789ABCDEFull;
// Larger plain texts (a compressed value may unpack to 16 MiB) are not encrypted again: that
// would only make the run slow.
const int kMaxRoundTripBytes = 64 * 1024;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray cypher = FuzzEnvironment::bytes(data, size);
    SimpleCrypt crypt(kKey);
    const QByteArray plain = crypt.decryptToByteArray(cypher);
    if (crypt.lastError() == SimpleCrypt::ErrorNoError && !plain.isNull() && plain.size() <= kMaxRoundTripBytes) {
        SimpleCrypt again(kKey);
        again.setCompressionMode(SimpleCrypt::CompressionAuto);
        const QByteArray encrypted = again.encryptToByteArray(plain);
        if (again.decryptToByteArray(encrypted) != plain || again.lastError() != SimpleCrypt::ErrorNoError)
            std::abort();
    }
    // The settings keep values as Base64 text.
    crypt.decryptToString(QString::fromLatin1(cypher));
    return 0;
}
