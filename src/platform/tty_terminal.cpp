#include "platform/tty_terminal.h"

namespace tallyrix {

struct TtyTerminal::Impl {};

TtyTerminal::TtyTerminal() : impl_(std::make_unique<Impl>()) {}
TtyTerminal::~TtyTerminal() = default;
void TtyTerminal::update(const Screen&) {}
void TtyTerminal::beep() {}
void TtyTerminal::pause(const Screen&, double) {}
void TtyTerminal::finish(const Screen&) {}

}  // namespace tallyrix
