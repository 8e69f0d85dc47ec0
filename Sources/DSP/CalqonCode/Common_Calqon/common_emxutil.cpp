/*
 * Creates, grows and frees the heap records that carry the numeric routines' arrays. A new record
 * has no data block; a caller sets the lengths first and then asks for capacity, which allocates
 * or replaces the block.
 */
#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"

#include <cstdlib>
#include <cstring>

void emxInit_real_T(emxArray_real_T** pEmxArray, int numDimensions)
{
    auto* array = static_cast<emxArray_real_T*>(std::malloc(sizeof(emxArray_real_T)));
    *pEmxArray = array;
    array->data = nullptr;
    array->numDimensions = numDimensions;
    // At least one length is allocated even for zero dimensions, and calloc starts the lengths at
    // 0.
    array->size = static_cast<int*>(std::calloc(size_t(numDimensions > 0 ? numDimensions : 1), sizeof(int)));
    array->allocatedSize = 0;
    array->canFreeData = true;
}

void emxFree_real_T(emxArray_real_T** pEmxArray)
{
    if (!pEmxArray || !*pEmxArray)
        return;
    emxArray_real_T* array = *pEmxArray;
    if (array->data && array->canFreeData)
        std::free(array->data);
    std::free(array->size);
    std::free(array);
    *pEmxArray = nullptr;
}

void emxDestroyArray_real_T(emxArray_real_T* emxArray)
{
    emxFree_real_T(&emxArray);
}

void emxEnsureCapacity_real_T(emxArray_real_T* emxArray, int oldNumel)
{
    int newNumel = 1;
    for (int i = 0; i < emxArray->numDimensions; ++i)
        newNumel *= emxArray->size[i];
    if (oldNumel < 0)
        oldNumel = 0;
    // Capacity never shrinks: a smaller shape keeps its block and the old values in it.
    if (newNumel <= emxArray->allocatedSize)
        return;
    // Doubling starts from at least 16, so 40 elements on a new record go 16, 32, 64.
    int capacity = emxArray->allocatedSize < 16 ? 16 : emxArray->allocatedSize;
    while (capacity < newNumel)
        capacity *= 2;
    auto* data = static_cast<double*>(std::calloc(size_t(capacity), sizeof(double)));
    if (emxArray->data) {
        // The lengths already describe the new shape, so the count to copy must come from the
        // caller.
        std::memcpy(data, emxArray->data, sizeof(double) * size_t(oldNumel));
        if (emxArray->canFreeData)
            std::free(emxArray->data);
    }
    emxArray->data = data;
    emxArray->allocatedSize = capacity;
    emxArray->canFreeData = true;
}
