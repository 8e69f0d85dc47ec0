// Reads arbitrary bytes as a measurement record ("zdm") with Measurement::tryLoadFromStream.
// A record that loads must survive being saved (FuzzEnvironment::checkRewrite).
#include "FuzzEnvironment.h"

#include "Datalayer/Measurement.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        Measurement measurement;
        if (FuzzEnvironment::loadRecord(measurement, FuzzEnvironment::bytes(data, size)))
            FuzzEnvironment::checkRewrite(measurement, [] { return std::make_unique<Measurement>(); });
    }
    FuzzEnvironment::finishInput();
    return 0;
}
