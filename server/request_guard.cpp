// Host and Origin checks against another site's page, and the access token, compared in
// constant time.
#include "server/request_guard.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace server {
namespace {

// Decides whether a request may be served, from its Host, Origin and Authorization values.
// policyFor fixes the accepted values once from the listening address, and refusalOf and
// presentsToken then test a request against that policy without changing it. Host and Origin are
// compared in lower case, while the token must match byte for byte.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool isPlainLoopback(const std::string& address) { return address == "127.0.0.1" || address == "::1"; }

GuardPolicy policyFor(const std::string& address, int port, bool tls, const std::string& token) {
  GuardPolicy policy;
  policy.scheme = tls ? "https" : "http";
  policy.token = token;
  if (isPlainLoopback(address)) {
    std::string suffix = ":" + std::to_string(port);
    // An IPv6 address stands in brackets in a Host header, so ::1 with port 8470 gives [::1]:8470,
    // next to localhost:8470.
    policy.hosts.push_back((address == "::1" ? "[::1]" : address) + suffix);
    policy.hosts.push_back("localhost" + suffix);
  }
  return policy;
}

std::string refusalOf(const GuardPolicy& policy, std::string_view host, std::string_view origin,
                      bool hasHost) {
  std::string hostName = lowered(host);
  if (!policy.hosts.empty()) {
    if (!hasHost) return "the request has no Host header";
    if (std::find(policy.hosts.begin(), policy.hosts.end(), hostName) == policy.hosts.end())
      return "the request's Host is not this server's address";
  }
  // The origin is compared with the Host of the same request, so with a host list it can only
  // match an allowed name. An absent Origin passes.
  if (!origin.empty() && lowered(origin) != policy.scheme + "://" + hostName)
    return "the request comes from another site's page";
  return {};
}

bool presentsToken(const GuardPolicy& policy, std::string_view authorization) {
  if (policy.token.empty()) return true;
  constexpr std::string_view scheme = "Bearer ";
  // The scheme is matched with its capital B and a single space.
  if (!authorization.starts_with(scheme)) return false;
  std::string_view given = authorization.substr(scheme.size());
  // the token's length is no secret; its contents are compared without an early exit
  if (given.size() != policy.token.size()) return false;
  return CRYPTO_memcmp(given.data(), policy.token.data(), given.size()) == 0;
}

std::string randomToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a token");
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High four bits first: the byte 0xa7 becomes "a7".
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

}  // namespace server
