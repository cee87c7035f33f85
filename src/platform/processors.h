#pragma once

namespace tallyrix {

// The processors this process may run on.
class Processors {
 public:
  virtual ~Processors() = default;
  // How many there are, or 0 when that cannot be told.
  virtual unsigned usable() const = 0;
};

// The processors of the process's affinity mask, or those of the machine
// when the mask cannot be read.
class SystemProcessors : public Processors {
 public:
  unsigned usable() const override;
};

// A number given, for tests.
class FixedProcessors : public Processors {
 public:
  explicit FixedProcessors(unsigned count) : count_(count) {}
  unsigned usable() const override { return count_; }

 private:
  unsigned count_;
};

}  // namespace tallyrix
