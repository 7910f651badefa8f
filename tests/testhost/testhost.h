// What the test host's driver uses beyond the MEX interface: arrays of every
// class the plug-ins tell apart, the guarded call and the release of a
// call's arrays.
#pragma once

#include <cstddef>

#include "mex.h"

extern "C" {

// The classes the host knows; the plug-ins see them through mxIs*.
enum TesthostClass {
    testhostDouble,
    testhostSingle,
    testhostInt32,
    testhostLogical,
    testhostChar,
    testhostStruct
};

typedef void (*TesthostEntryPoint)(int, mxArray*[], int, const mxArray*[]);

// An m-by-n array of a non-structure class, values zero; complex and sparse
// only for double. Its values, real and imaginary, are set through
// testhostReal and testhostImaginary (stored as doubles whatever the class).
mxArray* testhostCreateArray(TesthostClass classId, int complex, int sparse, mwSize m, mwSize n);
double* testhostReal(mxArray* array);
double* testhostImaginary(mxArray* array);
TesthostClass testhostClassOf(const mxArray* array);
// The name of field f of a structure array.
const char* testhostFieldName(const mxArray* array, int f);

// Calls entry(nlhs, plhs, nrhs, prhs); returns 0 when it returns, 1 when it
// raised an error through mexErrMsgTxt, whose message testhostErrorMessage
// then gives.
int testhostCall(TesthostEntryPoint entry, int nlhs, mxArray* plhs[], int nrhs,
                 const mxArray* prhs[]);
const char* testhostErrorMessage(void);

// Frees every array created since the last release, inputs, outputs and
// what a failed call left behind alike.
void testhostReleaseArrays(void);
}
