#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace tallyrix {

// Where the lines the program writes to standard error go now.
class ErrorOutput {
 public:
  virtual ~ErrorOutput() = default;
  // Takes `text`, whole lines or a piece of one. Never fails: standard
  // error that cannot be written has nobody left to tell.
  virtual void write(std::string_view text) = 0;
};

// The process's standard error, written at once.
class StandardErrorOutput : public ErrorOutput {
 public:
  void write(std::string_view text) override;
};

// Standard error while a drawn screen shares its terminal: between hold()
// and takeHeld() what is written is kept, so that the screen's drawing
// cannot write over it and it cannot stand inside the screen; at other
// times it goes to `target` at once. Safe to write from several threads.
class HeldErrorOutput : public ErrorOutput {
 public:
  explicit HeldErrorOutput(ErrorOutput& target);

  void write(std::string_view text) override;
  void hold();
  bool holding() const { return holding_.load(); }
  // Everything held, in the order it was written; the holding ends.
  std::string takeHeld();

  // For a signal handler that ends the process: the first bytes held (all
  // of them unless more than kSignalRoom were), without locking or
  // allocating. Null when nothing is held.
  const char* heldForSignal(std::size_t& size) const;

  static constexpr std::size_t kSignalRoom = 64 * 1024;

 private:
  ErrorOutput& target_;
  std::mutex mutex_;
  std::atomic<bool> holding_{false};
  // The first kSignalRoom bytes held, readable from a signal handler up to
  // `roomUsed_`; what does not fit follows in `overflow_`.
  std::unique_ptr<char[]> room_;
  std::atomic<std::size_t> roomUsed_{0};
  std::string overflow_;
};

// An output stream over an ErrorOutput, for the parts of the program that
// write their messages to a std::ostream: each piece goes straight on.
class ErrorStream : public std::ostream {
 public:
  explicit ErrorStream(ErrorOutput& output);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(ErrorOutput& output) : output_(output) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    ErrorOutput& output_;
  };
  Buffer buffer_;
};

// What tells two descriptors apart as terminals.
struct TerminalIdentity {
  bool isTerminal = false;
  dev_t device = 0;  // the terminal's st_rdev
};

TerminalIdentity terminalIdentity(int fd);

// True when both are terminals and the same one: the same character
// device, whatever names or descriptors reached it.
bool sameTerminal(const TerminalIdentity& a, const TerminalIdentity& b);

}  // namespace tallyrix
