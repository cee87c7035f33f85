#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyrix {

// Appends that never leave half of what they wrote: a stamp line, an entry
// of TALLYRIX.LOG or an error report goes out whole or not at all.

// Refuses an append of `size` bytes to the regular file open on `fd` that
// cannot fit under the file-size limit, with 61, and makes its room first
// where the file system can, so that the append does not fail part way.
void makeRoomToAppend(int fd, std::size_t size);

// Writes all of `bytes` to the end of the file open on `fd` (with
// O_APPEND). A disk that fills up part way takes the bytes that fit in the
// last block and refuses the rest: what part was written to a regular file
// is taken back (see takeBackPartialAppend). Raises the failure as
// RunError, with nothing said of the file.
void appendAll(int fd, std::string_view bytes, bool regular);

// Takes back the last `written` bytes that an append on `fd` put at the end
// of its file, but only when the file still ends with them: bytes that
// another writer appended since would go with them. True when taken back.
bool takeBackPartialAppend(int fd, std::size_t written);

// Puts what was appended on `fd` on the disk, and with `createdIn` the
// directory that gained the file as well, before the run says it is done.
// Returns 0 or the errno.
int syncAppended(int fd, const std::string* createdIn);

}  // namespace tallyrix
