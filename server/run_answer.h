// The answer of POST /api/simulate made from what the worker wrote: its summary and its CSV.
#pragma once

#include <string>
#include <string_view>

namespace server {

// An HTTP status with its JSON body.
struct Answer {
  int status = 500;
  std::string body;
};

// {"error": TEXT} with `status`.
Answer errorAnswer(int status, std::string_view text);

// Reads the trajectory CSV (a header of column names, then rows of numbers or words) into
// a JSON object {name: [values], ...} appended to `out`; numbers are written in the shortest
// form that parses back to the same double, and any other cell as a JSON string. False when
// the text is not such a table (rows of another width, a column name twice).
bool appendTrajectoryColumns(std::string& out, std::string_view csv);

// The answer to a run whose worker ended with `exitStatus` after writing `summary` on its
// standard output (the simulate --json object) and `csv`: 200 for a completed run, 422 with
// the summary, the trajectory up to the stop and the block error for a failed one, 500 when
// the worker's output is not what simulate --json writes.
Answer runAnswer(int exitStatus, std::string_view summary, std::string_view csv,
                 std::string_view standardError = {});

// The answer to a worker that ended with status 2 (bad input): 400 with the command line's
// message, taken from its {"error": TEXT} on standard output or else from its usage line on
// standard error.
Answer badInputAnswer(std::string_view standardOutput, std::string_view standardError);

}  // namespace server
