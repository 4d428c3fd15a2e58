#pragma once

// Asks the session bus, before anything else in the program talks to it, whether a secret
// service is there. A small client of its own: one socket, one deadline for every step,
// bounded reads, replies of the types it asked for, and the socket closed when it returns, so
// a bus that misbehaves costs at most the limit and leaves nothing running.

#include <chrono>
#include <string>
#include <string_view>

namespace qlm_core::keychain {

// A session bus address that names no bus: the bus libraries fail to connect to it at once
// and start none.
inline constexpr char kNoSessionBus[] = "disabled:";

// How long the probe waits for the bus and its answers, all steps together.
inline constexpr std::chrono::milliseconds kBusProbeLimit{3000};

// What asking the session bus found.
enum class SessionBus {
  Unnamed,     // none is named (see session_bus_named): it is not asked
  Silent,      // named, but did not answer within the limit
  NoService,   // answered; no secret service owns its name and none can be started
  Service,     // answered; a secret service owns its name or can be started
  Closed,      // named, but it closed the connection
  Garbled,     // named, but what came back is not the bus protocol
  Refused,     // named, but it refused the login
  Invalid,     // named, but by no address this program dials
  Absent,      // named, but nothing listens there
  ErrorReply,  // answered one of the calls with an error
  WrongReply,  // answered one of the calls with a reply of another type
};

struct BusAnswer {
  SessionBus bus = SessionBus::Unnamed;
  // The element of the address list that answered; empty when none did.
  std::string address;
};

// Asks the bus at the first element of `addresses` that can be reached: the handshake,
// Hello, then NameHasOwner and ListActivatableNames for the secret service's name. Never
// dials "autolaunch:" elements. Blocks for at most `limit`.
BusAnswer ask_session_bus(std::string_view addresses, std::chrono::milliseconds limit);

// Whether the environment names a session bus: DBUS_SESSION_BUS_ADDRESS, unless each of its
// elements is "autolaunch:" or kNoSessionBus, or without it the socket "bus" in
// XDG_RUNTIME_DIR. Without one, asking for the bus would launch a bus daemon that outlives
// the program.
bool session_bus_named();

// The session bus of the environment, asked once; the first answer holds for the run, so
// every user of the bus agrees on it and a stuck bus costs one wait, not one per caller.
const BusAnswer& session_bus_answer(std::chrono::milliseconds limit = kBusProbeLimit);

}  // namespace qlm_core::keychain
