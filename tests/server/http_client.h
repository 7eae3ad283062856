// Plain HTTP requests written by hand, so that the tests choose every header (Host, Origin),
// and a connection that can be dropped in the middle of a run.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace servertest {

struct Reply {
  int status = -1;  // -1: no answer
  std::string headers;
  std::string body;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The text of a request with Connection: close; a Host header only when `host` is not empty.
std::string requestText(const std::string& method, const std::string& path, const std::string& host,
                        const HeaderList& headers = {}, const std::string& body = "");

// Sends `request` to address:port and reads the answer to the end.
Reply exchange(const std::string& address, int port, const std::string& request);

// A connection that sends a request and is then closed without reading the answer.
class DroppedConnection {
 public:
  DroppedConnection(const std::string& address, int port, const std::string& request);
  ~DroppedConnection();
  bool sent() const { return sent_; }
  void close();

 private:
  int fd_ = -1;
  bool sent_ = false;
};

}  // namespace servertest

namespace servertest {

// POST /api/simulate with a JSON body, its Host header `host`, and `headers` besides.
std::string simulateRequest(const std::string& host, const std::string& body,
                            const HeaderList& headers = {});

}  // namespace servertest
