// mexdriver [--preload LIBRARY] PLUGIN CASES: loads a plug-in into the test
// host, calls its mexFunction once per case of the case file and prints
// every output exactly, doubles as their bit patterns, or the call's error
// message. --preload loads LIBRARY into the process first, as a host that
// uses it would have (a shared libgcc, say, to check that a plug-in keeps
// its own unwinder).
//
// Case file, one item a line; blank lines and lines starting with # are
// skipped:
//   case NAME              starts a case
//   nlhs K                 the number of outputs asked for (default 1)
//   arg VALUE              the next argument
// VALUE is one of
//   double M N v...        an M-by-N array, M*N values in column-major order
//   single|int32|logical M N v...
//   sparse M N v...        a sparse double array
//   complex M N re im ...  M*N pairs
//   char TEXT              a 1-by-len character row: the rest of the line
//   struct M N F NAME...   a structure array with F fields, followed by
//                          M*N*F lines "field VALUE" or "field none", field
//                          by field within element by element
// A value v is a 64-bit pattern written 0x and 16 hex digits, or a decimal
// integer of magnitude at most 2^53; both convert exactly on every platform.
// A malformed file is refused as a whole, before any call, with the line.
//
// Output: "case NAME", then "out I CLASS MxN v..." per output (hex bit
// patterns), a structure as "out I struct MxN NAME..." followed by one
// line per element and field, or "error MESSAGE" when the call failed.
// Exit status: 0 when every case ran, 2 for a refused file, 3 when the
// plug-in cannot be loaded.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "testhost.h"

namespace {

struct Value {
    bool none = false;
    TesthostClass classId = testhostDouble;
    bool complex = false;
    bool sparse = false;
    std::size_t m = 0;
    std::size_t n = 0;
    std::vector<double> real;
    std::vector<double> imaginary;
    std::vector<std::string> fieldNames;
    std::vector<Value> fields;
};

struct Case {
    std::string name;
    int nlhs = 1;
    std::vector<Value> arguments;
};

// A malformed case file: the message names the line.
class CaseFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Line {
    int number;
    std::string text;
    std::vector<std::string> words;
};

class CaseFileParser {
public:
    CaseFileParser(const std::string& path, std::vector<Line> lines)
        : path_(path), lines_(std::move(lines)) {}

    std::vector<Case> parse() {
        std::vector<Case> cases;
        while (next_ < lines_.size()) {
            const Line& line = lines_[next_++];
            const std::string& keyword = line.words[0];
            if (keyword == "case") {
                if (line.words.size() != 2) fail(line, "case takes one name");
                cases.push_back(Case{line.words[1], 1, {}});
            } else if (cases.empty()) {
                fail(line, "'" + keyword + "' before the first case");
            } else if (keyword == "nlhs") {
                if (line.words.size() != 2) fail(line, "nlhs takes one count");
                const double k = number(line, line.words[1]);
                if (!(k >= 0 && k <= 16) || k != static_cast<int>(k)) {
                    fail(line, "nlhs must be an integer from 0 to 16");
                }
                cases.back().nlhs = static_cast<int>(k);
            } else if (keyword == "arg") {
                if (cases.back().arguments.size() == 16) fail(line, "more than 16 arguments");
                cases.back().arguments.push_back(value(line, 1));
            } else {
                fail(line, "unknown keyword '" + keyword + "'");
            }
        }
        return cases;
    }

private:
    [[noreturn]] void fail(const Line& line, const std::string& message) const {
        throw CaseFileError(path_ + ":" + std::to_string(line.number) + ": " + message);
    }

    // 0x + 16 hex digits as a bit pattern, or a decimal integer up to 2^53.
    double number(const Line& line, const std::string& word) const {
        if (word.size() == 18 && word[0] == '0' && word[1] == 'x') {
            std::uint64_t bits = 0;
            for (std::size_t i = 2; i < 18; ++i) {
                const char c = word[i];
                int digit = 0;
                if (c >= '0' && c <= '9') {
                    digit = c - '0';
                } else if (c >= 'a' && c <= 'f') {
                    digit = c - 'a' + 10;
                } else {
                    fail(line, "bad hex digit in '" + word + "'");
                }
                bits = bits << 4 | static_cast<std::uint64_t>(digit);
            }
            double x;
            std::memcpy(&x, &bits, sizeof x);
            return x;
        }
        std::size_t i = word[0] == '-' ? 1 : 0;
        if (i == word.size() || word.size() - i > 16) fail(line, "bad number '" + word + "'");
        std::int64_t magnitude = 0;
        for (; i < word.size(); ++i) {
            if (word[i] < '0' || word[i] > '9') fail(line, "bad number '" + word + "'");
            magnitude = magnitude * 10 + (word[i] - '0');
        }
        if (magnitude > (std::int64_t{1} << 53)) fail(line, "integer beyond 2^53: '" + word + "'");
        const double x = static_cast<double>(magnitude);
        return word[0] == '-' ? -x : x;
    }

    std::size_t count(const Line& line, std::size_t at) const {
        if (at >= line.words.size()) fail(line, "missing dimension");
        const double d = number(line, line.words[at]);
        if (!(d >= 0 && d <= 1e7) || d != static_cast<double>(static_cast<std::size_t>(d))) {
            fail(line, "bad dimension '" + line.words[at] + "'");
        }
        return static_cast<std::size_t>(d);
    }

    // The value whose type word is line.words[at].
    Value value(const Line& line, std::size_t at) {
        if (at >= line.words.size()) fail(line, "missing value");
        const std::string& type = line.words[at];
        Value v;
        if (type == "none") {
            v.none = true;
            if (line.words.size() != at + 1) fail(line, "none takes nothing");
            return v;
        }
        if (type == "char") {
            v.classId = testhostChar;
            const std::size_t start = line.text.find("char") + 5;
            const std::string text = start <= line.text.size() ? line.text.substr(start) : "";
            v.m = 1;
            v.n = text.size();
            for (const char c : text) v.real.push_back(static_cast<unsigned char>(c));
            return v;
        }
        if (type == "struct") {
            v.classId = testhostStruct;
            v.m = count(line, at + 1);
            v.n = count(line, at + 2);
            const std::size_t fieldCount = count(line, at + 3);
            if (line.words.size() != at + 4 + fieldCount) fail(line, "struct needs F field names");
            v.fieldNames.assign(line.words.begin() + at + 4, line.words.end());
            for (std::size_t i = 0; i < v.m * v.n * fieldCount; ++i) {
                if (next_ >= lines_.size() || lines_[next_].words[0] != "field") {
                    fail(line,
                         "struct needs " + std::to_string(v.m * v.n * fieldCount) + " field lines");
                }
                const Line& fieldLine = lines_[next_++];
                v.fields.push_back(value(fieldLine, 1));
            }
            return v;
        }
        if (type == "double" || type == "complex" || type == "sparse") {
            v.classId = testhostDouble;
            v.complex = type == "complex";
            v.sparse = type == "sparse";
        } else if (type == "single") {
            v.classId = testhostSingle;
        } else if (type == "int32") {
            v.classId = testhostInt32;
        } else if (type == "logical") {
            v.classId = testhostLogical;
        } else {
            fail(line, "unknown value type '" + type + "'");
        }
        v.m = count(line, at + 1);
        v.n = count(line, at + 2);
        const std::size_t elements = v.m * v.n;
        const std::size_t perElement = v.complex ? 2 : 1;
        if (line.words.size() != at + 3 + elements * perElement) {
            fail(line, std::to_string(elements * perElement) + " values expected, " +
                           std::to_string(line.words.size() - (at + 3)) + " given");
        }
        for (std::size_t i = 0; i < elements; ++i) {
            v.real.push_back(number(line, line.words[at + 3 + perElement * i]));
            if (v.complex) v.imaginary.push_back(number(line, line.words[at + 4 + 2 * i]));
        }
        return v;
    }

    std::string path_;
    std::vector<Line> lines_;
    std::size_t next_ = 0;
};

std::vector<Case> readCases(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw CaseFileError(path + ": cannot be read");
    std::vector<Line> lines;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        std::istringstream words(text);
        Line line{number, text, {}};
        for (std::string word; words >> word;) line.words.push_back(word);
        if (line.words.empty() || line.words[0][0] == '#') continue;
        lines.push_back(std::move(line));
    }
    return CaseFileParser(path, std::move(lines)).parse();
}

mxArray* build(const Value& v) {
    if (v.none) return nullptr;
    if (v.classId == testhostStruct) {
        std::vector<const char*> names;
        for (const std::string& name : v.fieldNames) names.push_back(name.c_str());
        const mwSize dims[] = {v.m, v.n};
        mxArray* array = mxCreateStructArray(2, dims, static_cast<int>(names.size()), names.data());
        const std::size_t fieldCount = names.size();
        for (std::size_t i = 0; i < v.m * v.n; ++i) {
            for (std::size_t f = 0; f < fieldCount; ++f) {
                mxSetFieldByNumber(array, i, static_cast<int>(f),
                                   build(v.fields[i * fieldCount + f]));
            }
        }
        return array;
    }
    mxArray* array = testhostCreateArray(v.classId, v.complex, v.sparse, v.m, v.n);
    for (std::size_t i = 0; i < v.real.size(); ++i) testhostReal(array)[i] = v.real[i];
    for (std::size_t i = 0; i < v.imaginary.size(); ++i)
        testhostImaginary(array)[i] = v.imaginary[i];
    return array;
}

const char* className(TesthostClass classId) {
    switch (classId) {
        case testhostDouble:
            return "double";
        case testhostSingle:
            return "single";
        case testhostInt32:
            return "int32";
        case testhostLogical:
            return "logical";
        case testhostChar:
            return "char";
        default:
            return "struct";
    }
}

// The bit pattern as 16 hex digits; formatted here rather than by printf,
// whose 64-bit conversions differ between C libraries.
std::string hexBits(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char digits[17];
    for (int i = 15; i >= 0; --i) {
        digits[i] = "0123456789abcdef"[bits & 15];
        bits >>= 4;
    }
    digits[16] = '\0';
    return digits;
}

std::string describe(const mxArray* array) {
    if (array == nullptr) return "none";
    std::string text = className(testhostClassOf(array));
    text += " " + std::to_string(mxGetM(array)) + "x" + std::to_string(mxGetN(array));
    if (mxIsStruct(array)) {
        for (int f = 0; f < mxGetNumberOfFields(array); ++f) {
            text += " ";
            text += testhostFieldName(array, f);
        }
        return text;
    }
    if (mxIsComplex(array)) text += " complex";
    if (mxIsSparse(array)) text += " sparse";
    const std::size_t count = mxGetNumberOfElements(array);
    const double* real = testhostReal(const_cast<mxArray*>(array));
    for (std::size_t i = 0; i < count; ++i) text += " " + hexBits(real[i]);
    if (mxIsComplex(array)) {
        const double* imaginary = testhostImaginary(const_cast<mxArray*>(array));
        for (std::size_t i = 0; i < count; ++i) text += " " + hexBits(imaginary[i]);
    }
    return text;
}

void print(int index, const mxArray* array) {
    std::printf("out %d %s\n", index, describe(array).c_str());
    if (array == nullptr || !mxIsStruct(array)) return;
    const int fieldCount = mxGetNumberOfFields(array);
    for (std::size_t i = 0; i < mxGetNumberOfElements(array); ++i) {
        for (int f = 0; f < fieldCount; ++f) {
            std::printf("  %s %s %s\n", std::to_string(i + 1).c_str(), testhostFieldName(array, f),
                        describe(mxGetFieldByNumber(array, i, f)).c_str());
        }
    }
}

bool preload(const char* path) {
#ifdef _WIN32
    return LoadLibraryA(path) != nullptr;
#else
    return dlopen(path, RTLD_NOW | RTLD_GLOBAL) != nullptr;
#endif
}

TesthostEntryPoint load(const char* path) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<TesthostEntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(module, "mexFunction")));
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return nullptr;
    }
    return reinterpret_cast<TesthostEntryPoint>(dlsym(module, "mexFunction"));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--preload") == 0) {
        if (!preload(argv[2])) {
            std::fprintf(stderr, "mexdriver: cannot load %s\n", argv[2]);
            return 3;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: mexdriver [--preload LIBRARY] PLUGIN CASES\n");
        return 2;
    }
#ifdef _WIN32
    // Byte-identical output on every platform: no CR before each newline.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<Case> cases;
    try {
        cases = readCases(argv[2]);
    } catch (const CaseFileError& error) {
        std::fprintf(stderr, "mexdriver: %s\n", error.what());
        return 2;
    }
    const TesthostEntryPoint entry = load(argv[1]);
    if (entry == nullptr) {
        std::fprintf(stderr, "mexdriver: cannot load mexFunction from %s\n", argv[1]);
        return 3;
    }
    for (const Case& c : cases) {
        std::printf("case %s\n", c.name.c_str());
        std::vector<const mxArray*> arguments;
        for (const Value& v : c.arguments) arguments.push_back(build(v));
        std::vector<mxArray*> outputs(static_cast<std::size_t>(c.nlhs) + 1, nullptr);
        if (testhostCall(entry, c.nlhs, outputs.data(), static_cast<int>(arguments.size()),
                         arguments.data()) != 0) {
            std::printf("error %s\n", testhostErrorMessage());
        } else {
            // Octave shows the first output even when none was asked for.
            const int shown = c.nlhs > 0 ? c.nlhs : 1;
            for (int i = 0; i < shown; ++i) print(i + 1, outputs[static_cast<std::size_t>(i)]);
        }
        std::fflush(stdout);
        testhostReleaseArrays();
    }
    return 0;
}
