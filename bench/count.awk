# What an operator might write instead of Tallyrix: eight of its counts,
# with the same tests at the same columns (the event text from column 13).
# Usage: awk -f count.awk RA.LOG FD.LOG

{
  text = substr($0, 13)
  if (FILENAME == ARGV[1]) {
    if (index(text, "Lost carrier") == 1) lostCarrier++
    if (index(text, "Download") == 1) downLoads++
    if (index(text, "Reading message") == 1) readingMessages++
    if (index(text, "Message #") == 1 && index($0, "posted")) messagesPosted++
  } else {
    if (index(text, "Incoming call at") == 1) bbsCallsRcvd++
    if (index(text, "CONNECT 2400") == 1) baud2400++
    if (index(text, "Calling ") == 1) totalCallsMade++
    if (index(text, "Rcvd ") == 1 && index($0, ".ZIP;")) zipFilesRcvd++
  }
}

END {
  printf "lostCarrier=%d downLoads=%d readingMessages=%d messagesPosted=%d\n", lostCarrier, downLoads, readingMessages, messagesPosted
  printf "bbsCallsRcvd=%d baud2400=%d totalCallsMade=%d zipFilesRcvd=%d\n", bbsCallsRcvd, baud2400, totalCallsMade, zipFilesRcvd
}
