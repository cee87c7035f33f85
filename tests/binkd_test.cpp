// The real binkd as the mailer: nodes on loopback ports exchange mail in
// scripted sessions, and one node's log is counted by the built program.
// The expected counters are what the script made the nodes do.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/disk_installation.h"
#include "support/shell.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::DiskInstallation;
using testing::readFile;
using testing::runProgramIn;
using testing::TempDir;
using testing::writeFile;

std::string findBinkd() {
  for (const char* path : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

// A child in a process group of its own, so that it and the sessions it
// forks can be ended together.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

void endGroup(pid_t pid, int signal) {
  if (pid <= 0) return;
  kill(-pid, signal);
  waitpid(pid, nullptr, 0);
}

// Waits, without a time to meet, for a text in a file; a generous bound
// only keeps a broken binkd from hanging the test.
bool waitFor(const fs::path& file, const std::string& text, std::size_t more = 0) {
  for (int i = 0; i < 6000; ++i) {
    if (testing::occurrences(readFile(file), text) > more) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct Node {
  int number = 0;  // 2:5020/number@fidonet
  int port = 0;
  fs::path dir;
  fs::path log;
  fs::path outbound() const { return dir / "outb"; }
  std::string address() const { return "2:5020/" + std::to_string(number) + "@fidonet"; }
  // The flow file of what this node sends to `to`.
  fs::path flowTo(const Node& to) const {
    char name[16];
    std::snprintf(name, sizeof name, "139c%04x.flo", to.number);
    return outbound() / name;
  }
};

// A session that failed leaves its poll behind, for the next run of the
// node's client to call again; the script calls each node when it means to.
void forgetPolls(const Node& node) {
  for (const auto& entry : fs::directory_iterator(node.outbound())) {
    if (entry.path().extension() == ".dlo") fs::remove(entry.path());
  }
}

// `peers` with the passwords this node uses for them ("-" for none).
void writeConfig(const fs::path& cfg, const Node& node,
                 const std::vector<std::pair<const Node*, std::string>>& peers) {
  std::string text = "log " + node.log.string() + "\nloglevel 4\nconlog 0\n" +
                     "domain fidonet " + node.outbound().string() + " 2\n" +
                     "address " + node.address() + "\nsysname \"N" +
                     std::to_string(node.number) + "\"\nsysop \"S\"\nlocation \"L\"\n" +
                     "nodeinfo 115200,TCP,BINKP\niport " + std::to_string(node.port) + "\n" +
                     "inbound " + (node.dir / "inb").string() + "\n" + "inbound-nonsecure " +
                     (node.dir / "inb").string() + "\n";
  for (const auto& [peer, password] : peers) {
    text += "node " + peer->address() + " 127.0.0.1:" + std::to_string(peer->port) + " " +
            password + "\n";
  }
  writeFile(cfg, text);
}

// Files of `names` in `dir`, queued in `flow`.
void queue(const fs::path& flow, const fs::path& dir, const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    writeFile(dir / name, "payload of " + name + "\n");
    list += (dir / name).string() + "\n";
  }
  writeFile(flow, list);
}

std::int64_t counter(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) return -1;
  return std::stoll(json.substr(at + key.size(), 20));
}

TEST(Binkd, CountersOfARealNodesLogAreWhatTheScriptedSessionsDid) {
  const std::string binkd = findBinkd();
  if (binkd.empty()) GTEST_SKIP() << "binkd is not installed";

  DiskInstallation inst;
  TempDir tmp;
  Node a{1, freePort(), tmp / "a", inst.fd() / "BINKD.LOG"};
  Node b{2, freePort(), tmp / "b", tmp / "b" / "binkd.log"};
  Node dead{3, freePort(), tmp / "c", tmp / "c" / "binkd.log"};
  Node d{4, freePort(), tmp / "d", tmp / "d" / "binkd.log"};
  ASSERT_TRUE(a.port && b.port && dead.port && d.port);
  for (const Node* n : {&a, &b, &d}) {
    fs::create_directories(n->outbound());
    fs::create_directories(n->dir / "inb");
  }
  const fs::path files = tmp / "files";
  fs::create_directories(files);
  writeConfig(a.dir / "a.cfg", a, {{&b, "secret"}, {&dead, "-"}, {&d, "other"}});
  writeConfig(a.dir / "a-wrong.cfg", a, {{&b, "wrong"}});
  writeConfig(b.dir / "b.cfg", b, {{&a, "secret"}});
  writeConfig(b.dir / "b-wrong.cfg", b, {{&a, "guess"}});
  writeConfig(d.dir / "d.cfg", d, {{&a, "other"}});

  const pid_t serverA = spawn({binkd, "-s", (a.dir / "a.cfg").string()});
  const pid_t serverB = spawn({binkd, "-s", (b.dir / "b.cfg").string()});
  const pid_t serverD = spawn({binkd, "-s", (d.dir / "d.cfg").string()});
  struct Servers {
    std::vector<pid_t> pids;
    ~Servers() {
      for (const pid_t pid : pids) endGroup(pid, SIGTERM);
    }
  } servers{{serverA, serverB, serverD}};
  for (const Node* n : {&a, &b, &d})
    ASSERT_TRUE(waitFor(n->log, "listen on")) << readFile(n->log);

  const auto poll = [&](const fs::path& cfg, const Node& to) {
    return spawn({binkd, "-p", "-P", to.address(), cfg.string()});
  };
  const auto done = [](pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status);
  };

  // 1: a calls b; b sends files of every kind, a sends two.
  queue(b.flowTo(a), files,
        {"0000fffe.mo0", "1234abcd.th1", "NODELIST.123", "nodediff.a23", "abc.tic", "x.zip",
         "x.arj", "x.lzh", "old.bad", "00ab12cd.pkt"});
  queue(a.flowTo(b), files, {"aaaa0001.pkt", "aaaa0002.su0"});
  ASSERT_TRUE(done(poll(a.dir / "a.cfg", b)));
  // 2: b calls a with a file request and a packet.
  queue(b.flowTo(a), files, {"139c0001.req", "00000001.pkt"});
  ASSERT_TRUE(done(poll(b.dir / "b.cfg", a)));
  // 3 and 4: a wrong password, each way.
  ASSERT_TRUE(done(poll(a.dir / "a-wrong.cfg", b)));
  ASSERT_TRUE(done(poll(b.dir / "b-wrong.cfg", a)));
  forgetPolls(a);
  forgetPolls(b);
  // 5: a node that does not answer.
  ASSERT_TRUE(done(poll(a.dir / "a.cfg", dead)));
  // 6: at once, a calls d and b calls a: their lines interleave.
  queue(d.flowTo(a), files, {"dddd0001.we3", "dddd.pak"});
  queue(a.flowTo(d), files, {"aaaa0003.pkt"});
  queue(b.flowTo(a), files, {"bbbb.zoo"});
  const pid_t toD = poll(a.dir / "a.cfg", d);
  const pid_t fromB = poll(b.dir / "b.cfg", a);
  ASSERT_TRUE(done(toD));
  ASSERT_TRUE(done(fromB));
  // 7: b calls a with a file too large to pass before b is killed.
  {
    std::ofstream big(files / "huge.arc", std::ios::binary);
    big.seekp((std::streamoff{1} << 31) - 1);
    big.put('\0');
  }
  writeFile(b.flowTo(a), (files / "huge.arc").string() + "\n");
  const std::string failedFromB = "done (from " + b.address() + ", failed";
  const std::size_t failedBefore = testing::occurrences(readFile(a.log), failedFromB);
  const pid_t killed = poll(b.dir / "b.cfg", a);
  ASSERT_TRUE(waitFor(a.log, "receiving huge.arc"));
  endGroup(killed, SIGKILL);
  ASSERT_TRUE(waitFor(a.log, failedFromB, failedBefore)) << readFile(a.log);
  fs::remove(files / "huge.arc");
  ASSERT_EQ(readFile(a.log).find("rcvd: huge.arc"), std::string::npos)
      << "the large file passed before its sender was killed";
  endGroup(serverA, SIGTERM);
  servers.pids = {serverB, serverD};

  const std::string before = readFile(a.log);
  inst.control[9] = "BINKD.LOG";
  inst.writeControlFile();
  const auto run = runProgramIn(inst.bbs(), "--json -");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& json = run.out;
  // Sessions 1, 3 and 6 made; 2, 4, 6 and 7 received; the call to the node
  // that does not answer is none.
  const std::map<std::string, std::int64_t> expected = {
      {"totalSystemCalls", 7},
      {"totalCallsMade", 3},
      {"totalCallsRcvd", 4},
      {"mailCallsRcvd", 4},
      {"bbsCallsRcvd", 0},
      // 1, 2, both of 6, and 7 before its transfer.
      {"protectedSession", 5},
      {"passWordErrors", 2},
      // 7, killed.
      {"handShakeFailure", 1},
      {"filesPktsRcvd", 15},
      {"mailFilesRcvd", 3},
      {"nodeListRcvd", 1},
      {"nodeDiffRcvd", 1},
      {"ticFilesRcvd", 1},
      {"zipFilesRcvd", 1},
      {"arjFilesRcvd", 1},
      {"lzhFilesRcvd", 1},
      {"arcFilesRcvd", 0},
      {"badFilesRcvd", 1},
      {"pakFilesRcvd", 1},
      {"zooFilesRcvd", 1},
      {"freqRcvd", 1},
      {"filesSent", 3},
      {"binkleyTerm", 0},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(counter(json, name), value) << name;
  EXPECT_NE(json.find("\"style\": \"binkd\""), std::string::npos);
  // Every session that got as far as saying who it was: 1, 2, 6 twice, 7,
  // and the wrong passwords' (the remote names itself before it is refused).
  const std::int64_t versions = static_cast<std::int64_t>(
      testing::occurrences(before, "] VER binkd/"));
  EXPECT_GE(versions, 5);
  const std::size_t named = json.find("\"name\": \"binkd\"");
  ASSERT_NE(named, std::string::npos) << json;
  EXPECT_EQ(counter(json.substr(named), "sessions"), versions);
  // The stamp is the mailer log's, after everything binkd wrote.
  const std::string after = readFile(a.log);
  ASSERT_EQ(after.compare(0, before.size(), before), 0);
  EXPECT_NE(after.find("processed this log", before.size()), std::string::npos);
}

// The year the program gives a binkd date of month `month` and day `day`:
// the run's, or the one before when the date falls later in the year.
int yearOf(int month, int day) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const bool later = month * 100 + day > (local.tm_mon + 1) * 100 + local.tm_mday;
  return local.tm_year + 1900 - (later ? 1 : 0);
}

std::string query(const fs::path& db, const std::string& sql) {
  TempDir out;
  writeFile(out / "sql", sql + ";\n");
  if (testing::runShell("sqlite3 " + testing::quoted(db) + " <" + testing::quoted(out / "sql") +
                        " >" + testing::quoted(out / "rows")) != 0) {
    return "(no sqlite3)";
  }
  return readFile(out / "rows");
}

// The days of a binkd log go to the history under their years, a second run
// adding only what came after; the JSON and the page list the mailers.
TEST(Binkd, ALogsDaysGoToTheHistoryAndTheOutputsNameTheMailers) {
  if (testing::runShell("command -v sqlite3 >/dev/null") != 0) GTEST_SKIP() << "no sqlite3";
  DiskInstallation inst;
  writeFile(inst.fdLog(),
            "\n  31 Dec 23:00:00 [9] BEGIN, binkd/1.1a-115/Linux -s binkd.cfg\n"
            "+ 31 Dec 23:59:00 [10] incoming session with 127.0.0.1\n"
            "- 31 Dec 23:59:00 [10] VER Argus/3.210/ binkp/1.0\n"
            "+ 01 Jan 00:01:00 [11] outgoing session with 127.0.0.1:24554\n"
            "- 01 Jan 00:01:00 [11] VER BinkleyTerm/2.60XE binkp/1.0\n");
  const fs::path db = inst.root() / "h.db";
  const std::string args = "--history " + testing::quoted(db) + " --json - --html page.html";
  auto run = runProgramIn(inst.bbs(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"style\": \"binkd\""), std::string::npos);
  EXPECT_NE(run.out.find("\"name\": \"Argus\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"name\": \"BinkleyTerm\""), std::string::npos);
  const std::string page = readFile(inst.bbs() / "page.html");
  EXPECT_NE(page.find("<tr><th scope=\"row\">Argus</th><td>1</td></tr>"), std::string::npos);
  EXPECT_EQ(query(db, "SELECT style FROM log_positions WHERE log = 'mailer'"), "binkd\n");

  std::ofstream(inst.fdLog(), std::ios::app)
      << "+ 02 Jan 08:00:00 [12] incoming session with 127.0.0.1\n";
  run = runProgramIn(inst.bbs(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string y31 = std::to_string(yearOf(1, 2) - 1), y1 = std::to_string(yearOf(1, 2));
  EXPECT_EQ(query(db,
                  "SELECT day, value FROM day_counts WHERE log = 'mailer' AND "
                  "counter = 'totalSystemCalls' ORDER BY day"),
            y31 + "-12-31|1\n" + y1 + "-01-01|1\n" + y1 + "-01-02|1\n");
}

// binkd's log on the host, its own drive beside the board's: the log is
// named drive-relative on line 10, as under DOS.
TEST(Binkd, ALogOnADriveOfItsOwnIsToldByItsLines) {
  TempDir tmp;
  fs::create_directories(tmp / "c" / "BBS" / "RA");
  fs::create_directories(tmp / "c" / "BBS" / "REPORTS");
  fs::create_directories(tmp / "e");
  writeFile(tmp / "c" / "BBS" / "RA" / "RA.LOG",
            "> 00:19:10  RemoteAccess v2.02 system log created.\r\n");
  writeFile(tmp / "e" / "binkd",
            "\n+ 26 Dec 10:28:10 [31429] incoming session with 127.0.0.1\n"
            "+ 26 Dec 10:28:10 [31429] pwd protected session (MD5)\n");
  writeFile(tmp / "c" / "BBS" / "TALLYRIX.CTL",
            "Board\r\n2:280/428\r\nC:\\BBS\\RA\r\nRA.LOG\r\nC:\\BBS\r\nC:\\BBS\\REPORTS\r\n"
            "STATS.RPT\r\nSTATS.ANS\r\nE:\\\r\nE:BINKD\r\n");
  const auto run = runProgramIn(tmp / "c" / "BBS",
                                "--drive C=" + testing::quoted(tmp / "c") + " --drive E=" +
                                    testing::quoted(tmp / "e") + " --json -");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"style\": \"binkd\""), std::string::npos) << run.out;
  EXPECT_EQ(counter(run.out, "totalSystemCalls"), 1);
  EXPECT_EQ(counter(run.out, "protectedSession"), 1);
}

}  // namespace
}  // namespace tallyrix
