/*
 * Gives a test both ends of a terminal: a program writes to the slave and output() reads the same
 * bytes back from the master. StandardStreamsTo sends the process's own standard streams to a
 * descriptor such as that slave, and its destructor puts the saved ones back.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tallyrix::testing {

PseudoTerminal::PseudoTerminal(int rows, int columns) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  // Any failure leaves slave_ at -1, so ok() is false; the destructor still closes a master that
  // was opened.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  if (slave_ < 0) return;
  termios raw{};
  ::tcgetattr(slave_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_, TCSANOW, &raw);
  resize(rows, columns);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PseudoTerminal::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(slave_, TIOCSWINSZ, &size);
}

std::string PseudoTerminal::output() {
  static constexpr std::string_view kMarker = "<<end of output>>";
  // Written through the slave like the program's own bytes, so the marker arrives after them.
  [[maybe_unused]] ssize_t n = ::write(slave_, kMarker.data(), kMarker.size());
  std::string bytes;
  char buffer[4096];
  while (bytes.find(kMarker) == std::string::npos) {
    pollfd p{master_, POLLIN, 0};
    // Ten seconds without a byte end the wait, and what came so far is returned whole, as find
    // then gives npos.
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes.substr(0, bytes.find(kMarker));
}

StandardStreamsTo::StandardStreamsTo(int fd, bool alsoStandardError) {
  // Text still buffered belongs to the old destination, so it goes out before the descriptors
  // change.
  std::fflush(stdout);
  std::fflush(stderr);
  savedOut_ = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  if (alsoStandardError) {
    savedErr_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
  }
}

StandardStreamsTo::~StandardStreamsTo() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (const auto& [saved, fd] :
       {std::pair{savedOut_, STDOUT_FILENO}, {savedErr_, STDERR_FILENO}}) {
    // -1 means this stream was not redirected.
    if (saved < 0) continue;
    ::dup2(saved, fd);
    ::close(saved);
  }
}

Screen readingScreen() {
  Screen screen;
  const std::string_view text = "Reading TALLYRIX.CTL";
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen.at(7, 1 + static_cast<int>(i)) = Cell{static_cast<unsigned char>(text[i]), 15, 0};
  }
  screen.cursorRow = 19;
  screen.cursorColumn = 1;
  return screen;
}

}  // namespace tallyrix::testing
