// errno to DOS error codes.
#include <cerrno>

#include "platform/host/host_files.h"

namespace quim {

// Translates host errno values into DOS error codes and keeps the latest outcome in one global, so
// a bool-returning operation can end by returning Fail, FailErrno or Succeed.
uint16_t LastDosError = 0;

namespace host {

uint16_t DosErrorOf(int err, ErrWhere where) {
  switch (err) {
    case 0: return kErrNone;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kErrPathNotFound;
    case EMFILE: case ENFILE: return kErrTooManyOpen;
    case EACCES: case EPERM: case EISDIR: case ENOTEMPTY: return kErrAccessDenied;
    // One errno, two DOS answers: with kCreateNew an existing name is "file exists", while a mkdir
    // over one, passed as kMakeRemoveDir, is "access denied".
    case EEXIST:
      return where == ErrWhere::kCreateNew ? kErrFileExists : kErrAccessDenied;
    case EBADF: return kErrBadHandle;
    case ENOMEM: return kErrNoMemory;
    case EXDEV: return kErrNotSameDevice;
    case EROFS: return kErrWriteProtect;
    case EBUSY: case ETXTBSY: return kErrSharing;
    case ENOSPC: case EDQUOT: return kErrDiskFull;
    case EINVAL: return kErrInvalidParam;
    case EIO: return kErrGeneralFailure;
    default: return kErrGeneralFailure;
  }
}

bool Fail(uint16_t code) {
  LastDosError = code;
  return false;
}

bool FailErrno(int err, ErrWhere where) { return Fail(DosErrorOf(err, where)); }

bool Succeed() {
  LastDosError = 0;
  return true;
}

}  // namespace host
}  // namespace quim
