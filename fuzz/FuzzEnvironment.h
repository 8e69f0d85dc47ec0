#pragma once
// What every fuzz target sets up once and after each input: a temporary HOME, settings and
// working folder (the tests' TestEnvironment), an off-screen QGuiApplication, silenced logging and a storage
// session in which no folder of stored records can be created. Loaders that look for files or
// save an older layout again then find nothing and write nothing: an input's run depends on
// its bytes alone and leaves no file behind.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class Storable;

namespace FuzzEnvironment {

// Called from LLVMFuzzerInitialize; sets everything up on the first call. The temporary
// folders are removed when the process exits normally.
void init(int* argc, char*** argv);

// Deletes the objects that the input's run left for deferred deletion.
void finishInput();

// The input as bytes (not copied: valid while the data is).
QByteArray bytes(const uint8_t* data, size_t size);

// Reads the bytes into `object` the way a record file is read: a stream in the stored format
// over the bytes, the class's reader replacing the object's own values. True when it loaded.
bool loadRecord(Storable& object, const QByteArray& record);

// The record of `object` as its file would hold it.
QByteArray saveRecord(Storable& object);

// Checks that a loaded record survives being saved: its record is written and read into a new
// object from `make()`, and that object's record again. Aborts when one does not load: such a
// record would be lost at its next save. (The bytes may differ: the entries of a stored hash
// come out in another order, and Qt settles some values once, e.g. a date-time at offset 0.)
template <typename Make>
void checkRewrite(Storable& loaded, Make make)
{
    QByteArray written = saveRecord(loaded);
    for (int round = 0; round < 2; ++round) {
        auto again = make();
        if (!loadRecord(*again, written))
            std::abort();
        written = saveRecord(*again);
    }
}

} // namespace FuzzEnvironment
