#pragma once

#include "platform/screen.h"

namespace tallyrix {

// The real display behind the console's screen model.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // The screen changed. Cheap: a terminal redraws only when enough time has
  // passed since its last drawing, so callers may call it as often as they like.
  virtual void update(const Screen& screen) = 0;
  // Whether update() would draw now. The console brings its screen up to
  // date only for a drawing, so a terminal that is not shown (or not yet
  // due) costs the scan nothing.
  virtual bool redrawDue() { return true; }
  // Whether any drawing of the progress marks can ever be seen. A display
  // that shows nothing at all lets the scans leave their marks unmade.
  virtual bool showsMarks() const { return true; }
  // Draws the screen now, unthrottled: the console calls it before it
  // clears what the operator has not been shown yet.
  virtual void flush(const Screen& screen) = 0;
  virtual void beep() = 0;
  // Shows the screen as it is and waits up to `seconds`, or less when a key
  // is pressed. Without an attached terminal it returns at once.
  virtual void pause(const Screen& screen, double seconds) = 0;
  // The run is over: the final screen is shown and the terminal left in its
  // normal state.
  virtual void finish(const Screen& screen) = 0;
};

}  // namespace tallyrix
