#include "base/log_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace tallyrix {
namespace {

// A text is searched for 16 places at a time, the last step overlapping
// the one before; each case is built so that the text stands where one of
// those steps begins or ends, or its first and last bytes stand without
// the text between them.
TEST(LogLineTest, ContainsFindsTheTextWhereverItStands) {
  const std::string pad(40, '-');
  const struct {
    std::string line;
    std::string text;
    bool found;
  } cases[] = {
      {"", "x", false},
      {"abc", "", true},
      {"posted", "posted", true},
      {"poste", "posted", false},
      {"Message #1 posted in area #2", "posted", true},
      {"Message #1 deleted in area #2", "posted", false},
      {"pd pxd posed ppppppd", "posted", false},
      {pad + "posted", "posted", true},
      {"posted" + pad, "posted", true},
      {pad.substr(0, 15) + "posted" + pad, "posted", true},
      {pad.substr(0, 16) + "posted" + pad, "posted", true},
      {pad.substr(0, 17) + "posted" + pad, "posted", true},
      {pad.substr(0, 15) + "p" + pad.substr(0, 4) + "d" + pad, "posted", false},
      {pad + "poste", "posted", false},
      {pad + "x", "x", true},
      {"x" + pad, "x", true},
      {pad, "x", false},
      {pad + "2:280/428", "2:280/428", true},
      {pad + "2:280/429", "2:280/428", false},
      {std::string(20, 'p') + "osted", "posted", true},
      {std::string(20, 'p') + "ostex", "posted", false},
      {"/ARQ/ARQ" + pad + "/ARQ", "/ARQ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains(c.line, c.text), c.found) << c.line << " / " << c.text;
    EXPECT_EQ(contains(c.line, c.text), c.line.find(c.text) != std::string::npos) << c.line;
  }
}

// The search never reads outside the line: each line is a heap block of
// its own size, which the address sanitizer guards, and the text is found
// only when the line holds all of it.
TEST(LogLineTest, ContainsReadsOnlyTheLinesBytes) {
  for (std::size_t size = 0; size <= 48; ++size) {
    for (const std::size_t kept : {size + 5, size + 6}) {
      const std::string text = std::string(size, '-') + "posted";
      const auto line = std::make_unique<char[]>(kept);
      std::memcpy(line.get(), text.data(), kept);
      EXPECT_EQ(contains(std::string_view(line.get(), kept), "posted"), kept == size + 6) << size;
    }
  }
}

}  // namespace
}  // namespace tallyrix
