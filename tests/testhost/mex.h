/* The MEX interface of the project's own test host: the mx and mex calls
   that the plug-ins make, and no others. The plug-ins build against this
   header unchanged; values follow the documented MEX conventions (numeric
   data column-major, structure fields by element then field). */
#ifndef SCANALIGN_TESTHOST_MEX_H
#define SCANALIGN_TESTHOST_MEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;
typedef enum { mxREAL, mxCOMPLEX } mxComplexity;
#ifdef __cplusplus
typedef bool mxLogical;
#else
typedef _Bool mxLogical;
#endif

/* The plug-in's one entry point. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* Leaves the plug-in and reports message as the call's error: it does not
   return, and it does not unwind the plug-in's frames (a long jump back to
   the host's call site), so the caller must have nothing left to destroy. */
void mexErrMsgTxt(const char* message);

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int nfields, const char** fieldnames);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames);
mxArray* mxCreateLogicalScalar(mxLogical value);
mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n);
/* A 1-by-strlen(text) character array. */
mxArray* mxCreateString(const char* text);

mwSize mxGetM(const mxArray* array);
mwSize mxGetN(const mxArray* array);
mwSize mxGetNumberOfElements(const mxArray* array);
/* Always 2: the host folds trailing dimensions into the columns. */
mwSize mxGetNumberOfDimensions(const mxArray* array);
int mxGetNumberOfFields(const mxArray* array);
/* The real values of a double array, column-major. */
double* mxGetPr(const mxArray* array);
/* The first element converted to double. */
double mxGetScalar(const mxArray* array);
/* The values of a logical array, column-major; the host reads them back
   when it shows the array. */
mxLogical* mxGetLogicals(const mxArray* array);
/* The number of the field called name, or -1 when there is none. */
int mxGetFieldNumber(const mxArray* array, const char* name);
/* A structure array's field f of element i; NULL when unset. */
mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex i, int f);
/* Stores value, which the structure then owns, as field f of element i. */
void mxSetFieldByNumber(mxArray* array, mwIndex i, int f, mxArray* value);
/* The same by field name; a name the structure lacks is a host error. */
void mxSetField(mxArray* array, mwIndex i, const char* name, mxArray* value);
/* Copies a character array into buffer, NUL-terminated; returns 0, or 1 when
   the array is not char or does not fit (the buffer then holds a prefix). */
int mxGetString(const mxArray* array, char* buffer, mwSize length);

int mxIsChar(const mxArray* array);
int mxIsComplex(const mxArray* array);
int mxIsDouble(const mxArray* array);
int mxIsEmpty(const mxArray* array);
int mxIsLogical(const mxArray* array);
int mxIsNumeric(const mxArray* array);
int mxIsSparse(const mxArray* array);
int mxIsStruct(const mxArray* array);

#ifdef __cplusplus
}
#endif

#endif
