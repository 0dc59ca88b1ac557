/*
 * Checks, before output is written, that its destination can take it, and makes the destination
 * folder when only its last component is missing. Prepare keeps the name of a folder it made in
 * made_ and registers it with an ExitCleanup, so the destructor or a second signal removes it if
 * it is still empty. The checks return false with one line in error.
 */
#include "host/app/OutputFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {

OutputFolder::~OutputFolder()
{
    // Unregistered first, so that once the folder is gone no signal acts on its name.
    cleanup_.reset();
    if (!made_.empty())
        rmdir(made_.c_str());  // only when empty
}

bool OutputFolder::Prepare(const std::string& path, std::string& error)
{
    std::error_code ec;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            error = "cannot write into " + path + ": it is a file";
            return false;
        }
        return CheckWritableFolder(path, error);
    }
    // "out/" names the folder "out".
    fs::path folder = fs::path(path);
    if (!folder.has_filename())
        folder = folder.parent_path();
    // For "a/b/out" the folder "a/b" must exist; a bare "out" has an empty parent, which is
    // checked as ".".
    if (!CheckWritableFolder(folder.parent_path().string(), error))
        return false;
    if (mkdir(folder.c_str(), 0777) != 0) {
        error = "cannot make the folder " + path + ": " + ErrorText(errno);
        return false;
    }
    // Set only after mkdir succeeded, so the destructor leaves alone a folder that was there
    // before.
    made_ = folder.string();
    cleanup_.emplace(made_, ExitCleanup::Kind::EmptyFolder);
    return true;
}

bool CheckWritableFolder(const std::string& folder, std::string& error)
{
    const std::string dir = folder.empty() ? std::string(".") : folder;
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "cannot write to " + dir + ": no such folder";
        return false;
    }
    if (access(dir.c_str(), W_OK) != 0) {
        error = "cannot write to " + dir + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

std::string ErrorText(int code)
{
    std::string text = std::strerror(code);
    // Keep "I/O error" and the like as they are.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool CheckReplaceable(const std::string& path, bool noClobber, std::string& error)
{
    struct stat info {};
    // lstat looks at the link itself, so with noClobber even a dangling link counts as existing.
    if (lstat(path.c_str(), &info) != 0)
        return true;
    if (noClobber) {
        error = "cannot write " + path + ": it exists (--no-clobber)";
        return false;
    }
    // The new file is renamed over the old one, which the folder allows whatever the file's
    // mode: a read-only file says it is not to be replaced, even to root.
    struct stat target {};
    // stat follows links, so a link to a read-only file is refused too, while a device such as
    // /dev/null skips this test.
    if (stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
        ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
         access(path.c_str(), W_OK) != 0)) {
        error = "cannot write " + path + ": it is read-only";
        return false;
    }
    return true;
}

}  // namespace lumor
