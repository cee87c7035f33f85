#pragma once

namespace tallyrix {

// The 16 colours of the text palette, by their numbers in it.
namespace colour {
inline constexpr int Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                     LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
                     LightRed = 12, LightMagenta = 13, Yellow = 14, BrightWhite = 15;
}

// Every colour the screen is drawn in, by what it colours. A progress mark
// of a colour of its own takes that colour from the palette above, in the
// scanners' tables of events; this table holds the rest.
namespace palette {

struct Colours {
  int foreground;
  int background;
};

// The screen as text mode clears it, and as the run leaves it.
inline constexpr Colours kScreen{colour::LightGrey, colour::Black};
// The progress marks: a plain mark is written in it, and a mark of its own
// colour goes back to it.
inline constexpr int kMarks = colour::LightCyan;
inline constexpr Colours kMarksOnBlack{kMarks, colour::Black};
// The marks as the driver's own steps write them: one per control-file
// line, and the activity log's style once it is known.
inline constexpr Colours kControlFileMarks{colour::LightGreen, colour::Black};
inline constexpr int kStyleMark = colour::LightMagenta;

// The start-up title: its frame and its three lines.
inline constexpr Colours kTitleFrame{colour::Yellow, colour::Blue};
inline constexpr Colours kTitle{colour::BrightWhite, colour::Blue};
// The announcements in the window: "Reading TALLYRIX.CTL", each log's name.
inline constexpr Colours kAnnouncement{colour::BrightWhite, colour::Black};
inline constexpr int kLogName = colour::BrightWhite;
// " Creating report" and the mark after it.
inline constexpr Colours kReportNotice{colour::Yellow, colour::Black};

// The closing screen: the frame with the time taken, and the one below
// with the thanks.
inline constexpr Colours kTimeFrame{colour::BrightWhite, colour::Green};
inline constexpr Colours kTimeText{colour::Black, colour::Green};
inline constexpr Colours kThanksFrame{colour::Red, colour::LightGrey};
inline constexpr Colours kThanksText{colour::Black, colour::LightGrey};

// The error screen's text.
inline constexpr Colours kError{colour::Yellow, colour::Black};

}  // namespace palette
}  // namespace tallyrix
