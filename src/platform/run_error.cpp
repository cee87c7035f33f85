/*
 * Folds the many errno values a failed system call can leave into the few error numbers a run
 * reports, with one stateless switch.
 */
#include "platform/run_error.h"

#include <cerrno>

namespace tallyrix {

int errorNumberFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return errnum::FileNotFound;
    case ENOTDIR:
    case ELOOP:
      return errnum::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return errnum::PathFileAccess;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return errnum::BadFileName;
    case EBADF:
      return errnum::BadFileNumber;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return errnum::DiskFull;
    case EROFS:
    case ETXTBSY:
      return errnum::PermissionDenied;
    case EMFILE:
    case ENFILE:
      return errnum::TooManyFiles;
    // Any value not listed, 0 included, ends up as a device error.
    default:
      return errnum::DeviceIo;
  }
}

}  // namespace tallyrix
