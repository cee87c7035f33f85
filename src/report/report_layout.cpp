/*
 * Lays out the statistics report from one table of rows, each holding fixed text and, where it
 * shows counts, pointers to members of StatisticsRecord. formatReport turns each row into one
 * line, reading the counts from the record it is given. reportCounters and reportCounterLabels
 * walk the same table, so their order and labels follow the report without a second list. The
 * table is built on first use and shared by all three.
 */
#include "report/report_layout.h"

#include <vector>

#include "base/number_fields.h"

namespace tallyrix {

namespace {

using Counter = std::int64_t StatisticsRecord::*;

enum class Kind {
  Whole,  // `text` is the whole line
  Boxed,  // `text` is the 59 bytes between the borders
  Blank,
  Title,
  Framed,  // the total in its inner frame
  Pair,    // two labels, each with its count
  Single,  // a label, its count and the source text
};

// Holds which counters to read, not their values, so one table serves any record. left is null on
// rows without a count, and right is set only on a Pair.
struct Row {
  Kind kind;
  std::string text;
  Counter left = nullptr;
  // A view, unlike text, so it must point at storage that outlives the table, such as a string
  // literal; a string built just for the call would leave it dangling.
  std::string_view rightText;  // a pair's right label, or a single's source
  Counter right = nullptr;
  // The section of the report that this row opens, as the counters'
  // groups name it; empty for a row inside one.
  std::string_view opens = {};
};

// Takes and returns the row by value, so a builder's result can be wrapped in place in the table.
// The section then holds for the counters that follow, until another row opens one.
Row opening(Row row, std::string_view section) {
  row.opens = section;
  return row;
}

constexpr std::string_view kIndent = "         ";
constexpr std::string_view kCountPicture = "#,###";
// Single bytes of code page 437, not UTF-8, so that byte counts equal columns.
constexpr char kDoubleBar = '\xcd';
constexpr char kSingleBar = '\xc4';
// Both source texts are 26 bytes with their dots, which makes a Single row's interior 2 + 22 + 5 +
// 2 + 26 + 2 = 59.
constexpr std::string_view kRemoteAccess = "RemoteAccess .............";
constexpr std::string_view kFrontDoor = "FrontDoor ................";

std::string run(std::size_t n, char c) { return std::string(n, c); }
std::string blanks(std::size_t n) { return run(n, ' '); }

Row whole(std::string text) { return {Kind::Whole, std::move(text), nullptr, {}, nullptr}; }
Row boxed(std::string interior) { return {Kind::Boxed, std::move(interior), nullptr, {}, nullptr}; }
Row blank() { return {Kind::Blank, {}, nullptr, {}, nullptr}; }
Row title() { return {Kind::Title, {}, nullptr, {}, nullptr}; }
Row framed(std::string_view label, Counter count) {
  return {Kind::Framed, std::string(label), count, {}, nullptr};
}
Row pair(std::string_view leftLabel, Counter left, std::string_view rightLabel, Counter right) {
  return {Kind::Pair, std::string(leftLabel), left, rightLabel, right};
}
Row single(std::string_view label, Counter count, std::string_view source) {
  return {Kind::Single, std::string(label), count, source, nullptr};
}
// The lengths of name and barsAfter must add up to 50, as 2 + 5 + 50 + 2 = 59. " MISC " has 6
// bytes with its spaces, so it takes 44 bars.
Row heading(std::string_view name, std::size_t barsAfter) {
  return boxed("  " + run(5, kDoubleBar) + std::string(name) + run(barsAfter, kDoubleBar) + "  ");
}
Row columnHeader() { return boxed("  Description:" + blanks(17) + "Reported by:" + blanks(16)); }
Row columnRule() {
  return boxed("  " + run(21, kSingleBar) + blanks(8) + run(20, kSingleBar) + blanks(8));
}

// Built once, on the first call, and kept until the program ends. Row order decides both the
// report's lines and the order of the counter lists. Texts go out unpadded, so their widths are
// fixed: 59 bytes for a Boxed interior, 22 for a Pair's left label and 21 for its right one, 22
// for a Single's label, 38 for the Framed one. Another width shifts the right border.
const std::vector<Row>& reportRows() {
  using S = StatisticsRecord;
  static const std::vector<Row> rows = {
      whole("\x0c"),
      whole(" "),
      title(),
      whole(std::string(kIndent) + "\xd6" + run(59, kSingleBar) + "\xb7"),
      blank(),
      opening(heading(" MAIN SYSTEM Activity ", 28), "MAIN SYSTEM Activity"),
      blank(),
      boxed(blanks(7) + "\xd5" + run(44, kDoubleBar) + "\xb8" + blanks(6)),
      framed(" Total System Calls (Rcvd + Made) ... ", &S::totalSystemCalls),
      boxed(blanks(7) + "\xd4" + run(44, kDoubleBar) + "\xbe" + blanks(6)),
      blank(),
      boxed("  Description:" + blanks(11) + "Nmbr  Description:" + blanks(10) + "Nmbr  "),
      boxed("  " + run(21, kSingleBar) + "  " + run(4, kSingleBar) + "  " + run(20, kSingleBar) +
            "  " + run(4, kSingleBar) + "  "),
      pair("Total Calls Rcvd .... ", &S::totalCallsRcvd, "Total Calls Made.... ",
           &S::totalCallsMade),
      pair("Mail Calls Rcvd ..... ", &S::mailCallsRcvd, "BBS Calls Rcvd ..... ", &S::bbsCallsRcvd),
      blank(),
      opening(boxed("  CONNECT Speeds (INcoming and OUTgoing Calls)" + blanks(13)), "CONNECT Speeds"),
      blank(),
      pair("300 Baud ............ ", &S::baud300, "1200 Baud .......... ", &S::baud1200),
      pair("2400 Baud ........... ", &S::baud2400, "4800 Baud .......... ", &S::baud4800),
      pair("9600 Baud ........... ", &S::baud9600, "12000 Baud ......... ", &S::baud12000),
      pair("14400 Baud .......... ", &S::baud14400, "16800 Baud ......... ", &S::baud16800),
      blank(),
      opening(boxed("  CONNECT Types (INcoming and OUTgoing Calls)" + blanks(14)), "CONNECT Types"),
      blank(),
      pair("HST ................. ", &S::hst, "ARQ ................ ", &S::arq),
      pair("V42BIS .............. ", &S::v42bis, "V32Bis ............. ", &S::v32bis),
      pair("V32 ................. ", &S::v32, "MNP ..... .......... ", &S::mnp),
      pair("LAPM ................ ", &S::lapm, "EMSI ............... ", &S::emsi),
      pair("IEMSI ............... ", &S::iemsi, "NonIEMSI ........... ", &S::nonIemsi),
      blank(),
      heading(" FILE System ", 37),
      blank(),
      opening(boxed("  RemoteAccess " + run(7, kDoubleBar) + blanks(37)), "FILE System: RemoteAccess"),
      blank(),
      pair("DownLoads ........... ", &S::downLoads, "UpLoads ............ ", &S::upLoads),
      blank(),
      opening(boxed("  FrontDoor " + run(10, kDoubleBar) + blanks(37)), "FILE System: FrontDoor"),
      blank(),
      pair("Files Sent .......... ", &S::filesSent, "Files/Pkts Rcvd .... ", &S::filesPktsRcvd),
      pair("FREQ Rcvd ........... ", &S::freqRcvd, "Mail Files Rcvd .... ", &S::mailFilesRcvd),
      pair("Incomplete Pkts ..... ", &S::incompletePkts, "NodeDiff Rcvd ...... ", &S::nodeDiffRcvd),
      pair("NodeList Rcvd ....... ", &S::nodeListRcvd, "ZIP Files Rcvd ..... ", &S::zipFilesRcvd),
      pair("ARJ Files Rcvd ...... ", &S::arjFilesRcvd, "LZH Files Rcvd ..... ", &S::lzhFilesRcvd),
      pair("ARC Files Rcvd ...... ", &S::arcFilesRcvd, "SDN Files Rcvd ..... ", &S::sdnFilesRcvd),
      pair("SDS Files Rcvd ...... ", &S::sdsFilesRcvd, "PAK Files Rcvd ..... ", &S::pakFilesRcvd),
      pair("FLE Files Rcvd ...... ", &S::fleFilesRcvd, "TIC Files Rcvd ..... ", &S::ticFilesRcvd),
      pair("BAD Files Rcvd ...... ", &S::badFilesRcvd, "ZOO Files Rcvd ..... ", &S::zooFilesRcvd),
      blank(),
      opening(heading(" MESSAGE System ", 34), "MESSAGE System"),
      blank(),
      columnHeader(),
      columnRule(),
      single("Reading Messages .... ", &S::readingMessages, kRemoteAccess),
      single("Messages Posted ..... ", &S::messagesPosted, kRemoteAccess),
      single("Messages Deleted .... ", &S::messagesDeleted, kRemoteAccess),
      single("Msg Base Packed ..... ", &S::msgBasePacked, kRemoteAccess),
      single("Msg Base Linked ..... ", &S::msgBaseLinked, kRemoteAccess),
      single("FileAttach Message .. ", &S::fileAttachMessage, kRemoteAccess),
      single("NetMail Msg Rcvd .... ", &S::netMailMsgRcvd, kFrontDoor),
      single("Null Msg Killed ..... ", &S::nullMsgKilled, kFrontDoor),
      blank(),
      opening(heading(" MISC ", 44), "MISC"),
      blank(),
      columnHeader(),
      columnRule(),
      single("Local LogOn ......... ", &S::localLogOn, kRemoteAccess),
      single("NewUser Calls ....... ", &S::newUserCalls, kRemoteAccess),
      single("No Full Name ........ ", &S::noFullName, kRemoteAccess),
      single("Not In User File .... ", &S::notInUserFile, kRemoteAccess),
      single("Normal LogOffs ...... ", &S::normalLogOffs, kRemoteAccess),
      single("TimeLimit Exceeded .. ", &S::timeLimitExceeded, kRemoteAccess),
      single("Inactivity TimeOut .. ", &S::inactivityTimeOut, kRemoteAccess),
      single("Lost Carrier ........ ", &S::lostCarrier, kRemoteAccess),
      single("Questionnaire ....... ", &S::questionnaire, kRemoteAccess),
      single("DOS Shells .......... ", &S::dosShells, kRemoteAccess),
      single("SysOp Paged ......... ", &S::sysOpPaged, kRemoteAccess),
      single("User File Sorted .... ", &S::userFileSorted, kRemoteAccess),
      single("User File Packed .... ", &S::userFilePacked, kRemoteAccess),
      single("User Removed ........ ", &S::userRemoved, kRemoteAccess),
      single("SecLevel Altered .... ", &S::secLevelAltered, kRemoteAccess),
      single("Incorrect PW ........ ", &S::incorrectPw, kRemoteAccess),
      single("Exceeded Max PW ..... ", &S::exceededMaxPw, kRemoteAccess),
      single("Modem Failure ....... ", &S::raModemFailure, kRemoteAccess),
      single("Modem Failure ....... ", &S::fdModemFailure, kFrontDoor),
      single("Shell From KyBd ..... ", &S::shellFromKyBd, kFrontDoor),
      single("Protected Session ... ", &S::protectedSession, kFrontDoor),
      single("Rejected Calls ...... ", &S::rejectedCalls, kFrontDoor),
      single("PassWord Errors ..... ", &S::passWordErrors, kFrontDoor),
      single("Unexpected PW ....... ", &S::unexpectedPw, kFrontDoor),
      single("HandShake Failure ... ", &S::handShakeFailure, kFrontDoor),
      single("EMSI Failure ........ ", &S::emsiFailure, kFrontDoor),
      single("TimeOut Rcvd ........ ", &S::timeOutRcvd, kFrontDoor),
      single("Unable To Send ...... ", &S::unableToSend, kFrontDoor),
      single("ErrorLevel Exits .... ", &S::errorLevelExits, kFrontDoor),
      single("Mail Rcvd Exit ...... ", &S::mailRcvdExit, kFrontDoor),
      single("Truncated Sent File . ", &S::truncatedSentFile, kFrontDoor),
      single("Ignored FREQ ........ ", &S::ignoredFreq, kFrontDoor),
      blank(),
      blank(),
      opening(boxed("  MAILER Types (INcoming and OUTgoing Calls) ............  "), "MAILER Types"),
      blank(),
      single("FroDo Commercial .... ", &S::froDoCommercial, kFrontDoor),
      single("FroDo NC ............ ", &S::froDoNc, kFrontDoor),
      single("BinkleyTerm ......... ", &S::binkleyTerm, kFrontDoor),
      single("InterMail ........... ", &S::interMail, kFrontDoor),
      single("TIMS ................ ", &S::tims, kFrontDoor),
      single("D'Bridge ............ ", &S::dBridge, kFrontDoor),
      single("Dutchie ............. ", &S::dutchie, kFrontDoor),
      whole(std::string(kIndent) + "\xd3" + run(59, kSingleBar) + "\xbd"),
      whole("Press <Enter>  \x01\x0c\x1b[0m"),
  };
  return rows;
}

// Adds the indent and borders but no padding or line end: 9 + 1 + 59 + 1 = 70 bytes for a full
// interior.
void appendBoxed(std::string& out, std::string_view interior) {
  out += kIndent;
  out += '\xba';
  out += interior;
  out += '\xba';
}

}  // namespace

// Takes left before right, as the line reads, so an index here means the same counter as in
// reportCounterLabels.
std::vector<Counter> reportCounters() {
  std::vector<Counter> counters;
  for (const Row& row : reportRows()) {
    if (row.left != nullptr) counters.push_back(row.left);
    if (row.right != nullptr) counters.push_back(row.right);
  }
  return counters;
}

std::vector<ReportCounter> reportCounterLabels() {
  // A label's dots lead the eye to its field; the label itself ends before them.
  const auto label = [](std::string_view text) {
    // For "FroDo NC ............ " first is 0 and last is 7, which gives the 8 characters "FroDo
    // NC". A text that is empty or all spaces would make first npos, and substr would throw.
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(". ");
    return std::string(text.substr(first, last - first + 1));
  };
  std::vector<ReportCounter> out;
  std::string_view section;
  for (const Row& row : reportRows()) {
    // The plain FILE System heading opens no section; its RemoteAccess and FrontDoor parts each
    // do, before their first counter.
    if (!row.opens.empty()) section = row.opens;
    // This test must follow the section update: the rows that open a section have no counter, and
    // would be skipped before their section was noted.
    if (row.left == nullptr) continue;
    const bool single = row.kind == Kind::Single;
    // Only a Single's right text is a source. A Pair's is its second label, added below, and a
    // Framed row's is empty, which label cannot take. The source is what tells the two "Modem
    // Failure" counters of MISC apart.
    out.push_back({section, label(row.text), single ? label(row.rightText) : "", row.left});
    if (row.right != nullptr) out.push_back({section, label(row.rightText), "", row.right});
  }
  return out;
}

// Reads the counts as they stand and adds up nothing, so derived totals must be in the record
// before the call.
std::string formatReport(const StatisticsRecord& record, std::string_view systemName) {
  std::string out;
  // Room to build the report without regrowing: a boxed line is 70 bytes plus CR LF, and 111 of
  // those make 7,992, under the 8,960 reserved. A long system name or wide counts may exceed it,
  // and the string then just grows.
  out.reserve(112 * 80);
  for (const Row& row : reportRows()) {
    // Each case adds a line without its end; the CR LF after the switch closes every kind alike,
    // the last line included. A new Kind needs a case here, or its rows come out as empty lines.
    switch (row.kind) {
      case Kind::Whole:
        out += row.text;
        break;
      case Kind::Boxed:
        appendBoxed(out, row.text);
        break;
      case Kind::Blank:
        appendBoxed(out, blanks(59));
        break;
      case Kind::Title:
        out += blanks(11);
        out += systemName;
        out += " activity as of: ";
        out += record.activityAsOf;
        break;
      case Kind::Framed:
        // With a five-byte count the inner frame holds 38 + 5 + 1 = 44 bytes, matching the 44 bars
        // drawn above and below it.
        appendBoxed(out, blanks(7) + "\xb3" + row.text +
                             formatPicture(kCountPicture, record.*row.left) + " \xb3" + blanks(6));
        break;
      case Kind::Pair:
        // 2 + 22 + 5 + 2 + 21 + 5 + 2 = 59 when both counts fit their fields.
        appendBoxed(out, "  " + row.text + formatPicture(kCountPicture, record.*row.left) + "  " +
                             std::string(row.rightText) +
                             formatPicture(kCountPicture, record.*row.right) + "  ");
        break;
      case Kind::Single:
        appendBoxed(out, "  " + row.text + formatPicture(kCountPicture, record.*row.left) + "  " +
                             std::string(row.rightText) + "  ");
        break;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace tallyrix
