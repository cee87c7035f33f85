  Board  

 C:\RA\ 
RA.LOG\
\BBS|
/R/
S.RPT
;
;
FD.LOG
