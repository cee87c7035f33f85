#pragma once

#include <string>
#include <string_view>

namespace tallyrix {

// The process's current directory, or empty when it cannot be had (removed,
// or out of reach).
std::string currentDirectory();

// `path` as it reads from `dir`: an absolute path, or any path when `dir` is
// empty, stands as it is. Spelled as written, not normalised, with the
// root's slash not doubled.
std::string hostPathIn(std::string_view dir, std::string_view path);

// `path` made absolute against the current directory, so that it still
// names the same file after the run has changed directories. An empty path
// names nothing and stays empty; so does a relative one when the current
// directory cannot be had.
std::string absolutePath(std::string_view path);

// As absolutePath, with a relative path's "." and ".." worked out, as
// messages show it. An absolute path is shown as it was written.
std::string shownPath(std::string_view path);

// The absolute path a file is written at, spelled one way however the
// control file's names reached it, so that two opens of one target that
// does not exist yet are seen to be one.
std::string normalPath(std::string_view path);

// The directory that holds `path`: "." for a bare name, "/" at the root.
std::string parentOf(const std::string& path);

}  // namespace tallyrix
