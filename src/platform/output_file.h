#pragma once

#include <string>
#include <string_view>

namespace tallyrix {

// Puts `bytes` at `path`. A regular file (or none) is replaced as one step
// (see replacement.h): a reader never sees half a file, and a power cut
// leaves the old file or the new one. A character device or a FIFO is
// written as it stands (a FIFO only while it has a reader). A link is
// followed, as the report's links are, unless it lies in a directory that
// others may write to and belongs to neither the effective user nor the
// directory's owner; then it is refused. A file that the effective user may
// not write, or that has no write bit at all, is refused too. Returns 0 or
// the errno of the first failure (and then leaves a replaced file as it
// was).
int replaceFileWhole(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to the descriptor; returns 0 or the errno.
int writeAll(int fd, std::string_view bytes);

}  // namespace tallyrix
