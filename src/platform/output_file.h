#pragma once

#include <string>
#include <string_view>

namespace tallyrix {

// `path` made absolute against the current directory, so that it still
// names the same file after the run has changed directories.
std::string absolutePath(std::string_view path);

// Replaces the file at `path` with `bytes` as one step: they are written to
// a new file of this program's own beside it, which is then renamed over
// it. A link or other file already at `path` is replaced, never written
// through, and a reader never sees half a file. Returns 0 or the errno of
// the first failure (and then leaves `path` as it was).
int replaceFileWhole(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to the descriptor; returns 0 or the errno.
int writeAll(int fd, std::string_view bytes);

}  // namespace tallyrix
