// The MPI ranks' driver: batches of run numbers from rank 0 on request, one message per run back.
#include "sweep/mpi_sweep.h"

#include <cstdlib>
#include <stdexcept>

#ifdef QUARVELIN_HAVE_MPI
#include <mpi.h>

#include "simulator/input_error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <utility>
#include <vector>
#endif

namespace sweep {

bool startedByMpiLauncher() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

#ifndef QUARVELIN_HAVE_MPI

bool mpiBuilt() { return false; }

MpiRanks::MpiRanks() { throw std::runtime_error("this build does not have MPI"); }
MpiRanks::~MpiRanks() = default;
std::string MpiRanks::runOnRanks(const std::string&, long long, long long, const RunOne&,
                                 const std::function<bool(const RunResult&)>&) {
  return "this build does not have MPI";
}
void MpiRanks::endOthers() {}
int MpiRanks::serveRank(const std::string&, const std::string&, const RunOne&) { return 1; }

#else

namespace {

// The messages: a rank's first word (its host, then '=' and the study's hash or '!' and why it
// could not read the study), its wish for one more batch, one run's result (the run number and
// the wall time as 8 bytes each, then the row); rank 0's batch (first and end run) and the end.
enum Tag : int { kHello = 1, kWant = 2, kResult = 3, kBatch = 4, kEnd = 5 };

// Batches shrink as the runs run out, so that the last ones end close together.
long long batchSize(long long left, int ranks) {
  return std::clamp<long long>(left / (4LL * ranks), 1, 16);
}

std::string receiveBytes(const MPI_Status& probed) {
  int count = 0;
  MPI_Get_count(&probed, MPI_BYTE, &count);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  MPI_Recv(bytes.data(), count, MPI_BYTE, probed.MPI_SOURCE, probed.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  return bytes;
}

// Messages on their way: sent without waiting for the receiver, whose progress may be a run
// away (a blocking send can wait for it once the shared-memory channel is full), each kept
// until it is gone.
class Outbox {
 public:
  Outbox() = default;
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;
  ~Outbox() {
    // what is still on its way goes on without us (MPI_Finalize completes it)
    for (Pending& p : pending_) MPI_Request_free(&p.request);
  }
  void send(std::string bytes, int to, int tag) {
    collect();
    pending_.push_back(Pending{std::move(bytes), MPI_REQUEST_NULL});
    Pending& p = pending_.back();
    MPI_Isend(p.bytes.data(), static_cast<int>(p.bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD,
              &p.request);
  }
  // Drops the messages that are gone (and lets the others progress).
  void collect() {
    for (auto it = pending_.begin(); it != pending_.end();) {
      int done = 0;
      MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
      it = done ? pending_.erase(it) : std::next(it);
    }
  }
  // Waits until every message is gone.
  void flush() {
    for (Pending& p : pending_) MPI_Wait(&p.request, MPI_STATUS_IGNORE);
    pending_.clear();
  }

 private:
  struct Pending {
    std::string bytes;
    MPI_Request request;
  };
  std::list<Pending> pending_;  // stable addresses while MPI reads the bytes
};

std::string bytesOf(const long long (&numbers)[2]) {
  return std::string(reinterpret_cast<const char*>(numbers), sizeof numbers);
}

bool sessionMade = false;

}  // namespace

bool mpiBuilt() { return true; }

MpiRanks::MpiRanks() {
  if (sessionMade) throw std::runtime_error("MPI was started already in this process");
  sessionMade = true;
  MPI_Init(nullptr, nullptr);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  char name[MPI_MAX_PROCESSOR_NAME] = {};
  int length = 0;
  MPI_Get_processor_name(name, &length);
  host_.assign(name, static_cast<std::size_t>(std::max(length, 0)));
}

MpiRanks::~MpiRanks() {
  if (rank_ == 0) endOthers();
  MPI_Finalize();
}

void MpiRanks::endOthers() {
  if (rank_ != 0 || othersEnded_) return;
  othersEnded_ = true;
  // every rank reads it between runs or while it waits
  Outbox outbox;
  for (int r = 1; r < size_; ++r) outbox.send(std::string(), r, kEnd);
  outbox.flush();
}

std::string MpiRanks::runOnRanks(const std::string& studyHash, long long first, long long end,
                                 const RunOne& runOne,
                                 const std::function<bool(const RunResult&)>& onResult) {
  long long next = first;  // the first run not handed out yet
  long long received = 0;
  const long long total = end - first;
  std::string failure;
  Outbox outbox;

  auto give = [&](int to) {
    if (next >= end) return;  // the rank waits for the end
    const long long batch[2] = {next, next + std::min(batchSize(end - next, size_), end - next)};
    next = batch[1];
    outbox.send(bytesOf(batch), to, kBatch);
  };
  auto take = [&](RunResult result) {
    ++received;
    if (!onResult(result) && failure.empty()) failure = "the sweep was stopped";
  };
  auto handle = [&](const MPI_Status& probed) {
    const int from = probed.MPI_SOURCE;
    std::string bytes = receiveBytes(probed);
    if (probed.MPI_TAG == kHello) {
      const std::size_t cut = bytes.find('\n');
      const std::string host = bytes.substr(0, cut);
      const std::string said = cut == std::string::npos ? "" : bytes.substr(cut + 1);
      const std::string where = "rank " + std::to_string(from) + " (on " + host + ")";
      if (said.empty() || said[0] == '!')
        failure = where + " could not read the study: " + (said.empty() ? "" : said.substr(1));
      else if (said.substr(1) != studyHash)
        failure = where + " read another study file (fnv1a64:" + said.substr(1) +
                  ", rank 0 read fnv1a64:" + studyHash + ")";
      else {
        give(from);  // one to run and one waiting, so that a rank never waits for rank 0
        give(from);
      }
    } else if (probed.MPI_TAG == kWant) {
      give(from);
    } else if (probed.MPI_TAG == kResult && bytes.size() >= 16) {
      RunResult result;
      std::memcpy(&result.run, bytes.data(), 8);
      std::memcpy(&result.wallSeconds, bytes.data() + 8, 8);
      result.row = bytes.substr(16);
      result.worker = from;
      if (result.run < first || result.run >= end) {
        failure = "rank " + std::to_string(from) + " sent run " + std::to_string(result.run) +
                  ", which is not one of runs " + std::to_string(first) + " to " +
                  std::to_string(end - 1);
        return;
      }
      take(std::move(result));
    } else {
      failure = "rank " + std::to_string(from) + " sent a message of an unknown kind";
    }
  };

  // every rank's first word before rank 0 runs anything, so that none waits a run for it
  for (int hellos = 0; hellos < size_ - 1 && failure.empty();) {
    MPI_Status probed;
    MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &probed);
    hellos += probed.MPI_TAG == kHello;
    handle(probed);
  }
  while (failure.empty() && received < total) {
    // the requests and results that came in, then one run here, or a wait for the others
    int waiting = 0;
    MPI_Status probed;
    while (failure.empty() &&
           (MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &probed), waiting))
      handle(probed);
    if (!failure.empty() || received == total) break;
    if (next < end) {
      RunResult result;
      result.run = next++;
      result.row = runOne(result.run, result.wallSeconds);
      take(std::move(result));
    } else {
      MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &probed);
      handle(probed);
    }
  }
  outbox.flush();  // the batches given, before the end that follows them
  endOthers();
  return failure;
}

int MpiRanks::serveRank(const std::string& studyHash, const std::string& readError,
                        const RunOne& runOne) {
  Outbox outbox;
  outbox.send(host_ + "\n" + (readError.empty() ? "=" + studyHash : "!" + readError), 0, kHello);
  std::deque<std::pair<long long, long long>> batches;
  for (;;) {
    // the messages that came; a wait for one when there is nothing to run
    bool wait = batches.empty();
    for (;;) {
      MPI_Status probed;
      int waiting = 0;
      if (wait) {
        MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &probed);
        waiting = 1;
        wait = false;
      } else {
        MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &probed);
      }
      if (!waiting) break;
      const std::string bytes = receiveBytes(probed);
      if (probed.MPI_TAG == kEnd) return 0;
      long long batch[2] = {0, 0};
      if (bytes.size() != sizeof batch) continue;
      std::memcpy(batch, bytes.data(), sizeof batch);
      if (readError.empty()) batches.emplace_back(batch[0], batch[1]);
    }
    if (batches.empty()) continue;
    const auto [from, to] = batches.front();
    batches.pop_front();
    outbox.send(std::string(), 0, kWant);  // the next batch, while this one runs
    for (long long run = from; run < to; ++run) {
      // rank 0 ends the sweep early when it failed: no run more
      int ended = 0;
      MPI_Status probed;
      MPI_Iprobe(0, kEnd, MPI_COMM_WORLD, &ended, &probed);
      if (ended) {
        receiveBytes(probed);
        return 0;
      }
      double wall = 0;
      std::string row, why;
      try {
        row = runOne(run, wall);
      } catch (const simulator::InputError& e) {
        why = e.reason;
      } catch (const std::exception& e) {
        why = e.what();
      }
      if (!why.empty()) {
        // a run that cannot be carried out here ends the whole job, as a dead rank would
        std::fprintf(stderr, "quarvelin sweep: rank %d (on %s): run %lld: %s\n", rank_,
                     host_.c_str(), run, why.c_str());
        std::fflush(stderr);
        MPI_Abort(MPI_COMM_WORLD, 1);
      }
      std::string bytes(16, '\0');
      std::memcpy(bytes.data(), &run, 8);
      std::memcpy(bytes.data() + 8, &wall, 8);
      outbox.send(bytes + row, 0, kResult);
    }
  }
}

#endif

}  // namespace sweep
