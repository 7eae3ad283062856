// Hand-written HTTP/1.1 over a TCP socket for the server's tests.
#include "tests/server/http_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace servertest {
namespace {

// A peer that closes first must fail a write, not end the test program.
const bool kIgnoresBrokenPipes = [] {
  ::signal(SIGPIPE, SIG_IGN);
  // The value only gives the constant an initializer, which runs the lambda during static
  // initialization.
  return true;
}();

// Returns a connected descriptor that the caller must close, or -1. Only numeric addresses work,
// since no name lookup is made.
int connectTo(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // An IPv6 address may come in the brackets that a Host header needs, but getaddrinfo wants it
  // bare: "[::1]" has 5 characters, and substr(1, 3) leaves "::1".
  std::string bare = address.size() > 2 && address.front() == '[' ? address.substr(1, address.size() - 2)
                                                                  : address;
  if (::getaddrinfo(bare.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  // SOCK_CLOEXEC keeps the socket out of programs the tests start; a copy there would hold the
  // connection open after close().
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

bool sendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  // send may take only part of the text, so each round goes on from the first unsent byte.
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string requestText(const std::string& method, const std::string& path, const std::string& host,
                        const HeaderList& headers, const std::string& body) {
  std::string text = method + " " + path + " HTTP/1.1\r\n";
  if (!host.empty()) text += "Host: " + host + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  if (method != "GET") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Asking the server to close is what lets exchange read until the end of the stream without
  // working out the body's length.
  text += "Connection: close\r\n\r\n" + body;
  return text;
}

Reply exchange(const std::string& address, int port, const std::string& request) {
  Reply reply;
  int fd = connectTo(address, port);
  if (fd < 0) return reply;
  std::string answer;
  if (sendAll(fd, request)) {
    char buffer[65536];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      // The 120 s limit applies to each wait for data, not to the whole answer.
      if (::poll(&p, 1, 120000) <= 0) break;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  std::size_t end = answer.find("\r\n\r\n");
  // rfind from position 0 tests the prefix only. An answer without it or without the blank line
  // leaves status at -1.
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
  // "HTTP/1.1 " is 9 characters long, so the number starts at offset 9.
  reply.status = std::atoi(answer.c_str() + 9);
  reply.headers = answer.substr(0, end);
  reply.body = answer.substr(end + 4);
  return reply;
}

DroppedConnection::DroppedConnection(const std::string& address, int port, const std::string& request)
    : fd_(connectTo(address, port)) {
  sent_ = fd_ >= 0 && sendAll(fd_, request);
}

DroppedConnection::~DroppedConnection() { close(); }

void DroppedConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting the descriptor lets the destructor run after an explicit close() without closing a
  // number that may since belong to another file.
  fd_ = -1;
}

}  // namespace servertest

namespace servertest {

std::string simulateRequest(const std::string& host, const std::string& body,
                            const HeaderList& headers) {
  HeaderList all{{"Content-Type", "application/json"}};
  // The caller's headers are added after Content-Type and do not replace it.
  all.insert(all.end(), headers.begin(), headers.end());
  return requestText("POST", "/api/simulate", host, all, body);
}

}  // namespace servertest
