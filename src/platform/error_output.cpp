/*
 * Sends error text to standard error at once, or keeps it between hold() and takeHeld(), first in
 * a fixed buffer that a signal handler can read and then in a string. ErrorStream turns stream
 * output into writes on either kind, and the terminal functions compare two descriptors by device.
 */
#include "platform/error_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallyrix {

static_assert(std::atomic<std::size_t>::is_always_lock_free,
              "what is held is read from a signal handler");

void StandardErrorOutput::write(std::string_view text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      // A result of 0 ends the loop too, as repeating it might never make progress.
      return;
    }
  }
}

HeldErrorOutput::HeldErrorOutput(ErrorOutput& target)
    : target_(target), room_(std::make_unique<char[]>(kSignalRoom)) {}

void HeldErrorOutput::write(std::string_view text) {
  std::unique_lock lock(mutex_);
  if (!holding_.load()) {
    // Released first, so a slow target does not block other threads that call hold() or write().
    lock.unlock();
    target_.write(text);
    return;
  }
  // Copied first and published after, so that a signal handler that
  // looks in between sees only whole bytes.
  const std::size_t used = roomUsed_.load();
  // With 3 bytes of room left, "bcdefg\n" puts "bcd" in the buffer and "efg\n" in overflow_. Later
  // text must follow it there to keep the order.
  const std::size_t fits = overflow_.empty() ? std::min(text.size(), kSignalRoom - used) : 0;
  std::memcpy(room_.get() + used, text.data(), fits);
  roomUsed_.store(used + fits);
  overflow_.append(text.substr(fits));
}

void HeldErrorOutput::hold() {
  std::lock_guard lock(mutex_);
  holding_.store(true);
}

std::string HeldErrorOutput::takeHeld() {
  std::lock_guard lock(mutex_);
  std::string held(room_.get(), roomUsed_.load());
  held += overflow_;
  overflow_.clear();
  roomUsed_.store(0);
  holding_.store(false);
  return held;
}

const char* HeldErrorOutput::heldForSignal(std::size_t& size) const {
  size = roomUsed_.load();
  return size > 0 ? room_.get() : nullptr;
}

ErrorStream::ErrorStream(ErrorOutput& output) : std::ostream(nullptr), buffer_(output) {
  // The base is constructed before buffer_ exists, so it starts with a null buffer; setting the
  // real one also clears the error state that null caused.
  rdbuf(&buffer_);
}

ErrorStream::Buffer::int_type ErrorStream::Buffer::overflow(int_type c) {
  // There is no character to write, and returning eof would report a failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  output_.write(std::string_view(&ch, 1));
  return c;
}

std::streamsize ErrorStream::Buffer::xsputn(const char* s, std::streamsize n) {
  if (n > 0) output_.write(std::string_view(s, static_cast<std::size_t>(n)));
  return n;
}

TerminalIdentity terminalIdentity(int fd) {
  TerminalIdentity id;
  struct stat st;
  if (::isatty(fd) != 1 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return id;
  id.isTerminal = true;
  id.device = st.st_rdev;
  return id;
}

bool sameTerminal(const TerminalIdentity& a, const TerminalIdentity& b) {
  // Checking both flags keeps two descriptors that are not terminals, each with device 0, from
  // matching.
  return a.isTerminal && b.isTerminal && a.device == b.device;
}

}  // namespace tallyrix
