#pragma once
// Reading and shaping the growable arrays of the football routines.

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"

#include <cstdlib>
#include <vector>

namespace FootballArrays {

inline int elementCount(const emxArray_real_T* a)
{
    if (!a || a->numDimensions <= 0 || !a->size)
        return 0;
    int n = 1;
    for (int i = 0; i < a->numDimensions; ++i)
        n *= a->size[i] > 0 ? a->size[i] : 0;
    return n;
}

inline std::vector<double> values(const emxArray_real_T* a)
{
    const int n = elementCount(a);
    return n > 0 && a->data ? std::vector<double>(a->data, a->data + n) : std::vector<double>();
}

// Makes `a` a rows x columns table of zeros (two dimensions; an array made with one gets two).
inline void shape(emxArray_real_T* a, int rows, int columns)
{
    const int old = elementCount(a);
    if (a->numDimensions < 2) {
        std::free(a->size);
        a->size = static_cast<int*>(std::calloc(2, sizeof(int)));
        a->numDimensions = 2;
    }
    a->size[0] = rows;
    a->size[1] = columns;
    for (int i = 2; i < a->numDimensions; ++i)
        a->size[i] = 1;
    emxEnsureCapacity_real_T(a, old);
    for (int i = 0; i < rows * columns; ++i)
        a->data[i] = 0.0;
}

// Makes `a` the column of these values.
inline void assignColumn(emxArray_real_T* a, const std::vector<double>& v)
{
    shape(a, int(v.size()), 1);
    for (size_t i = 0; i < v.size(); ++i)
        a->data[i] = v[i];
}

} // namespace FootballArrays
