// Reads arbitrary bytes as a calibration record ("zdcdm") with
// CalibrationDataMatrix::tryLoadFromStream. A record that loads writes back its own first bytes.
#include "FuzzEnvironment.h"

#include "Datalayer/CalibrationDataMatrix.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        const QByteArray record = FuzzEnvironment::bytes(data, size);
        CalibrationDataMatrix matrix;
        if (FuzzEnvironment::loadRecord(matrix, record)) {
            // The layout has one form: only the version word is written anew.
            const QByteArray written = FuzzEnvironment::saveRecord(matrix);
            if (written.size() > record.size() || written.mid(8) != record.mid(8, written.size() - 8))
                std::abort();
        }
    }
    FuzzEnvironment::finishInput();
    return 0;
}
