// The plain closed loop: the charts' arithmetic in their written order, RK4, and the CSV rows.
#include "bench/whole_run/plain_closed_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <utility>

namespace bench::whole_run {
namespace {

// Called through volatile pointers, as the host's scalar services call them, so that
// pow(v, 2.0) is the C library's answer rather than the compiler's v * v.
double (*volatile librarySin)(double) = ::sin;
double (*volatile libraryCos)(double) = ::cos;
double (*volatile libraryPow)(double, double) = ::pow;

// the default parameters of both blocks
constexpr double g = 9.81, lS = 0.25, m2 = 2.0, m3 = 0.5, I3S3 = 0.010416666666666666;
constexpr double mii = 0.1, b = 0.5;

double sign(double v) { return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : v == 0.0 ? 0.0 : v; }

// The "sine" demand: positions, velocities and accelerations of both coordinates.
struct Demand {
  double qd[2], qdt[2], qdtt[2];
};

Demand demandAt(double t) {
  constexpr double slideAmplitude = 0.2, slideOffset = 0.1, slideRate = std::numbers::pi / 2;
  constexpr double angleAmplitude = 0.4, angleRate = std::numbers::pi;
  Demand d;
  d.qd[0] = slideOffset + slideAmplitude * std::sin(slideRate * t);
  d.qdt[0] = slideAmplitude * slideRate * std::cos(slideRate * t);
  d.qdtt[0] = -slideAmplitude * slideRate * slideRate * std::sin(slideRate * t);
  d.qd[1] = angleAmplitude * std::sin(angleRate * t);
  d.qdt[1] = angleAmplitude * angleRate * std::cos(angleRate * t);
  d.qdtt[1] = -angleAmplitude * angleRate * angleRate * std::sin(angleRate * t);
  return d;
}

// X := A \ B (A column-major) by Gaussian elimination with partial pivoting: in each column the
// first row of largest magnitude is the pivot; a zero pivot column is left as it is. Zero
// multipliers and zero right-hand entries are skipped, as the module's solver skips them.
void solve5(const double A[25], const double B[5], double X[5]) {
  double a[25];
  std::memcpy(a, A, sizeof a);
  int pivot[5] = {0, 1, 2, 3, 4};
  for (int j = 0; j < 4; ++j) {
    int p = j;
    for (int i = j + 1; i < 5; ++i)
      if (std::fabs(a[p + 5 * j]) < std::fabs(a[i + 5 * j])) p = i;
    if (a[p + 5 * j] != 0.0) {
      if (p != j) {
        pivot[j] = p;
        for (int c = 0; c < 5; ++c) std::swap(a[j + 5 * c], a[p + 5 * c]);
      }
      for (int i = j + 1; i < 5; ++i) a[i + 5 * j] = a[i + 5 * j] / a[j + 5 * j];
    }
    for (int c = j + 1; c < 5; ++c) {
      const double u = a[j + 5 * c];
      if (u == 0.0) continue;
      for (int i = j + 1; i < 5; ++i) a[i + 5 * c] = a[i + 5 * c] + a[i + 5 * j] * -u;
    }
  }
  double x[5];
  std::memcpy(x, B, sizeof x);
  for (int k = 0; k < 5; ++k)
    if (pivot[k] != k) std::swap(x[k], x[pivot[k]]);
  for (int j = 0; j < 5; ++j)
    if (x[j] != 0.0)
      for (int i = j + 1; i < 5; ++i) x[i] = x[i] - x[j] * a[i + 5 * j];
  for (int j = 4; j >= 0; --j) {
    if (x[j] == 0.0) continue;
    x[j] = x[j] / a[j + 5 * j];
    for (int i = 0; i < j; ++i) x[i] = x[i] - x[j] * a[i + 5 * j];
  }
  std::memcpy(X, x, sizeof x);
}

// Solves the system for a non-negative normal force and, when its normal force X[4] is
// negative (or NaN), the one with the friction term's sign reversed; answers true for the first.
bool solveFriction(double A[25], const double B[5], double X[5]) {
  solve5(A, B, X);
  if (std::fabs(X[4]) == X[4]) return true;
  A[20] = -A[20];
  solve5(A, B, X);
  return false;
}

// What one output call of both blocks gives.
struct Signals {
  double F12, M23, epsilt[2], xt[4];
  bool plantNonNegative, controllerNonNegative;
};

// The controller (c3): the accelerations the gains demand, then the drive that gives them.
void controller(const double x[4], const Demand& d, const double epsil[2], Signals& s) {
  double e[2], et[2], qtt[2];
  for (int k = 0; k < 2; ++k) e[k] = d.qd[k] - x[k];
  for (int k = 0; k < 2; ++k) et[k] = d.qdt[k] - x[2 + k];
  // K = diag(100, 100), each product as (0 + K(k,1) v(1)) + K(k,2) v(2)
  auto gain = [](const double v[2], int k) {
    return k == 0 ? (0.0 + 100.0 * v[0]) + 0.0 * v[1] : (0.0 + 0.0 * v[0]) + 100.0 * v[1];
  };
  for (int k = 0; k < 2; ++k) qtt[k] = ((d.qdtt[k] + gain(et, k)) + gain(e, k)) + gain(epsil, k);
  s.epsilt[0] = e[0];
  s.epsilt[1] = e[1];
  const double x12t = x[2], fi23 = x[1], fi23t = x[3], x12tt = qtt[0], fi23tt = qtt[1];
  const double mu = mii * sign(x12t);
  const double C = (-lS) * libraryCos(fi23);
  const double S = (-lS) * librarySin(fi23);
  // unknowns F12, M23, X, Y, N
  double A[25] = {-1.0, 0.0,  0.0, 0.0, 0.0,  0.0, 0.0, 0.0, 0.0, -1.0, -1.0, 0.0, 1.0,
                  0.0,  C,    0.0, -1.0, 0.0, 1.0, S,   mu,  -1.0, 0.0, 0.0,  0.0};
  const double B[5] = {
      ((-b) * x12t) - (m2 * x12tt),
      (-m2) * g,
      ((((m3 * lS) * librarySin(fi23)) * libraryPow(fi23t, 2.0)) - (m3 * x12tt)) -
          (((m3 * lS) * libraryCos(fi23)) * fi23tt),
      (((((-m3) * lS) * libraryCos(fi23)) * libraryPow(fi23t, 2.0)) - (m3 * g)) -
          (((m3 * lS) * librarySin(fi23)) * fi23tt),
      (-I3S3) * fi23tt};
  double X[5];
  s.controllerNonNegative = solveFriction(A, B, X);
  s.F12 = X[0];
  s.M23 = X[1];
}

// The plant (c2): the slide's and the pendulum's accelerations under the drive.
void plant(const double x[4], double F12, double M23, Signals& s) {
  const double x12t = x[2], fi23 = x[1], fi23t = x[3];
  const double mu = mii * sign(x12t);
  const double Kc = (m3 * lS) * libraryCos(fi23);
  const double Ks = (m3 * lS) * librarySin(fi23);
  const double C = (-lS) * libraryCos(fi23);
  const double S = (-lS) * librarySin(fi23);
  // unknowns x12tt, fi23tt, X, Y, N
  double A[25] = {m2,  0.0, m3,   0.0, 0.0, 0.0, 0.0, Kc,  Ks,  I3S3, -1.0, 0.0, 1.0,
                  0.0, C,   0.0, -1.0, 0.0, 1.0, S,   mu,  -1.0, 0.0, 0.0,  0.0};
  const double B[5] = {((-b) * x12t) + F12, (-m2) * g,
                       ((m3 * lS) * librarySin(fi23)) * libraryPow(fi23t, 2.0),
                       ((((-m3) * lS) * libraryCos(fi23)) * libraryPow(fi23t, 2.0)) - (m3 * g), M23};
  double X[5];
  s.plantNonNegative = solveFriction(A, B, X);
  s.xt[0] = x[2];
  s.xt[1] = x[3];
  s.xt[2] = X[0];
  s.xt[3] = X[1];
}

void evaluate(double t, const double y[6], Signals& s) {
  const Demand d = demandAt(t);
  controller(y, d, y + 4, s);
  plant(y, s.F12, s.M23, s);
}

// The rows of trajectory.csv into a fixed buffer, written out whenever it fills: a temporary
// file beside the path, synced, renamed into place and the folder synced.
class CsvFile {
 public:
  bool open(const std::string& path) {
    path_ = path;
    const std::size_t slash = path.rfind('/');
    folder_ = slash == std::string::npos ? "." : path.substr(0, slash);
    temporary_ = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." +
                 path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp-" +
                 std::to_string(::getpid());
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) return fail();
    append("t,x12,fi23,x12t,fi23t,epsil1,epsil2,qd1,qd2,qdt1,qdt2,qdtt1,qdtt2,F12,M23,e1,e2,"
           "plant_branch,controller_branch\n");
    return true;
  }

  void row(double t, const double y[6], const Demand& d, const Signals& s) {
    if (used_ + kRowMost > sizeof buffer_) drain();
    number(t);
    for (int i = 0; i < 6; ++i) number(y[i]);
    for (double v : d.qd) number(v);
    for (double v : d.qdt) number(v);
    for (double v : d.qdtt) number(v);
    number(s.F12);
    number(s.M23);
    number(s.epsilt[0]);
    number(s.epsilt[1]);
    append(s.plantNonNegative ? "pos," : "neg,");
    append(s.controllerNonNegative ? "pos\n" : "neg\n");
  }

  bool commit() {
    drain();
    if (!error_.empty()) return false;
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) return fail();
    fd_ = -1;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return fail();
    const int folder = ::open(folder_.c_str(), O_RDONLY);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
    return true;
  }

  ~CsvFile() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(temporary_.c_str());
    }
  }

  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kRowMost = 19 * 32;  // 17 numbers of at most 24 characters

  // The shortest form that parses back to the same double; -0.0 keeps its sign, and NaN and
  // the infinities are NaN, Inf and -Inf.
  void number(double v) {
    char* at = buffer_ + used_;
    if (std::isnan(v)) {
      std::memcpy(at, "NaN", 3);
      at += 3;
    } else if (std::isinf(v)) {
      const char* text = v > 0 ? "Inf" : "-Inf";
      std::memcpy(at, text, std::strlen(text));
      at += std::strlen(text);
    } else if (v == 0 && std::signbit(v)) {
      std::memcpy(at, "-0.0", 4);
      at += 4;
    } else {
      at = std::to_chars(at, buffer_ + sizeof buffer_, v).ptr;
    }
    *at++ = ',';
    used_ = static_cast<std::size_t>(at - buffer_);
  }

  void append(const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
  }

  void drain() {
    std::size_t done = 0;
    while (error_.empty() && done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail();
      else done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

  bool fail() {
    if (error_.empty()) error_ = "cannot write '" + path_ + "': " + std::strerror(errno);
    return false;
  }

  std::string path_, folder_, temporary_, error_;
  int fd_ = -1;
  char buffer_[1 << 16];
  std::size_t used_ = 0;
};

}  // namespace

PlainRunResult runPlainClosedLoop(double tEnd, double h, const std::string& csvPath) {
  PlainRunResult result;
  CsvFile csv;
  const bool writing = !csvPath.empty();
  if (writing && !csv.open(csvPath)) {
    result.error = csv.error();
    return result;
  }
  // RK4's tableau, applied as the simulator's solver applies every explicit method: each stage's
  // states y + h * sum(a[s][j] k[j]) in the order of j, the new states y + h * sum(b[s] k[s])
  constexpr double c[4] = {0, 0.5, 0.5, 1};
  constexpr double a[4][4] = {{0, 0, 0, 0}, {0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 1, 0}};
  constexpr double weight[4] = {1.0 / 6, 1.0 / 3, 1.0 / 3, 1.0 / 6};
  const long long last = static_cast<long long>(std::round(tEnd / h));
  double y[6] = {};
  for (long long step = 0;; ++step) {
    const double t = static_cast<double>(step) * h;
    // the major step: both blocks at the step's start, recorded
    Signals major;
    evaluate(t, y, major);
    if (writing) csv.row(t, y, demandAt(t), major);
    ++result.rows;
    result.endTime = t;
    std::memcpy(result.finalState.data(), y, sizeof y);
    if (step >= last) break;
    // the later stages, then the new states
    double k[4][6];
    for (int i = 0; i < 4; ++i) k[0][i] = major.xt[i];
    k[0][4] = major.epsilt[0];
    k[0][5] = major.epsilt[1];
    for (int s = 1; s < 4; ++s) {
      double stage[6];
      for (int i = 0; i < 6; ++i) {
        double sum = 0;
        for (int j = 0; j < s; ++j) sum += a[s][j] * k[j][i];
        stage[i] = y[i] + h * sum;
      }
      Signals minor;
      evaluate(t + c[s] * h, stage, minor);
      for (int i = 0; i < 4; ++i) k[s][i] = minor.xt[i];
      k[s][4] = minor.epsilt[0];
      k[s][5] = minor.epsilt[1];
    }
    for (int i = 0; i < 6; ++i) {
      double sum = 0;
      for (int s = 0; s < 4; ++s) sum += weight[s] * k[s][i];
      y[i] = y[i] + h * sum;
    }
  }
  if (writing && !csv.commit()) result.error = csv.error();
  return result;
}

}  // namespace bench::whole_run
