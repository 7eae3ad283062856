// The checks every request passes before it is served: its Host, its Origin and its token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace server {

// What a listening server accepts.
struct GuardPolicy {
  // The Host values allowed (address:port and localhost:port on a loopback address); empty:
  // any Host (an address beyond the machine, where the token guards instead).
  std::vector<std::string> hosts;
  std::string scheme = "http";  // of the Origin a page of this server sends
  std::string token;            // empty: no token needed
};

// The policy of a server listening on `address` (numeric) and `port`: on 127.0.0.1 and ::1
// the Host must name that address and port or localhost with that port.
GuardPolicy policyFor(const std::string& address, int port, bool tls, const std::string& token);

// Whether `address` is 127.0.0.1 or ::1, the addresses served without TLS.
bool isPlainLoopback(const std::string& address);

// Nothing when the Host and Origin headers (empty when absent) are acceptable, otherwise the
// reason for refusing. An Origin, when sent, must be this server's own (scheme://Host).
std::string refusalOf(const GuardPolicy& policy, std::string_view host, std::string_view origin,
                      bool hasHost);

// Whether an Authorization header presents the token ("Bearer TOKEN"), compared in time that
// does not depend on where the texts differ.
bool presentsToken(const GuardPolicy& policy, std::string_view authorization);

// A fresh random token: 32 bytes from the system's generator as 64 hex digits.
std::string randomToken();

}  // namespace server
