#pragma once
// Making and destroying emxArray_real_T records. Whoever receives an array destroys it with
// emxDestroyArray_real_T (or emxFree_real_T through its pointer).

#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"

#include <memory>

// An empty record: no data, allocatedSize 0, canFreeData set, numDimensions zero lengths.
void emxInit_real_T(emxArray_real_T** pEmxArray, int numDimensions);
// Frees the data (when the record owns it), the size list and the record; sets *pEmxArray null.
void emxFree_real_T(emxArray_real_T** pEmxArray);
void emxDestroyArray_real_T(emxArray_real_T* emxArray);
// Makes room for the product of the lengths in `size` elements, keeping the existing ones.
void emxEnsureCapacity_real_T(emxArray_real_T* emxArray, int oldNumel);

// Owns an array and destroys it with emxDestroyArray_real_T.
struct EmxArrayDeleter
{
    void operator()(emxArray_real_T* a) const { emxDestroyArray_real_T(a); }
};
using EmxArrayPtr = std::unique_ptr<emxArray_real_T, EmxArrayDeleter>;
