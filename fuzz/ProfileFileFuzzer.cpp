// The settings-file store, driven through the calls the plug-in makes. The input is a
// whole settings file: every section and key in it is listed and read back, one key is
// written, and what was written must read back unchanged.
#include "FuzzTempDir.h"

#include <lumor/Win.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A double-NUL-terminated list as the profile calls return it.
std::vector<std::string> SplitList(const char* list, DWORD length)
{
    // Every call reads the file anew, so a few names of each kind are enough.
    constexpr size_t kMaxNames = 8;
    std::vector<std::string> names;
    for (DWORD i = 0; i < length && names.size() < kMaxNames;) {
        const size_t n = strnlen(list + i, length - i);
        if (n == 0)
            break;
        names.emplace_back(list + i, n);
        i += static_cast<DWORD>(n) + 1;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzTempDir dir;
    const std::string path = dir.Path("kestrel7.ini");
    if (!dir.Write("kestrel7.ini", data, size))
        return 0;

    static char buffer[1 << 16];
    const DWORD sections =
        GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
    for (const std::string& section : SplitList(buffer, sections)) {
        static char keyBuffer[1 << 16];
        const DWORD keys = GetPrivateProfileStringA(section.c_str(), nullptr, "", keyBuffer,
                                                    sizeof keyBuffer, path.c_str());
        for (const std::string& key : SplitList(keyBuffer, keys)) {
            char value[8];  // small on purpose: the truncating copy is under test too
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value,
                                     path.c_str());
            GetPrivateProfileIntA(section.c_str(), key.c_str(), 0, path.c_str());
        }
    }

    if (WritePrivateProfileStringA("Lumor", "CamSpeed", "42", path.c_str())) {
        const UINT back = GetPrivateProfileIntA("Lumor", "CamSpeed", -1, path.c_str());
        if (back != 42) {
            fprintf(stderr, "CamSpeed written as 42 reads back as %u\n", back);
            abort();
        }
    }
    WritePrivateProfileStringA("Lumor", "ScreenX", nullptr, path.c_str());
    WritePrivateProfileStringA("Lumor", nullptr, nullptr, path.c_str());
    return 0;
}
