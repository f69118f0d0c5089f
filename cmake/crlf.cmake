# cmake -DIN=<file> -DOUT=<file> -P crlf.cmake: the text of IN with CRLF line
# ends (a CR already before an LF is kept, not doubled).
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
