// Registering a 32-bit MinGW plug-in's unwind tables with its own unwinder.
#include "own_unwinder.h"

#if defined(__MINGW32__) && defined(__i386__) && !defined(__USING_SJLJ_EXCEPTIONS__)

#include <windows.h>

#include <cstdint>

// The static libgcc's registration call; its object is opaque storage that
// the unwinder keeps for as long as the module is loaded.
extern "C" void __register_frame_info(const void* begin, void* object);

namespace scanalign {

namespace {

// Larger and more aligned than libgcc's struct object (six words in GCC 12).
alignas(16) void* unwinderObject[16];

// The start of the section of `module` that holds `address`, or null.
const void* sectionStart(HMODULE module, const void* address) {
    const auto base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const auto start = reinterpret_cast<std::uintptr_t>(base) + section->VirtualAddress;
        if (target >= start && target < start + section->Misc.VirtualSize) {
            return reinterpret_cast<const void*>(start);
        }
    }
    return nullptr;
}

void registerWithOwnUnwinder() {
    HMODULE shared = GetModuleHandleA("libgcc_s_dw2-1.dll");
    if (shared == nullptr) return;  // the start-up code used our own unwinder
    // The shared unwinder knows where this module's tables are: ask it for
    // the entry of one of our functions; the tables are the section that
    // holds it, which the start-up code registered from its first byte.
    using FindEntry = const void* (*)(void*, void*);
    const auto find = reinterpret_cast<FindEntry>(
        reinterpret_cast<void*>(GetProcAddress(shared, "_Unwind_Find_FDE")));
    HMODULE self = nullptr;
    const auto here = reinterpret_cast<LPCSTR>(&registerWithOwnUnwinder);
    if (find == nullptr || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                               here, &self)) {
        return;
    }
    void* bases[3] = {};
    const void* entry = find(reinterpret_cast<void*>(&registerWithOwnUnwinder), bases);
    if (entry == nullptr) return;
    const void* tables = sectionStart(self, entry);
    if (tables != nullptr) __register_frame_info(tables, unwinderObject);
}

}  // namespace

void keepOwnUnwinder() {
    static const bool done = (registerWithOwnUnwinder(), true);
    (void)done;
}

}  // namespace scanalign

#else

namespace scanalign {

void keepOwnUnwinder() {}

}  // namespace scanalign

#endif
