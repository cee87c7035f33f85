// Writes a benchmark installation: a RemoteAccess activity log (Compact
// style, or Expanded when asked) and a FrontDoor log of about the requested
// sizes, filled with the days of a busy four-node board and its mailer
// line, plus a TALLYRIX.CTL that points at them. The same seed gives the
// same bytes.
//
//   generate_logs DIR RA_MEGABYTES FD_MEGABYTES [SEED [compact|expanded
//                 [APPENDS RA_KILOBYTES FD_KILOBYTES]]]
//
// With APPENDS, each log goes on past its size for that many more pieces
// of about the given sizes, each written to its own file in DIR/APPENDS
// (RA.LOG.1, FD.LOG.1, ...) in the order they follow the log: appended to
// it one after the other, they are the days the board went on to log, as
// the writer would have appended them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>

namespace {

// A xorshift generator with a single 64-bit word of state. Each draw moves it on, so adding,
// removing or reordering a draw anywhere changes every random choice that follows for the same
// seed.
class Random {
 public:
  // The added 1 gives seed 0 a state of 1. From a state of 0 the shifts and exclusive-ors in
  // next() would return 0 for ever.
  explicit Random(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to n - 1 by remainder, so n must be above 0.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // True for `percent` of the 100 values that below() can give. A number is drawn whatever the
  // percentage, so changing one alters the outcome here but not how many draws this call takes.
  bool chance(int percent) { return below(100) < percent; }
  // The array's length is taken from its type, so a table can grow without a count to keep in
  // step. A longer table does change what the same seed picks from it.
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }

 private:
  std::uint64_t state_;
};

// Never returns null: a file that can't be opened ends the program with status 1, so callers use
// the result unchecked. The binary mode keeps the "\r\n" that Log writes as it stands on every
// platform.
std::FILE* create(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  // The buffer has to be set before anything else is done with the stream, so it belongs here and
  // not with the writers.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
  return file;
}

// Where a log goes on past its size: `count` files named `stem`.1 and on,
// each begun at the first line after another `bytes` were written.
struct Pieces {
  std::filesystem::path stem;
  // While this is 0, as it is without APPENDS, Log stays in its first file and the other two
  // members have no effect.
  int count = 0;
  std::uint64_t bytes = 0;
};

// Writes lines to one file and, when told to, on into further ones, while counting the bytes of
// all of them together. A writer can therefore run on without knowing where one file stops and the
// next begins.
class Log {
 public:
  explicit Log(const std::filesystem::path& path) : file_(create(path)) {}
  ~Log() { std::fclose(file_); }
  // Goes on into `pieces` once `bytes` are written; see Pieces.
  void goOnInto(Pieces pieces, std::uint64_t bytes) {
    pieces_ = std::move(pieces);
    nextPieceAt_ = bytes;
  }
  void line(const std::string& text) {
    // Tested before the write, so a line is never split between files. With a threshold of 1000000
    // and 999990 bytes written, a line of 48 characters still goes into the old file and brings
    // the count to 1000040; the next line opens the new one.
    if (piece_ < pieces_.count && written_ >= nextPieceAt_) {
      std::fclose(file_);
      file_ = create(pieces_.stem.string() + "." + std::to_string(++piece_));
      // Counted on from the old threshold and not from written_, so the few bytes by which one
      // file overshoots don't add up over the pieces.
      nextPieceAt_ += pieces_.bytes;
    }
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fwrite("\r\n", 1, 2, file_);
    // The 2 is for the line end, so the count matches the bytes on disk.
    written_ += text.size() + 2;
  }
  std::uint64_t written() const { return written_; }

 private:
  // Open from construction to destruction; line() closes it and puts the next piece's file in its
  // place.
  std::FILE* file_;
  // Never reset at a change of file: the writers' loops and nextPieceAt_ both measure the log and
  // its pieces as one run of bytes.
  std::uint64_t written_ = 0;
  Pieces pieces_;
  int piece_ = 0;
  std::uint64_t nextPieceAt_ = 0;
};

const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kDayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// A hex escape takes in every hex digit that follows it. The space and the "l" after these two end
// them; a letter from a to f there would become part of the escape.
const char* const kNames[] = {"Michael White", "Sandra Koch",    "Peter de Vries", "Anne Forsyth",
                              "Jos\x82 Ruiz",  "Karl M\x81ller", "Linda Park",     "Tom Harris"};
const char* const kSpeeds[] = {"2400", "9600", "12000", "14400", "16800", "19200", "0"};
const char* const kAreas[] = {"FidoNet: SYSOP", "FidoNet: WINDOWS", "Local: Games Talk",
                              "FidoNet: OS2", "Local: Buy and Sell"};
const char* const kFiles[] = {"ALLFILES.ZIP", "PKZ204G.EXE", "NODELIST.A23",
                              "TELIX322.ZIP", "FDNEWS.TXT",  "DOOM12.ZIP"};
// clang-format off
const char* const kConnects[] = {
    "CONNECT 2400",         "CONNECT 2400/ARQ/V42BIS",          "CONNECT 9600/ARQ",
    "CONNECT 9600/ARQ/V32", "CONNECT 12000/ARQ/V32BIS",         "CONNECT 14400/ARQ/LAPM/V32/V42BIS",
    "CONNECT 16800/ARQ/HST/HST/V42B", "CONNECT 19200/ARQ/V32BIS", "CONNECT 1200/MNP",
    "CONNECT 4800/ARQ",     "CONNECT",                          "CONNECT 300"};
// clang-format on
const char* const kMailers[] = {"FrontDoor 2.02",   "FrontDoor 2.10", "FrontDoor 2.11",
                                "BinkleyTerm 2.56", "InterMail 2.29", "TIMS 1.0",
                                "D'Bridge 1.54",    "Dutchie 2.90",   "FrontDoor 1.99c"};
const char* const kDialFailures[] = {"BUSY",         "NO CARRIER", "NO ANSWER",
                                     "NO DIAL TONE", "VOICE",      "ERROR"};
const char* const kRareExtensions[] = {"SDS", "FLE", "BAD", "ZOO", "^00"};
// PKT stands here three times so that pick() gives it in 3 of 12 draws, against 1 of 12 for each
// of the others.
const char* const kExtensions[] = {"ZIP", "ARJ", "LZH", "ARC", "TIC", "SDN",
                                   "SDA", "PAK", "PKT", "PKT", "PKT", "TXT"};

// The hours wrap at 24, so a session that runs past midnight goes on from 00:00:00: 86405 seconds
// gives "00:00:05". The result always has eight characters for times from 0 up, which the fixed
// columns of the event lines rely on.
std::string clock(int seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (seconds / 3600) % 24, (seconds / 60) % 60,
                seconds % 60);
  return buf;
}

// The cast keeps the low 32 bits of the draw, which fill exactly eight hex digits with leading
// zeros.
std::string hex8(Random& r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(r.next()));
  return buf;
}

struct Day {
  int index;
  std::string header;  // "Tue 01 Jun 93"
};

// Every month has 28 days here, so day and month follow from the index by division alone. Index 0
// is "Tue 01 Jan 93" and index 28 is "Tue 01 Feb 93". The year stays 93, so index 336 gives the
// first header again.
Day dayOf(int index) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %02d %s 93", kDays[(index + 1) % 7], index % 28 + 1,
                kMonths[(index / 28) % 12]);
  return {index, buf};
}

// Writes one caller's session in the Compact layout, whichever log type it is given; ExpandedLog
// rewrites the lines itself. `t` is moved on by each event and handed back, so that messageBaseRun
// can follow the day's last session in time.
template <typename RaLog>
void bbsSession(RaLog& log, Random& r, const Day& day, int& t) {
  // Type, space, eight characters of time and two spaces put the text at offset 12.
  // ExpandedLog::line cuts the line at these offsets, so the two must change together.
  auto ev = [&](char type, const std::string& text) {
    t += 1 + r.below(40);
    log.line(std::string(1, type) + " " + clock(t) + "  " + text);
  };
  log.line("");
  log.line("----------  " + day.header + ", RA 2.02 line #" + std::to_string(1 + r.below(4)));
  const std::string name = r.pick(kNames);
  ev('>', name + " on-line at " + r.pick(kSpeeds) + " BPS");
  if (r.chance(3)) {
    ev('>', "Name not in user file");
    ev('>', "Completed new-user procedure");
  }
  if (r.chance(4)) ev('!', "Incorrect password");
  if (r.chance(1)) ev('!', "! Exceeded maximum password attempts");
  if (r.chance(1)) ev('!', "! Did not enter full name");
  ev('>', "Security level 100, 180 mins today");
  if (r.chance(30)) ev('>', "Established interactive session (IEMSI)");
  int actions = 3 + r.below(12);
  for (int i = 0; i < actions; ++i) {
    // Ten equal chances, with two of them sharing the message area reading, which so comes up in a
    // fifth of the actions. Some cases may write nothing, so a session can have fewer action lines
    // than `actions`.
    switch (r.below(10)) {
      case 0:
      case 1:
        ev('>', "Reading message area #" + std::to_string(r.below(40)) + " : " + r.pick(kAreas));
        break;
      case 2:
        ev('>', "Message #" + std::to_string(10000 + r.below(20000)) +
                    " posted in EchoMail area #" + std::to_string(r.below(40)) + " : " +
                    r.pick(kAreas));
        break;
      case 3:
        ev('>', "Download [Zmodem]: C:\\FILES\\" + std::string(r.pick(kFiles)) + ", " +
                    std::to_string(200 + r.below(1500)) + " CPS");
        break;
      case 4:
        ev('>', "Upload [Zmodem]: C:\\FILES\\UPLOAD\\" + hex8(r) + ".ZIP, " +
                    std::to_string(200 + r.below(1500)) + " CPS");
        // An upload takes two events: its size follows on a line of its own, set in by two more
        // spaces.
        ev('>', "  " + std::to_string(1000 + r.below(900000)) + " bytes");
        break;
      case 5:
        ev('>', "Browsing file area #" + std::to_string(r.below(30)));
        break;
      case 6:
        ev('>', "Entered door: LORD");
        if (r.chance(5)) ev('>', "DOS shell requested");
        if (r.chance(3)) ev('>', "Security level altered to 20");
        break;
      case 7:
        if (r.chance(20)) ev('>', "Sysop paged");
        if (r.chance(10)) ev('>', "Questionnaire completed");
        if (r.chance(10)) ev('>', "Following message has files attached");
        break;
      case 8:
        if (r.chance(30))
          ev('>', "Message #" + std::to_string(r.below(20000)) +
                      " deleted in Local area #4 : Games Talk");
        break;
      default:
        ev('>', "Changed to file area #" + std::to_string(r.below(30)));
        break;
    }
  }
  // The three named endings have one chance in six each and the default has the other three.
  // Whichever is drawn, the off-line event below closes the session.
  switch (r.below(6)) {
    case 0:
      ev('>', "Lost carrier");
      break;
    case 1:
      ev('!', "Inactivity timeout");
      break;
    case 2:
      ev('!', "Timelimit exceeded");
      break;
    default:
      ev('!', "User requested to terminate call");
      break;
  }
  ev('!', "User off-line");
}

template <typename RaLog>
void messageBaseRun(RaLog& log, Random& r, const Day& day, int& t) {
  log.line("");
  log.line("----------  " + day.header + ", RAMSG 2.02");
  t += 60;
  log.line("> " + clock(t) + "  RAMSG Packing message base");
  t += 240;
  log.line("> " + clock(t) + "  RAMSG " + std::to_string(20000 + r.below(20000)) +
           " msgs relinked");
  // These lines all carry the time of the relinking line, as `t` isn't moved on between them.
  if (r.chance(30)) {
    log.line("> " + clock(t) + "  Sorting user file");
    log.line("> " + clock(t) + "  Packing user file");
    log.line("> " + clock(t) + "  Removed " + r.pick(kNames));
    log.line("> " + clock(t) + "  Pack completed (1 users deleted)");
  }
}

// Takes the Compact lines of the writers above and writes them in the
// Expanded style instead: each event line gets the day and month of the
// last day header (columns 3-8) and the node's source field ("RA02", or
// "RAMSG" for the message-base utility) before its text, and the day
// headers themselves are left out.
class ExpandedLog {
 public:
  explicit ExpandedLog(const std::filesystem::path& path) : log_(path) {}
  void goOnInto(Pieces pieces, std::uint64_t bytes) { log_.goOnInto(std::move(pieces), bytes); }
  void line(const std::string& text) {
    // "----------  Tue 01 Jun 93, RA 2.02 line #2" or "..., RAMSG 2.02"
    if (text.starts_with("----------  ")) {
      // In "----------  Tue 01 Jun 93" the day is at offset 16 and the month at 19, which gives
      // "01-Jun". The offsets hold because dayOf always writes two digits for the day.
      date_ = text.substr(16, 2) + "-" + text.substr(19, 3);
      const std::size_t hash = text.find('#');
      // Takes a single digit after the "#", which is enough for the node numbers 1 to 4 that
      // bbsSession draws. A header without a "#" is the message-base utility's.
      source_ = hash == std::string::npos ? "RAMSG" : "RA0" + text.substr(hash + 1, 1);
      return;
    }
    // The empty line before each header comes through here unchanged; without this test substr(12)
    // would throw on it.
    if (text.size() < 12) {
      log_.line(text);
      return;
    }
    // "> 00:19:17  text": type, time, text from column 13.
    std::string event = text.substr(12);
    std::string source = source_;
    // The utility's own lines name it at the start of their text. The name moves into the source
    // field, so its six characters are taken off here to keep it from standing twice.
    if (event.starts_with("RAMSG ")) {
      source = "RAMSG";
      event.erase(0, 6);
    }
    // After the header for line #2 on 01 Jun, "> 00:19:17  User off-line" becomes "> 01-Jun
    // 00:19:17 RA02 User off-line".
    log_.line(text.substr(0, 2) + date_ + " " + text.substr(2, 8) + " " + source + " " + event);
  }
  // Counts the lines as rewritten, so a requested size is that of the Expanded log itself.
  std::uint64_t written() const { return log_.written(); }

 private:
  Log log_;
  // Used with source_ for lines that come before the first day header, such as the "system log
  // created" line.
  std::string date_ = "01-Jun";
  std::string source_ = "RA01";
};

template <typename RaLog>
void writeRaLog(const std::filesystem::path& path, std::uint64_t bytes, const Pieces& pieces,
                Random& r) {
  RaLog log(path);
  log.goOnInto(pieces, bytes);
  // Must follow goOnInto, which needs the size of the log alone. For 5000000 bytes and 3 pieces of
  // 200000, the files change at 5000000, 5200000 and 5400000, and the loops below run until
  // 5600000 are written.
  bytes += static_cast<std::uint64_t>(pieces.count) * pieces.bytes;
  log.line("> 00:00:01  RemoteAccess v2.02 system log created.");
  for (int d = 0; log.written() < bytes; ++d) {
    Day day = dayOf(d);
    int t = 0;
    if (r.chance(2)) log.line("! " + clock(t) + "  ! Modem initialisation failure");
    // Sessions start 1400 seconds apart, the 60th at 82600 or 22:56:40. The size is tested only
    // between sessions, so the last one is written whole and the log ends a little over its size.
    for (int s = 0; s < 60 && log.written() < bytes; ++s) {
      t = s * 1400;
      bbsSession(log, r, day, t);
    }
    messageBaseRun(log, r, day, t);
  }
}

// Writes one mailer call, which ends at the first return it meets: a failed dial, a human caller,
// a failed handshake or a refusal. Only a call that gets past all of these exchanges files.
void mailSession(Log& log, Random& r, const Day& day, int& t, bool outgoing) {
  auto ev = [&](char type, const std::string& text) {
    t += 1 + r.below(20);
    log.line(std::string(1, type) + " " + clock(t) + "  " + text);
  };
  if (outgoing) {
    ev('+', "Calling 2:" + std::to_string(200 + r.below(100)) + "/" + std::to_string(r.below(999)) +
                ", Night Owl BBS (87-36-5852576)");
    if (r.chance(30)) {
      ev('=', r.pick(kDialFailures));
      return;
    }
  }
  ev('=', r.pick(kConnects));
  // The order of the two operands matters: an outgoing call takes no draw here, so swapping them
  // would change everything that follows for the same seed.
  if (!outgoing && r.chance(35)) {
    ev('+', "Incoming call at " + std::string(r.pick(kSpeeds)) + " bps");
    ev(':', "Human caller, errorlevel=168; exiting");
    return;
  }
  if (r.chance(3)) {
    ev('!', "Session handshake failure");
    return;
  }
  if (r.chance(1)) {
    ev('!', r.chance(50) ? "Timeout waiting for hello" : "EMSI-Recv: Failed, no reply");
    return;
  }
  if (!outgoing && r.chance(1)) {
    ev('!', "Rejecting call from 2:999/999, unlisted system");
    return;
  }
  ev(' ', "sType: EMSI");
  ev('*', std::string("Using: ") + r.pick(kMailers));
  if (r.chance(50)) ev('*', "Password protected mail session");
  if (r.chance(5)) ev('!', "Password error (\"SECRET\")");
  if (r.chance(2)) ev('!', "Unexpected password, \"SECRET\"");
  int files = r.below(6);
  for (int i = 0; i < files; ++i) {
    if (r.chance(40)) {
      ev(':', "Sent C:\\FD\\OUTBOUND\\" + hex8(r) + "." + kDayCodes[day.index % 7] +
                  std::to_string(r.below(10)) + "; " + std::to_string(1000 + r.below(90000)) +
                  "b, 30s, 880 cps");
    } else {
      // Half the names end in a day code and a digit, the other half in a listed extension. Each
      // of the three tests below may then replace the name, and the last that succeeds wins.
      std::string name = r.chance(50)
                             ? hex8(r) + "." + kDayCodes[r.below(7)] + std::to_string(r.below(10))
                             : hex8(r) + "." + r.pick(kExtensions);
      if (r.chance(3)) name = "NODEDIFF.A" + std::to_string(10 + r.below(89));
      if (r.chance(1)) name = "NODELIST.Z" + std::to_string(10 + r.below(89));
      if (r.chance(1)) name = hex8(r) + "." + r.pick(kRareExtensions);
      std::string line = "Rcvd C:\\FD\\INBOUND\\" + name + "; " +
                         std::to_string(1000 + r.below(90000)) + "b, 9s, 784 cps";
      if (r.chance(2)) line += " (incomplete)";
      ev(':', line);
    }
  }
  if (r.chance(10)) ev('*', "FREQ: FILES");
  if (r.chance(2)) ev('*', "Ignored file request FILES");
  if (r.chance(2)) ev('!', "Unable to send C:\\FD\\OUTBOUND\\" + hex8(r) + ".PKT");
  if (r.chance(1)) ev('!', "Truncating sent file " + hex8(r) + ".PKT");
  if (r.chance(1)) ev(':', "Msg from 2:280/428: Null message killed");
  if (r.chance(20)) ev(':', "Msg #" + std::to_string(r.below(500)) + " from 2:280/428 to Sysop");
  if (r.chance(40)) {
    ev(':', "Mail received, errorlevel=110; exiting");
  } else {
    ev('=', "NO CARRIER");
  }
}

void writeFdLog(const std::filesystem::path& path, std::uint64_t bytes, const Pieces& pieces,
                Random& r) {
  Log log(path);
  log.goOnInto(pieces, bytes);
  bytes += static_cast<std::uint64_t>(pieces.count) * pieces.bytes;
  // Up to 80 calls a day, 1000 seconds apart, so the last starts at 79000 seconds or 21:56:40.
  // Each call has a header of its own.
  for (int d = 0; log.written() < bytes; ++d) {
    Day day = dayOf(d);
    for (int s = 0; s < 80 && log.written() < bytes; ++s) {
      int t = s * 1000;
      log.line("");
      log.line("----------  " + day.header + ", FD 2.02");
      log.line("+ " + clock(t) + "  Begin, FrontDoor 2.02 (Mailer)");
      if (r.chance(2)) log.line("! " + clock(t) + "  Unable to initialize modem");
      mailSession(log, r, day, t, r.chance(40));
      // mailSession has moved `t` on, so this line carries the time of the call's last event.
      if (r.chance(1)) log.line("+ " + clock(t) + "  Invoking DOS shell");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: generate_logs DIR RA_MEGABYTES FD_MEGABYTES [SEED [compact|expanded\n"
                 "                     [APPENDS RA_KILOBYTES FD_KILOBYTES]]]\n");
    return 2;
  }
  // The arguments go by position, so APPENDS can be given only after both a seed and a style.
  const bool expanded = argc > 5 && std::strcmp(argv[5], "expanded") == 0;
  if (argc > 5 && !expanded && std::strcmp(argv[5], "compact") != 0) {
    std::fprintf(stderr, "generate_logs: the style is compact or expanded\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::uint64_t mb = 1000 * 1000;
  // Megabytes are decimal here. Text that isn't a number reads as 0, which without APPENDS leaves
  // an RA log of one line and an empty FD log.
  const std::uint64_t raBytes = std::strtoull(argv[2], nullptr, 10) * mb;
  const std::uint64_t fdBytes = std::strtoull(argv[3], nullptr, 10) * mb;
  // One generator serves both logs in turn. The FrontDoor log therefore depends on the size and
  // style of the RemoteAccess log written before it, as well as on the seed.
  Random r(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1993);
  Pieces raPieces{dir / "APPENDS" / "RA.LOG"}, fdPieces{dir / "APPENDS" / "FD.LOG"};
  if (argc > 6) {
    if (argc != 9) {
      std::fprintf(stderr, "generate_logs: APPENDS needs RA_KILOBYTES and FD_KILOBYTES\n");
      return 2;
    }
    raPieces.count = fdPieces.count = std::atoi(argv[6]);
    raPieces.bytes = std::strtoull(argv[7], nullptr, 10) * 1000;
    fdPieces.bytes = std::strtoull(argv[8], nullptr, 10) * 1000;
    // Made before any log is written, as opening a piece doesn't create its directory and a failed
    // open ends the program.
    std::filesystem::create_directories(dir / "APPENDS");
  }
  std::filesystem::create_directories(dir / "RA");
  std::filesystem::create_directories(dir / "FD");
  std::filesystem::create_directories(dir / "REPORTS");
  {
    // No pieces are set, so all the lines stay in this file, which is closed at the end of the
    // block.
    Log ctl(dir / "TALLYRIX.CTL");
    for (const char* line : {"Benchmark Board", "2:280/428", "RA", "RA.LOG", "..", "..\\REPORTS",
                             "STATS.RPT", "STATS.ANS", "..\\FD", "FD.LOG"}) {
      ctl.line(line);
    }
  }
  if (expanded) {
    writeRaLog<ExpandedLog>(dir / "RA" / "RA.LOG", raBytes, raPieces, r);
  } else {
    writeRaLog<Log>(dir / "RA" / "RA.LOG", raBytes, raPieces, r);
  }
  writeFdLog(dir / "FD" / "FD.LOG", fdBytes, fdPieces, r);
  return 0;
}
