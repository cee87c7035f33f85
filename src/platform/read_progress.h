#pragma once

#include <cstdint>
#include <string>

namespace tallyrix {

// How far the file layer has read the file it is reading, for a terminal
// to show. Updated once per block, so keeping it costs the scan nothing.
struct ReadProgress {
  bool reading = false;
  std::string name;  // the DOS name, as the control file gave it
  std::uint64_t bytesRead = 0;
  std::uint64_t totalBytes = 0;
};

}  // namespace tallyrix
