// Parses arbitrary bytes as one page of a unit's measurement table (padded or cut to a page).
// Every recording it reports must start on a data page of the flash and, when closed, stop at
// or behind its start.
#include "FuzzEnvironment.h"

#include "Communication/Messages/UploadMAT.h"
#include "Datalayer/FlashAddress.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray page = FuzzEnvironment::bytes(data, size).left(2048);
    page.append(QByteArray(2048 - page.size(), char(0xFF)));
    UploadMAT mat(1);
    if (!mat.ParseMAT(page, 0, page.size()))
        std::abort();
    const quint32 dataStart = FlashAddress::DataStartAddress().toQuint32();
    const auto found = mat.measurements();
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const quint32 start = it.value().first;
        const quint32 stop = it.value().second;
        if (it.key() == 0 || start < dataStart || stop < start || (start & 0xFF) >= 64 || (start >> 24) >= 2)
            std::abort();
    }
    FuzzEnvironment::finishInput();
    return 0;
}
