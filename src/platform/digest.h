#pragma once

#include <cstdint>
#include <string_view>

namespace tallyrix {

// The 64-bit FNV-1a digest of `bytes`: what a history keeps of a log's
// first bytes and of the bytes before where it stopped, to see whether the
// log still holds them. It tells a changed log from an unchanged one; it is
// no defence against someone who may write the log, who could as well
// write lines.
constexpr std::uint64_t digest(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

}  // namespace tallyrix
