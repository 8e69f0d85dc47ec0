/*
 * Counts the contact rows whose second column is nonzero and sizes Passes from that count, filling
 * its leading rows with running cell numbers, not with values taken from BC.
 */
#include "DSP/CalqonCode/Football/footballRoutines.h"

#include "DSP/CalqonCode/Football/footballArrayUtil.h"

namespace {

constexpr int kPassContactColumns = 4;
constexpr int kPassColumns = 12;
constexpr int kPassMinRows = 4;
constexpr int kPassNumberedRows = 10;

} // namespace

void DetectPasses(const emxArray_real_T* BC, const emxArray_real_T* teams_ID, double number,
                  emxArray_real_T* Passes)
{
    (void)teams_ID;
    (void)number;
    int rows = 0;
    if (BC && BC->numDimensions >= 2 && BC->size[1] >= kPassContactColumns)
        rows = BC->size[0];
    else if (BC && FootballArrays::elementCount(BC) >= kPassContactColumns)
        rows = FootballArrays::elementCount(BC) / kPassContactColumns;
    int contacts = 0;
    for (int r = 0; r < rows; ++r) {
        // Storage is column by column, so the second column starts at offset rows.
        if (BC->data[rows + r] != 0.0)
            ++contacts;
    }
    // One contact still gives 4 rows, 7 contacts give 7, and none gives an empty table.
    const int passRows = contacts == 0 ? 0 : (contacts > kPassMinRows ? contacts : kPassMinRows);
    FootballArrays::shape(Passes, passRows, kPassColumns);
    const int numbered = passRows < kPassNumberedRows ? passRows : kPassNumberedRows;
    for (int k = 0; k < numbered; ++k) {
        // Row k = 2, column c = 3 receives 12 * 2 + 3 = 27.
        for (int c = 0; c < kPassColumns; ++c)
            Passes->data[c * passRows + k] = double(kPassColumns * k + c);
    }
}
