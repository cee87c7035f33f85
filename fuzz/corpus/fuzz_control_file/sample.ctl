Millbrook Board
2:280/428
RA\
RA.LOG
..\
..\REPORTS\
STATS.RPT
STATS.ANS
..\FD\
FD.LOG
