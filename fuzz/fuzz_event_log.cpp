// Parses arbitrary bytes as one page of a unit's event log (padded or cut to a page) and writes
// its entry lines; the walk may go on only when the page held an entry whose CRC matches.
#include "FuzzEnvironment.h"

#include "Communication/Messages/UploadEventLog.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray page = FuzzEnvironment::bytes(data, size).left(2048);
    page.append(QByteArray(2048 - page.size(), '\0'));
    UploadEventLog log(1);
    if (!log.ParseEventLog(page, 0, page.size()))
        std::abort();
    log.successfullyParsedHook();
    // An all-zero page is no log: the walk ends there.
    if (page.count('\0') == page.size() && !log.done())
        std::abort();
    FuzzEnvironment::finishInput();
    return 0;
}
