#pragma once

// The fixture of the tests of PosixFiles, which are split as the layer is:
// lookup, trust, reading, the lock and the rest.


#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix_files.h"
#include "platform/run_error.h"

namespace tallyrix::posix_test {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

inline int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunError& failure) {
    return failure.number;
  }
  return 0;
}

// Each test runs in a fresh temporary directory, made current because the
// layer opens names relative to the current directory; the directory the
// test binary started in is current again afterwards.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "tallyrix-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = pattern;
    fs::current_path(root_);
  }

  void TearDown() override {
    files_.closeAll();
    fs::current_path(startDir_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void make(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".")
                                                                : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Lines readAll(std::string_view name) {
    FileId f = files_.openRead(name);
    Lines lines;
    std::string_view line;
    while (files_.nextLine(f, line)) lines.emplace_back(line);
    files_.close(f);
    return lines;
  }

  // The root as a DOS name with a drive letter, "C:\tmp\tallyrix-files-...".
  std::string dosRoot() const {
    std::string name = "C:" + root_.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  }

  fs::path startDir_;
  fs::path root_;
  PosixFiles files_;
};

}  // namespace tallyrix::posix_test
