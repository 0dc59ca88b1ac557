// One private folder per fuzzing process for the parsers that read a file by its path.
// It is removed at exit; scripts/fuzz.sh points TMPDIR at a folder it removes itself,
// so a crash leaves nothing behind either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzTempDir {
public:
    FuzzTempDir()
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumor-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("mkdtemp");
            abort();
        }
        dir_ = pattern;
    }
    ~FuzzTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    FuzzTempDir(const FuzzTempDir&) = delete;
    FuzzTempDir& operator=(const FuzzTempDir&) = delete;

    std::string Path(const char* name) const { return dir_ + "/" + name; }

    bool Write(const char* name, const uint8_t* data, size_t size) const
    {
        FILE* file = fopen(Path(name).c_str(), "wb");
        if (!file)
            return false;
        const bool ok = fwrite(data, 1, size, file) == size;
        return fclose(file) == 0 && ok;
    }

private:
    std::string dir_;
};
