// The test host's array library (libmx): arrays of the classes the plug-ins
// tell apart, kept in one registry so that the host frees every array of a
// call at once, whether the call returned or failed.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mex.h"
#include "testhost.h"

// Holds one array of any class for both the plug-in and the host. The mxCreate functions and
// testhostCreateArray fill a new array and hand it to the registry, which owns it; callers get
// plain pointers that stay valid until testhostReleaseArrays empties the registry. Element values
// are kept as doubles whatever the class, so the class tag alone decides what the mxIs functions
// answer. Structure arrays use the field names and field pointers instead of values.
struct mxArray_tag {
    TesthostClass classId = testhostDouble;
    bool complex = false;
    bool sparse = false;
    mwSize m = 0;
    mwSize n = 0;
    std::vector<double> real;
    std::vector<double> imaginary;
    // A logical array made by the plug-in keeps its values here, where
    // mxGetLogicals points; testhostReal copies them into real.
    std::unique_ptr<mxLogical[]> logicals;
    // Stays 0 unless mxCreateLogicalMatrix made the array, which turns the copy loop in
    // testhostReal into a no-op for other arrays.
    std::size_t logicalCount = 0;
    std::vector<std::string> fieldNames;
    // The pointers do not own their arrays: the registry does, so the order in which it destroys
    // parents and children does not matter.
    std::vector<mxArray*> fields;  // element by element, field by field within
};

namespace {

// Holding unique_ptr means that growth of the vector moves only the pointers, so an mxArray*
// already handed out stays valid.
std::vector<std::unique_ptr<mxArray>>& registry() {
    static std::vector<std::unique_ptr<mxArray>> arrays;
    return arrays;
}

// Builds a registered array; an allocation failure becomes the call's error,
// raised once the exception is gone, so that no exception crosses into the
// plug-in.
template <typename Fill>
mxArray* created(Fill&& fill) {
    mxArray* array = nullptr;
    try {
        auto owned = std::make_unique<mxArray>();
        // Filling comes before registering: if an allocation throws here, owned frees the
        // half-built array and the registry never sees it.
        fill(*owned);
        registry().push_back(std::move(owned));
        array = registry().back().get();
    } catch (const std::bad_alloc&) {
        array = nullptr;
    }
    if (array == nullptr) mexErrMsgTxt("Error: out of memory.");
    return array;
}

}  // namespace

extern "C" {

mxArray* testhostCreateArray(TesthostClass classId, int complex, int sparse, mwSize m, mwSize n) {
    return created([&](mxArray& a) {
        a.classId = classId;
        a.complex = complex != 0;
        a.sparse = sparse != 0;
        a.m = m;
        a.n = n;
        a.real.assign(m * n, 0.0);
        // A real array leaves this vector empty.
        if (a.complex) a.imaginary.assign(m * n, 0.0);
    });
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
    return testhostCreateArray(testhostDouble, complexity == mxCOMPLEX, 0, m, n);
}

// Dimensions beyond the first are folded into the column count; one
// dimension d means d-by-1.
mxArray* mxCreateStructArray(mwSize ndim, const mwSize* dims, int nfields,
                             const char** fieldnames) {
    return created([&](mxArray& a) {
        a.classId = testhostStruct;
        a.m = ndim > 0 ? dims[0] : 1;
        a.n = 1;
        // For example, dims {2, 3, 4} give m = 2 and n = 3 * 4 = 12.
        for (mwSize d = 1; d < ndim; ++d) a.n *= dims[d];
        for (int f = 0; f < nfields; ++f) a.fieldNames.emplace_back(fieldnames[f]);
        // Null marks a field that is not set yet.
        a.fields.assign(a.m * a.n * static_cast<mwSize>(nfields), nullptr);
    });
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** fieldnames) {
    const mwSize dims[] = {m, n};
    return mxCreateStructArray(2, dims, nfields, fieldnames);
}

mxArray* mxCreateLogicalScalar(mxLogical value) {
    mxArray* array = testhostCreateArray(testhostLogical, 0, 0, 1, 1);
    // Written straight to real; logicals stays null here, so mxGetLogicals returns null for a
    // scalar made this way.
    array->real[0] = value ? 1.0 : 0.0;
    return array;
}

mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n) {
    mxArray* array = testhostCreateArray(testhostLogical, 0, 0, m, n);
    try {
        // make_unique zeroes the values, so the matrix starts all false. If it throws, the array
        // is already registered and is freed with the others, while the caller gets null.
        array->logicals = std::make_unique<mxLogical[]>(m * n);
        // Set only after the allocation succeeded, so testhostReal never indexes a null logicals.
        array->logicalCount = m * n;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return array;
}

mxLogical* mxGetLogicals(const mxArray* array) { return array->logicals.get(); }

mxArray* mxCreateString(const char* text) {
    const std::size_t length = std::strlen(text);
    mxArray* array = testhostCreateArray(testhostChar, 0, 0, 1, length);
    // Going through unsigned char keeps bytes above 127 positive: 0xE9 is stored as 233, also
    // where char is signed.
    for (std::size_t i = 0; i < length; ++i) array->real[i] = static_cast<unsigned char>(text[i]);
    return array;
}

double* testhostReal(mxArray* array) {
    // Runs on each call, so for a logical matrix the plug-in's latest values replace whatever real
    // held.
    for (std::size_t i = 0; i < array->logicalCount; ++i) {
        array->real[i] = array->logicals[i] ? 1.0 : 0.0;
    }
    return array->real.data();
}
double* testhostImaginary(mxArray* array) { return array->imaginary.data(); }
TesthostClass testhostClassOf(const mxArray* array) { return array->classId; }
const char* testhostFieldName(const mxArray* array, int f) {
    return array->fieldNames[static_cast<std::size_t>(f)].c_str();
}

// Invalidates every mxArray* handed out so far, along with the data pointers taken from them.
void testhostReleaseArrays(void) { registry().clear(); }

mwSize mxGetM(const mxArray* array) { return array->m; }
mwSize mxGetN(const mxArray* array) { return array->n; }
mwSize mxGetNumberOfElements(const mxArray* array) { return array->m * array->n; }
mwSize mxGetNumberOfDimensions(const mxArray*) { return 2; }
int mxGetNumberOfFields(const mxArray* array) { return static_cast<int>(array->fieldNames.size()); }

double* mxGetPr(const mxArray* array) {
    // Null for structures and for arrays without elements, whose real is empty.
    return array->real.empty() ? nullptr : const_cast<double*>(array->real.data());
}

double mxGetScalar(const mxArray* array) { return array->real.empty() ? 0.0 : array->real[0]; }

int mxGetFieldNumber(const mxArray* array, const char* name) {
    for (std::size_t f = 0; f < array->fieldNames.size(); ++f) {
        if (array->fieldNames[f] == name) return static_cast<int>(f);
    }
    return -1;
}

mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex i, int f) {
    const std::size_t count = array->fieldNames.size();
    // The test f < 0 must precede the cast to an unsigned type; it also lets a -1 from
    // mxGetFieldNumber end in null.
    if (array->classId != testhostStruct || f < 0 || static_cast<std::size_t>(f) >= count ||
        i >= array->m * array->n) {
        return nullptr;
    }
    // With 3 fields, field 1 of element 2 is at index 2 * 3 + 1 = 7.
    return array->fields[i * count + static_cast<std::size_t>(f)];
}

void mxSetFieldByNumber(mxArray* array, mwIndex i, int f, mxArray* value) {
    const std::size_t count = array->fieldNames.size();
    if (array->classId != testhostStruct || f < 0 || static_cast<std::size_t>(f) >= count ||
        i >= array->m * array->n) {
        // Does not return, so the store below runs only with indices in range.
        mexErrMsgTxt("mxSetFieldByNumber: no such element or field.");
    }
    // A value replaced here is not freed; it stays in the registry until the release.
    array->fields[i * count + static_cast<std::size_t>(f)] = value;
}

void mxSetField(mxArray* array, mwIndex i, const char* name, mxArray* value) {
    for (std::size_t f = 0; f < array->fieldNames.size(); ++f) {
        if (array->fieldNames[f] == name) {
            mxSetFieldByNumber(array, i, static_cast<int>(f), value);
            return;
        }
    }
    mexErrMsgTxt("mxSetField: no such field.");
}

int mxGetString(const mxArray* array, char* buffer, mwSize length) {
    // Without room for even the terminator, the buffer is left untouched.
    if (length == 0) return 1;
    const std::size_t count = array->classId == testhostChar ? array->real.size() : 0;
    std::size_t i = 0;
    // The bound i + 1 < length reserves the terminator's place: "abcd" with length 4 copies "abc"
    // and returns 1, with length 5 it fits and returns 0. An array that is not char has count 0
    // and yields an empty string.
    for (; i < count && i + 1 < length; ++i) buffer[i] = static_cast<char>(array->real[i]);
    buffer[i] = '\0';
    return array->classId == testhostChar && i == count ? 0 : 1;
}

int mxIsChar(const mxArray* array) { return array->classId == testhostChar; }
int mxIsComplex(const mxArray* array) { return array->complex; }
int mxIsDouble(const mxArray* array) { return array->classId == testhostDouble; }
int mxIsEmpty(const mxArray* array) { return array->m * array->n == 0; }
int mxIsLogical(const mxArray* array) { return array->classId == testhostLogical; }
int mxIsNumeric(const mxArray* array) {
    // Logical and char arrays do not count as numeric, although their values are stored as doubles
    // too.
    return array->classId == testhostDouble || array->classId == testhostSingle ||
           array->classId == testhostInt32;
}
int mxIsSparse(const mxArray* array) { return array->sparse; }
int mxIsStruct(const mxArray* array) { return array->classId == testhostStruct; }
}
