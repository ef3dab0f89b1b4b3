#pragma once

#include <string>

// A listening socket handed over by whoever started the server, the way a
// service manager does it on the first connection: LISTEN_PID names this
// process, LISTEN_FDS counts the sockets, and the first one is descriptor 3.
struct HandedSocket
{
    enum class Kind { None, Socket, Unusable };
    Kind kind = Kind::None;
    int descriptor = -1;  // Socket: a listening TCP socket on an IPv4 loopback address
    int port = 0;         // Socket: the port it listens on
    std::string error;    // Unusable: why
};

// Reads the hand-over and removes LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES
// from the environment, whether or not they were meant for this process, so
// that nothing started from here takes them as its own.  Sockets beyond the
// first are closed: the server serves on one.
HandedSocket takeHandedSocket();
