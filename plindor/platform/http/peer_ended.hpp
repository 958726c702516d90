// Whether a connection's I/O error says only that the client went: its close frame, the end of
// its stream, a reset, a socket no longer connected, a wait of ours that the client let run out,
// or an operation cut short by our own close of the connection. That is the client's doing,
// logged at warn or below; any other error is one for an operator to look into. Pure; thread-safe.
#pragma once

#include <boost/system/error_code.hpp>

namespace plindor::http {

bool EndedByPeer(const boost::system::error_code& ec);

// Whether it says the peer broke the websocket protocol (a bad frame, an unmasked one, a close
// frame of a bad code, a bad handshake): the peer's fault, logged at warn, not the back end's.
bool BrokeWebSocketProtocol(const boost::system::error_code& ec);

// The code of a websocket's failed read, write or handshake (websocket.hpp): kEndedByPeer,
// kClosedForPeer, or 0 for a fault that is no doing of the peer.
int PeerCode(const boost::system::error_code& ec);

}  // namespace plindor::http
