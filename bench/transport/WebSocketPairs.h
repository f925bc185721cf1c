// Plain web-socket receive of one client alone: our client through the
// library's entry points and a Boost.Beast client, each in a process of its
// own that does nothing else, on a server that is never the pace-setter (it
// writes pre-built frames a megabyte per send). The in-process receive pair
// runs both clients in the bench's own process and ours below the transport
// manager, with an observer that counts on the network thread: it leaves out
// the hand-over of each message to the transport's callback thread, which
// every user's message pays, and its clients share the process (and the cores)
// with each other, so its counting client is often no faster than the clients
// it should bound. This pair measures what a user's client spends on the
// same bytes. Its second anchor is Beast with the threads our transport has
// (reads on an event loop, each message counted on another thread), as a
// client of it would use Beast: the one-thread client is the floor that no
// hand-over to another thread can reach. The third anchor is a bare TCP sink
// that only counts the stream's bytes: the floor of any client.
#pragma once

namespace transportbench {

// The mode "--ws-receive ours|beast|beast-threaded|sink PORT COUNT SIZE": connects, asks the
// server for COUNT binary messages of SIZE bytes, counts their bytes as they
// arrive and prints "RESULT <seconds> <cpu seconds>" from the request to the
// last byte. The exit status is 0 when every byte came.
int RunWebSocketReceiver(int argc, char** argv);

}  // namespace transportbench
