#pragma once

#include <string>

namespace tallyrix::testing {

// A mailer-log session of every kind of mark: coloured and plain marks, a
// received file's strip, and lines that count in several steps.
inline const std::string kFdSession =
    "\r\n"
    "----------  Tue 01 Jan 93, FD 2.02\r\n"
    "+ 00:00:00  Begin, FrontDoor 2.02 (Mailer)\r\n"
    "+ 00:50:01  Calling 2:292/817, Night Owl BBS (87-36-5852576)\r\n"
    "= 00:00:10  CONNECT 9600/ARQ/V32BIS\r\n"
    "  00:16:53  sType: EMSI\r\n"
    "* 00:17:10  Using: FrontDoor 2.02\r\n"
    ": 00:17:11  Rcvd C:\\FD\\INBOUND\\E0443216.MO1; 4143b, 9s, 784 cps\r\n"
    ": 00:17:19  Msg #58 from 2:280/428 to Sysop\r\n"
    ": 01:08:01  Sent C:\\FD\\OUTBOUND\\DC5B1068.MO3; 56209b, 30s, 880 cps\r\n"
    "= 00:17:23  NO CARRIER\r\n"
    "+ 00:33:42  Incoming call at 19200 bps\r\n"
    "= 00:33:40  BUSY\r\n";

inline std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

}  // namespace tallyrix::testing
