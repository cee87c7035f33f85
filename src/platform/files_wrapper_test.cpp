/*
 * Checks that FilesWrapper hands a call on unchanged and brings its answer back. A recorder stands
 * in for the file layer: it writes down the calls it gets as text and gives fixed answers. Each
 * table entry is made twice, through a wrapper over one recorder and straight on another; both
 * results must be equal, and the wrapped recorder must hold exactly the note the entry names. A
 * call left to a default of Files would therefore show as a different note or answer.
 */
#include "platform/files_wrapper.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tallyrix {
namespace {

// A file layer that notes each call it is given, with its arguments, and
// answers with what no default of Files gives.
class NotingFiles : public Files {
 public:
  // Gives openReadAside a feed to return that is not null; the cases compare its address and take
  // no line from it.
  struct EmptyFeed : LineFeed {
    std::span<const std::string_view> next(std::span<std::string_view>) override { return {}; }
  };

  std::vector<std::string> calls;
  EmptyFeed emptyFeed;
  LineFeed* feed = &emptyFeed;
  // The cases compare where this view points, not its text, so a copied line would not pass for
  // it.
  std::string_view line = "a line";

  // Each way of opening has its own number, 11 to 15 with openReadAside, so a call sent to the
  // wrong one also answers wrongly.
  FileId openRead(std::string_view name) override { return note("openRead", name, 11); }
  FileId openControl(std::string_view name) override { return note("openControl", name, 12); }
  FileId openReplace(std::string_view name) override { return note("openReplace", name, 13); }
  FileId openAppend(std::string_view name) override { return note("openAppend", name, 14); }
  bool nextLine(FileId file, std::string_view& out) override {
    note("nextLine", file);
    out = line;
    return true;
  }
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override {
    note("nextLines", file);
    // Two lines, as the default nextLines gives at most one; the caller must bring room for both.
    lines[0] = line;
    lines[1] = line;
    return 2;
  }
  std::span<const std::string_view> nextBatch(FileId file,
                                              std::span<std::string_view> room) override {
    note("nextBatch", file);
    // One line, where the default nextBatch would go through nextLines above and return two.
    room[0] = line;
    return room.first(1);
  }
  [[noreturn]] void failPastEnd(FileId file) override {
    note("failPastEnd", file);
    // Not InputPastEnd, which both Files::failPastEnd and the wrapper's own last throw would
    // raise.
    throw RunError(errnum::BadFileNumber);
  }
  void write(FileId file, std::string_view bytes) override {
    note("write", file);
    calls.back() += " " + std::string(bytes);
  }
  bool lacksFinalLineEnd(FileId file) override { return note("lacksFinalLineEnd", file); }
  ReadFacts readFacts(FileId file) override {
    note("readFacts", file);
    return {"/host/path", 7, 3};
  }
  void close(FileId file) override { note("close", file); }
  void closeAll() override { note("closeAll", 0); }
  void changeDir(std::string_view dir) override { note("changeDir", dir, 0); }
  AsideRead openReadAside(std::string_view name) override {
    return {note("openReadAside", name, 15), feed};
  }
  bool takeAsRead(FileId file, std::string_view name) override {
    // The file number goes in as the answer, so that the note holds both arguments; 9 comes back
    // as true, where the default is false.
    return note("takeAsRead", name, file) != 0;
  }
  void searchLongLinesFor(std::span<const std::string_view> texts) override {
    // Keeps the first text and the count, so the span must not be empty.
    note("searchLongLinesFor", texts.front(), static_cast<int>(texts.size()));
  }
  bool lockRun(std::string_view controlName) override {
    return note("lockRun", controlName, 0) == 0;
  }

 private:
  int note(const char* op, std::string_view name, int answer) {
    calls.push_back(std::string(op) + " " + std::string(name) + " " + std::to_string(answer));
    return answer;
  }
  bool note(const char* op, FileId file) {
    calls.push_back(std::string(op) + " " + std::to_string(file));
    return true;
  }
};

// Every call reaches the layer underneath once, as it was made, and its
// answer comes back: a layer in front that changes nothing is no layer.
TEST(FilesWrapper, PassesEveryCallOnAndItsAnswerBack) {
  struct Case {
    std::string call;
    // Makes the call on the first argument; the second is the recorder that answers it, for
    // comparing its line or feed.
    std::function<std::string(Files&, NotingFiles&)> make;
  };
  const std::vector<Case> cases = {
      {"openRead RA.LOG 11",
       [](Files& f, NotingFiles&) { return std::to_string(f.openRead("RA.LOG")); }},
      {"openControl TALLYRIX.CTL 12",
       [](Files& f, NotingFiles&) { return std::to_string(f.openControl("TALLYRIX.CTL")); }},
      {"openReplace STATS.RPT 13",
       [](Files& f, NotingFiles&) { return std::to_string(f.openReplace("STATS.RPT")); }},
      {"openAppend TALLYRIX.LOG 14",
       [](Files& f, NotingFiles&) { return std::to_string(f.openAppend("TALLYRIX.LOG")); }},
      {"nextLine 3",
       [](Files& f, NotingFiles& n) {
         std::string_view line;
         // A wrong view gives an empty result, which cannot equal the "line" of the direct call.
         return f.nextLine(3, line) && line.data() == n.line.data() ? "line" : "";
       }},
      {"nextLines 3",
       [](Files& f, NotingFiles&) {
         std::array<std::string_view, 4> room;
         return std::to_string(f.nextLines(3, room));
       }},
      {"nextBatch 3",
       [](Files& f, NotingFiles& n) {
         std::array<std::string_view, 4> room;
         const auto batch = f.nextBatch(3, room);
         return batch.size() == 1 && batch[0].data() == n.line.data() ? "batch" : "";
       }},
      {"failPastEnd 3",
       [](Files& f, NotingFiles&) {
         try {
           f.failPastEnd(3);
         } catch (const RunError& failure) {
           return std::to_string(failure.number);
         }
         return std::string();
       }},
      {"write 4 bytes",
       [](Files& f, NotingFiles&) {
         // Nothing is returned, so a fixed word stands for the result and the note alone decides.
         f.write(4, "bytes");
         return std::string("written");
       }},
      {"lacksFinalLineEnd 4",
       [](Files& f, NotingFiles&) { return f.lacksFinalLineEnd(4) ? "lacks" : ""; }},
      {"readFacts 3",
       [](Files& f, NotingFiles&) {
         const ReadFacts facts = f.readFacts(3);
         return facts.hostPath + " " + std::to_string(facts.bytes) + " " +
                std::to_string(facts.lines);
       }},
      {"close 3",
       [](Files& f, NotingFiles&) {
         f.close(3);
         return std::string("closed");
       }},
      {"closeAll 0",
       [](Files& f, NotingFiles&) {
         f.closeAll();
         return std::string("closed");
       }},
      {"changeDir \\FD 0",
       [](Files& f, NotingFiles&) {
         f.changeDir("\\FD");
         return std::string("entered");
       }},
      {"openReadAside FD.LOG 15",
       [](Files& f, NotingFiles& n) {
         const AsideRead aside = f.openReadAside("FD.LOG");
         return aside.feed == n.feed ? std::to_string(aside.file) : "";
       }},
      {"takeAsRead FD.LOG 9",
       [](Files& f, NotingFiles&) { return f.takeAsRead(9, "FD.LOG") ? "taken" : ""; }},
      {"searchLongLinesFor CONNECT 2",
       [](Files& f, NotingFiles&) {
         const std::array<std::string_view, 2> texts = {"CONNECT", "Rcvd"};
         f.searchLongLinesFor(texts);
         return std::string("searched");
       }},
      {"lockRun TALLYRIX.CTL 0",
       [](Files& f, NotingFiles&) { return f.lockRun("TALLYRIX.CTL") ? "locked" : ""; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A recorder of its own, so that the direct call leaves no note among those of the wrapped
    // one.
    NotingFiles direct;
    NotingFiles underneath;
    FilesWrapper wrapper(underneath);
    EXPECT_EQ(c.make(wrapper, underneath), c.make(direct, direct));
    // The whole list is compared: a call passed on twice, or as some other call, fails here.
    EXPECT_EQ(underneath.calls, std::vector<std::string>{c.call});
  }
}

}  // namespace
}  // namespace tallyrix
