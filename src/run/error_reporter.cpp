#include "run/error_reporter.h"

#include <cstdio>

namespace tallyrix {

ErrorClass classifyError(int errorNumber) {
  switch (errorNumber) {
    case 52:
    case 53:
      return ErrorClass::FileMissing;
    case 55:
      return ErrorClass::FileAlreadyOpen;
    case 64:
      return ErrorClass::BadFileName;
    case 75:
    case 76:
      return ErrorClass::PathNotFound;
    default:
      return ErrorClass::OtherError;
  }
}

int ErrorReporter::handle(int errorNumber) {
  files_.closeAll();
  std::fprintf(stderr, "tallyrix: error %d\n", errorNumber);
  return 1;
}

}  // namespace tallyrix
