/*
 * Keeps one error code per thread, so a failure on one thread leaves another's code alone, and
 * maps errno values to Win32 codes, unlisted ones becoming a write fault.
 */
#include "LastError.h"

#include <cerrno>

namespace {
thread_local DWORD lastError = 0;
}

namespace lw {

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case ENOMEM: return kErrorNotEnoughMemory;
    default: return kErrorWriteFault;
    }
}

}  // namespace lw

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}
