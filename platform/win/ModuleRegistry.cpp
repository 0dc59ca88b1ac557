/*
 * Keeps a process-wide list of resource tables, one per loaded module, and answers the Win32
 * module and resource calls from it. A module handle is compared with the loader's list of link
 * maps, and the link map found is the key under which a table was registered. A resource is used
 * in steps: FindResourceA hands out the address of a table entry as the HRSRC, and LoadResource
 * and SizeofResource check that address against the module's table before they read the entry. The
 * tables are shared by all threads under one mutex.
 */
#include "ModuleRegistry.h"

#include "LastError.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace lw {

namespace {

// The entries are borrowed, not copied: they stay in the memory of the module that registered them
// and go away when it is unloaded. StillLoaded therefore has to pass before FindResource reads
// them.
struct Table {
    link_map* module;
    const ResourceEntry* entries;
    size_t count;
};

std::mutex tablesMutex;

std::vector<Table>& Tables()
{
    static auto* tables = new std::vector<Table>();
    return *tables;
}

// Opening a null name yields the main program, whose link map heads the loader's list, so
// LinkMapOf can start its walk here. A failed lookup leaves the cached pointer null and the next
// call tries again.
link_map* MainMap()
{
    static link_map* main = nullptr;
    if (main != nullptr)
        return main;
    void* self = dlopen(nullptr, RTLD_NOW);
    link_map* map = nullptr;
    if (self != nullptr) {
        dlinfo(self, RTLD_DI_LINKMAP, &map);
        dlclose(self);
    }
    main = map;
    return map;
}

// A table is stale once its module is unloaded; its address then lies in no module,
// or in another one.
bool StillLoaded(const Table& table)
{
    Dl_info info;
    void* extra = nullptr;
    if (dladdr1(table.entries, &info, &extra, RTLD_DL_LINKMAP) == 0)
        return false;
    return static_cast<link_map*>(extra) == table.module;
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

link_map* ModuleRegistry::LinkMapOf(HMODULE module)
{
    link_map* main = MainMap();
    if (module == nullptr)
        return main;
    // Walk the loaded list rather than trusting the pointer: a stale or foreign handle
    // is refused, never dereferenced.
    for (link_map* map = main; map != nullptr; map = map->l_next)
        if (reinterpret_cast<HMODULE>(map) == module)
            return map;
    return nullptr;
}

std::string ModuleRegistry::PathOf(HMODULE module)
{
    link_map* map = LinkMapOf(module);
    if (map == nullptr)
        return std::string();
    // The loader leaves the main program's name empty, so its path has to come from the running
    // process instead.
    if (map == MainMap() || map->l_name == nullptr || map->l_name[0] == '\0')
        return ExecutablePath();
    const std::filesystem::path name = map->l_name;
    if (name.is_absolute())
        return name.lexically_normal().string();
    // A relative name was relative to the folder current at dlopen time, which the
    // loader kept as the module's origin (with no links resolved).
    char origin[PATH_MAX] = {};
    // The origin already holds the folder part, so just the file name is joined to it:
    // "plugins/a.so" with the origin "/opt/app/plugins" gives "/opt/app/plugins/a.so".
    if (dlinfo(map, RTLD_DI_ORIGIN, origin) == 0 && origin[0] == '/')
        return (std::filesystem::path(origin) / name.filename()).lexically_normal().string();
    // Last resort: resolved against the folder current now, or returned as the loader had it when
    // even that fails.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    return error ? name.string() : absolute.lexically_normal().string();
}

// The owner is worked out from the address of the table itself, so the caller passes no handle.
// The table must therefore lie inside the module's own image, as a static array does; one that
// lies in no module is ignored without an error.
void ModuleRegistry::Register(const ResourceEntry* table, size_t count)
{
    Dl_info info;
    void* extra = nullptr;
    if (table == nullptr || dladdr1(table, &info, &extra, RTLD_DL_LINKMAP) == 0 || extra == nullptr)
        return;
    link_map* module = static_cast<link_map*>(extra);
    std::lock_guard<std::mutex> lock(tablesMutex);
    auto& tables = Tables();
    // A module has at most one table here, so a second registration replaces the first rather than
    // adding to it.
    for (Table& existing : tables) {
        if (existing.module == module) {
            existing = Table{module, table, count};  // the module was loaded anew
            return;
        }
    }
    tables.push_back(Table{module, table, count});
}

// The error code tells how far the search got. With entries (type 10, id 1) and (type 10, id 2),
// asking for type 10, id 3 reports the name as not found, and type 11, id 1 reports the type as
// not found. A module with no table, or an unknown handle, reports missing resource data.
const ResourceEntry* ModuleRegistry::FindResource(HMODULE module, uint16_t type, uint16_t id,
                                                  DWORD* error)
{
    link_map* map = LinkMapOf(module);
    std::lock_guard<std::mutex> lock(tablesMutex);
    auto& tables = Tables();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if (map == nullptr || it->module != map)
            continue;
        if (!StillLoaded(*it)) {
            // Erasing invalidates the iterator, so the loop must end here. No other table can
            // match the module, and the call goes on to report missing data.
            tables.erase(it);
            break;
        }
        bool typeSeen = false;
        for (size_t i = 0; i < it->count; ++i) {
            if (it->entries[i].type != type)
                continue;
            typeSeen = true;
            if (it->entries[i].id == id)
                return &it->entries[i];
        }
        *error = typeSeen ? kErrorResourceNameNotFound : kErrorResourceTypeNotFound;
        return nullptr;
    }
    *error = kErrorResourceDataNotFound;
    return nullptr;
}

// Compares addresses and does not read the entry, so an HRSRC that came from elsewhere can be
// tested without touching what it points to. The end of the table is excluded.
bool ModuleRegistry::Owns(HMODULE module, const ResourceEntry* entry)
{
    link_map* map = LinkMapOf(module);
    std::lock_guard<std::mutex> lock(tablesMutex);
    for (const Table& table : Tables())
        if (map != nullptr && table.module == map && entry >= table.entries &&
            entry < table.entries + table.count)
            return true;
    return false;
}

void RegisterModuleResources(const ResourceEntry* table, size_t count)
{
    ModuleRegistry::Register(table, count);
}

}  // namespace lw

namespace {

// "#123" names an id too, as in Win32.
bool IdOf(LPCSTR name, uint16_t* id)
{
    // Must come before the IS_INTRESOURCE test, which a null pointer would pass as id 0.
    if (name == nullptr)
        return false;
    if (IS_INTRESOURCE(name)) {
        *id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    if (name[0] != '#' || name[1] == '\0')
        return false;
    unsigned value = 0;
    for (const char* p = name + 1; *p != '\0'; ++p) {
        // Testing the value before it is multiplied keeps it from wrapping: the largest it can
        // reach is 65535 * 10 + 9 = 655359. A name such as "#65536" gets through the loop and is
        // refused by the check after it.
        if (*p < '0' || *p > '9' || value > 0xFFFF)
            return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (value > 0xFFFF)
        return false;
    *id = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    const std::string path = lw::ModuleRegistry::PathOf(module);
    if (path.empty()) {
        SetLastError(lw::kErrorModNotFound);
        return 0;
    }
    if (fileName == nullptr || size == 0) {
        SetLastError(lw::kErrorInsufficientBuffer);
        return 0;
    }
    // The NUL needs room too. A path of 10 characters with a size of 10 is cut to 9 and returns
    // 10, while a size of 11 holds it whole and also returns 10. A result equal to the size
    // therefore means the path was cut.
    if (path.size() >= size) {
        // Truncated, NUL-terminated, and the full buffer size returned.
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(lw::kErrorInsufficientBuffer);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    uint16_t id = 0;
    uint16_t typeId = 0;
    // Resources are found by number alone, so a textual name that is not of the "#123" form is
    // reported as not found.
    if (!IdOf(name, &id)) {
        SetLastError(lw::kErrorResourceNameNotFound);
        return nullptr;
    }
    if (!IdOf(type, &typeId)) {
        SetLastError(lw::kErrorResourceTypeNotFound);
        return nullptr;
    }
    DWORD error = 0;
    const lw::ResourceEntry* entry = lw::ModuleRegistry::FindResource(module, typeId, id, &error);
    if (entry == nullptr) {
        SetLastError(error);
        return nullptr;
    }
    // The handle is the entry's own address, which LoadResource and SizeofResource cast back once
    // Owns has accepted it.
    return reinterpret_cast<HRSRC>(const_cast<lw::ResourceEntry*>(entry));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    const auto* entry = reinterpret_cast<const lw::ResourceEntry*>(resource);
    if (resource == nullptr || !lw::ModuleRegistry::Owns(module, entry)) {
        SetLastError(lw::kErrorResourceDataNotFound);
        return nullptr;
    }
    // Hands out the pointer stored in the entry with no copy made, and LockResource passes it on
    // unchanged.
    return entry->data;
}

const void* LockResource(HGLOBAL data)
{
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    const auto* entry = reinterpret_cast<const lw::ResourceEntry*>(resource);
    if (resource == nullptr || !lw::ModuleRegistry::Owns(module, entry)) {
        SetLastError(lw::kErrorResourceDataNotFound);
        return 0;
    }
    return entry->size;
}
