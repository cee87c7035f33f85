#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_map.h"

namespace tallyrix {

// How a DOS name becomes the host path of a file. A control byte cannot be
// typed into a DOS name (NUL would even cut it short on its way to the
// kernel), so a name holding one is refused before anything is looked at.
void checkName(std::string_view name);

// The names in `dir` ("." when empty) but "." and ".."; none when it cannot
// be read.
std::vector<std::string> entriesOf(const std::string& dir);

// `path` with each component that is missing as written replaced by the one
// entry of its directory that matches it as a DOS name would, whatever the
// case (see matchDosName; several such entries fail with 75). From the
// first component that matches nothing the rest stays as written.
std::string findOnDisk(const std::string& path);

// The host path a checked DOS name means: through the drive mounts, then
// found on the disk.
std::string lookUp(const DriveMap& drives, std::string_view name);

// Whether the directory that would hold `path` exists: a missing file there
// is "file not found", else "path not found".
bool parentIsDirectory(const std::string& path);

// `path` with every link resolved, or empty when it does not exist.
std::string canonicalPath(const std::string& path);

}  // namespace tallyrix
