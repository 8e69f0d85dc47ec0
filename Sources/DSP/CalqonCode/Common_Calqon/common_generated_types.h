#pragma once
// The growable double array through which the numeric routines take and return their vectors.

typedef bool boolean_T;

struct emxArray_real_T
{
    double* data;         // the elements, column-major for more than one dimension
    int* size;            // one length per dimension
    int allocatedSize;    // elements `data` can hold
    int numDimensions;
    boolean_T canFreeData; // the array owns `data`
};
