// Internal to lumor_win: loaded modules by their dlopen handle, and the resource
// tables they registered.
#pragma once

#include <lumor/WinHooks.h>

#include <link.h>

#include <string>

namespace lw {

class ModuleRegistry {
public:
    // The link map of a module handle (nullptr: the main program), or nullptr when the
    // handle is not a module loaded now. With glibc a dlopen handle is its link map.
    static link_map* LinkMapOf(HMODULE module);
    // The module's path as loaded, made absolute but with its links kept; empty if
    // unknown.
    static std::string PathOf(HMODULE module);

    static void Register(const ResourceEntry* table, size_t count);
    // The registered entry of a module, or nullptr (the GetLastError code in *error).
    static const ResourceEntry* FindResource(HMODULE module, uint16_t type, uint16_t id,
                                             DWORD* error);
    // True when `entry` is an entry of a table registered for `module`.
    static bool Owns(HMODULE module, const ResourceEntry* entry);
};

}  // namespace lw
