#include "platform/posix_files.h"

#include "platform/run_error.h"

namespace tallyrix {

struct PosixFiles::Impl {};

PosixFiles::PosixFiles() : impl_(std::make_unique<Impl>()) {}
PosixFiles::~PosixFiles() = default;
FileId PosixFiles::openRead(std::string_view) { throw RunError(errnum::DeviceIo); }
FileId PosixFiles::openReplace(std::string_view) { throw RunError(errnum::DeviceIo); }
FileId PosixFiles::openAppend(std::string_view) { throw RunError(errnum::DeviceIo); }
bool PosixFiles::nextLine(FileId, std::string_view&) { throw RunError(errnum::DeviceIo); }
void PosixFiles::write(FileId, std::string_view) { throw RunError(errnum::DeviceIo); }
bool PosixFiles::lacksFinalLineEnd(FileId) { return false; }
void PosixFiles::close(FileId) {}
void PosixFiles::closeAll() {}
void PosixFiles::changeDir(std::string_view) { throw RunError(errnum::DeviceIo); }

}  // namespace tallyrix
