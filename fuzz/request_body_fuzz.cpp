// Fuzz target: the server's readers of request bodies and of a worker's output. Input: one
// byte choosing the reader, then the text it reads: the body of POST /api/simulate, a
// trajectory CSV, or a worker's standard output and error (split at the first NUL byte).
//
// What must hold: no crash, no fault (AddressSanitizer, UBSan), no leak; a body that is read
// gives only `--name=value` options of the table and files of the fixed names; a refused body
// has a reason; every answer built is one valid JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/api_request.h"
#include "server/run_answer.h"
#include "simulator/json.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "request body fuzz: %s\n", what);
  std::abort();
}

void requireJsonObject(const std::string& text) {
  auto parsed = simulator::json::parse(text);
  require(parsed && parsed->isObject(), "an answer is not one JSON object");
}

constexpr const char* kAllowed[] = {"--t-end=", "--step=", "--solver=", "--trajectory=",
                                    "--x0=", "--params=", "--f12-limit=", "--m23-limit=",
                                    "--noise=", "--noise-period=", "--seed=", "--coverage"};

void readBody(std::string_view body) {
  server::RequestReading reading = server::readRunRequest(body);
  if (!reading.ok) {
    require(!reading.error.empty(), "a refused body without a reason");
    requireJsonObject(server::errorAnswer(400, reading.error).body);
    return;
  }
  for (const std::string& option : reading.request.options) {
    bool known = false;
    for (const char* prefix : kAllowed) known = known || option.rfind(prefix, 0) == 0;
    require(known, "an option outside the table");
    require(option.find('\0') == std::string::npos, "a NUL in an option");
  }
  for (const auto& [name, contents] : reading.request.files)
    require(name == server::kParamsFileName || name == server::kDemandFileName,
            "a file outside the fixed names");
  if (auto params = reading.request.files.empty() ? nullptr : &reading.request.files.front();
      params && params->first == server::kParamsFileName)
    require(simulator::json::parse(params->second).has_value(), "the params file is not JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      readBody(text);
      break;
    case 1: {
      std::string out;
      if (server::appendTrajectoryColumns(out, text)) requireJsonObject(out);
      requireJsonObject(server::runAnswer(0, "{\"status\":\"completed\"}", text).body);
      break;
    }
    case 2: {
      std::size_t split = text.find('\0');
      std::string_view out = text.substr(0, split);
      std::string_view err = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
      requireJsonObject(server::badInputAnswer(out, err).body);
      requireJsonObject(server::runAnswer(1, out, err).body);
      break;
    }
  }
  return 0;
}
