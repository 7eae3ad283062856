// `quarvelin simulate`: the model's closed loop over time, its summary, trajectory and picture.
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bindings/reference/reference_host.h"
#include "simhost/reference_block.h"
#include "simulator/adaptive_loop.h"
#include "simulator/closed_loop.h"
#include "simulator/file_output.h"
#include "simulator/json.h"
#include "simulator/mx_json.h"
#include "simulator/simulate_output.h"
#include "simulator/simulation_run.h"
#include "simulator/trajectory_picture.h"
#include "tools/quarvelin/cli_common.h"
#include "tools/quarvelin/commands.h"
#include "tools/quarvelin/simulate_options.h"

namespace cli {

using namespace simulator;

// Takes one simulation from the command line to its files, summary and exit status. runSimulate
// turns the arguments into a SimulateSettings and either prints the help or hands them to
// simulate, which claims the output directory, opens the files, runs the loop through
// runSimulation and then commits or abandons what was written. Bad input travels as a UsageError.
// The order matters: the directory is locked before leftovers are removed and files opened, and
// the files are committed before the summary is printed, because the summary lists them.
const char* const kSimulateHelp =
    "Usage: quarvelin simulate [options]\n"
    "\n"
    "Runs the model's closed loop: the controller block (chart c3_Quarvelin) and the plant block\n"
    "(chart c2_Quarvelin), each called only through mexFunction in the block-diagram host's\n"
    "order (set-up 111, start 117, initialize 102, enable 139, output calls 104, disable 140,\n"
    "terminate 107; parameter updates 118). The host wires the demand, x and epsil into the\n"
    "controller, its F12 and M23 with x into the plant, and integrates x from the plant's xt and\n"
    "epsil from the controller's epsilt. With a fixed-step solver every stage makes one output\n"
    "call of both blocks: the first of a step as a major time step, the others as minor ones.\n"
    "With an adaptive solver every evaluation of the derivative (each stage, and for bdf each\n"
    "column of its difference-quotient Jacobian) is one output call of both blocks as a minor\n"
    "time step; after each accepted step the host makes one more output call at the accepted\n"
    "time and states as a major time step, which gives the row, the friction-branch counts\n"
    "and the coverage. The summary counts the derivative evaluations apart from these calls.\n"
    "\n"
    "Options:\n"
    "  --t-end T          the absolute end time in s (default 10)\n"
    "  --step H           the fixed step in s, positive (default 0.001); fixed-step solvers only\n"
    "  --solver NAME      fixed step: rk4 (default, four stages), heun (two), euler (one);\n"
    "                     adaptive (SUNDIALS; not in builds without it):\n"
    "                       dopri5        Dormand-Prince 5(4), explicit (ARKODE)\n"
    "                       bs23          Bogacki-Shampine 3(2), explicit, for loose tolerances\n"
    "                       bdf           variable-order BDF (CVODE), dense Newton solver and\n"
    "                                     difference-quotient Jacobian, for stiff parameters\n"
    "                                     such as a very high b\n"
    "  --rtol R           adaptive: the relative tolerance, 0 < R < 1 (default 1e-6)\n"
    "  --atol A           adaptive: the absolute tolerance, one number >= 0 for every state or\n"
    "                     six: x12,fi23,x12t,fi23t,epsil1,epsil2 (default 1e-8)\n"
    "  --max-step H       adaptive: the largest step in s (default none)\n"
    "  --initial-step H   adaptive: the first step after each start of the integrator (default:\n"
    "                     the solver's estimate for bdf, the step before the restart for the\n"
    "                     explicit pairs)\n"
    "  --output-step H    adaptive: rows on the grid k H, their states from the solver's dense\n"
    "                     output, each with a minor-step output call for F12, M23 and the\n"
    "                     branches (default: a row at each accepted step)\n"
    "  --zero-crossing on|off  adaptive: end a step where the slide's velocity changes sign (the\n"
    "                     Coulomb friction's switch), located by the solver's root finding, and\n"
    "                     restart there (default off)\n"
    "                     An adaptive solver steps onto the demand's breakpoints (the ends of\n"
    "                     the rest-to-rest move, every row of a CSV demand), the parameter\n"
    "                     changes and the noise's sample times, and starts afresh there, never\n"
    "                     stepping across one.\n"
    "  --trajectory NAME  the demand: a built-in name or a FILE.csv (default sine)\n"
    "                       sine          x12d = 0.1 + 0.2 sin(pi t / 2) m, fi23d = 0.4 sin(pi t) rad\n"
    "                       rest-to-rest  the slide moves 0.5 m from 1 s to 4 s (quintic),\n"
    "                                     the pendulum held hanging at 0\n"
    "                     a CSV file has a header line naming the columns t, qd1, qd2, qdt1,\n"
    "                     qdt2, qdtt1, qdtt2 (any order, others ignored; qd1 the slide in m, qd2\n"
    "                     the angle in rad); rows by increasing t, interpolated linearly and held\n"
    "                     beyond the ends. A trajectory.csv written by this command is one.\n"
    "  --params FILE      a JSON object of parameters by name, over the defaults g 9.81,\n"
    "                     l3 0.5, lS 0.25, m2 2, m3 0.5, I3S3 0.010416666666666666, mii 0.1,\n"
    "                     b 0.5; top-level names go to both blocks, and the members\n"
    "                     \"plant\": {...} and \"controller\": {...} override them for one block\n"
    "                     (a plant unlike the controller's model of it). The parameters are\n"
    "                     independent, as the blocks have them: I3S3 (the pendulum's inertia\n"
    "                     about its centre, by default that of the default pendulum) does not\n"
    "                     follow m3; l3 is read by the controller block only and used by\n"
    "                     neither chart's equations. A member \"changes\": [{\"t\":5,\"m3\":1},\n"
    "                     {\"t\":6,\"plant\":{\"b\":1}}, ...] changes parameters from a time on\n"
    "                     (the blocks get new dialog values and a parameter update). Values no\n"
    "                     mechanism can have are bad input: not finite, a negative mass, inertia,\n"
    "                     length, friction coefficient (mii) or damping (b), m2 = 0, or\n"
    "                     I3S3 + m3 lS^2 = 0\n"
    "  --f12-limit N      the plant receives F12 limited to [-N, N] (default: no limit)\n"
    "  --m23-limit N      the same for M23, in N m\n"
    "  --noise A,B,C,D    the controller sees x plus normal noise of these standard deviations\n"
    "                     (x12, fi23, x12t, fi23t; default none), sampled and held\n"
    "  --noise-period P   the noise's sample period in s (default 0.01); a sample is drawn at\n"
    "                     the first major step at or after each k P and held until the next\n"
    "  --seed S           the run's seed, a whole number from 0 to 2^53 (default 0); the noise\n"
    "                     comes from xoshiro256** seeded by SplitMix64, made normal by\n"
    "                     Marsaglia's polar method\n"
    "  --x0 A,B,C,D       the initial x12, fi23, x12t, fi23t (default 0,0,0,0); epsil starts 0\n"
    "  --max-steps N      the most major steps the run takes (default: no bound); a run that\n"
    "                     takes them all before --t-end stops there with status step_limit\n"
    "  --out DIR          where trajectory.csv and trajectory.png go (default quarvelin-run)\n"
    "  --no-plot          no trajectory.png\n"
    "  --no-progress      no progress bar (shown on standard error only when it is a terminal)\n"
    "  --coverage         adds the script lines each chart ran and each decision's outcomes\n"
    "                     in every output call (the friction-branch counts are always the\n"
    "                     major steps')\n"
    "  --json             the summary as one JSON object on standard output (bad input:\n"
    "                     {\"error\": TEXT} and exit status 2)\n"
    "  --save-state FILE  writes the final operating point: each block's SimState (flag 144),\n"
    "                     the integrator states x and epsil, the time and the step, and the run:\n"
    "                     both blocks' parameters, the changes still to come, the trajectory (a\n"
    "                     table by its path relative to FILE's folder and its FNV-1a hash), the\n"
    "                     solver, the step, the limits and the noise with its generator's state\n"
    "  --load-state FILE  starts from a saved operating point (flag 145) and continues its run;\n"
    "                     an option given overrides the saved one (the summary says which), a\n"
    "                     table changed since is refused unless --trajectory is given. --t-end\n"
    "                     stays the absolute end, and with the same step the run continues bit\n"
    "                     for bit; an adaptive solver starts afresh there (its history is not\n"
    "                     saved), so its continuation agrees with an unbroken run within the\n"
    "                     tolerances. A first-version file (states only) loads with a note\n"
    "  --help             this text\n"
    "\n"
    "The summary on standard output: a line at the top when solves met a singular system, the\n"
    "steps and output calls (adaptive: also the solver's rejected steps, smallest and largest\n"
    "step and restarts), simulated and wall time, both blocks' parameters (each where they\n"
    "differ), the tracking error e = qd - position of x12 and fi23: its RMS weighted by time\n"
    "(trapezoids over the rows), its largest magnitude, its RMS over the first and the last\n"
    "tenth of the run; for rest-to-rest the settling time after the move's end (into 2 % of the\n"
    "move for x12, 0.01 rad for fi23, for good), the overshoot and the final error; the peaks of\n"
    "|F12| and |M23|, the drives' work (integral of F12 x12t + M23 fi23t) and absolute energy\n"
    "(integral of |F12 x12t| + |M23 fi23t|), the time at a limit, the final state (numbers that\n"
    "parse back to the same doubles), how often each chart's friction decision chose the system\n"
    "for a normal force N >= 0 or N < 0 (from the debugger run-time's decision reports), every\n"
    "warning with its count, the block error if any, and the files written. A figure that a run\n"
    "stopped early cannot know is n/a (null with --json).\n"
    "\n"
    "trajectory.csv: one row per major step (or grid time) with the columns t, x12, fi23, x12t, fi23t, epsil1,\n"
    "epsil2, qd1, qd2, qdt1, qdt2, qdtt1, qdtt2, F12, M23, e1, e2 (e = qd - position, the\n"
    "controller's epsilt), plant_branch, controller_branch (pos: N >= 0, neg: N < 0).\n"
    "trajectory.png: demanded against simulated positions, the tracking errors, F12 and M23,\n"
    "with each parameter change and an early stop marked (drawn in the process; a build\n"
    "without the drawing library, the 32-bit Windows one, says that it draws no picture).\n"
    "\n"
    "Each file is written to a temporary file beside it (.NAME.tmp-PID-RANDOM), synced and\n"
    "renamed into place once complete: a file is either the earlier run's or all of this one's,\n"
    "and only files written whole are listed. Temporary files that a killed run left are removed\n"
    "by the next run into the same place. A run holds its --out directory (the lock file\n"
    ".quarvelin.lock in it): a second run into the same directory is refused while the first\n"
    "runs. A picture of an earlier run that is not redrawn is removed with the new trajectory.\n"
    "\n"
    "Exit status: 0 success; 1 a block error or states that are no longer finite stopped the\n"
    "run (the CSV up to there is kept), a file or standard output could not be written (the\n"
    "earlier file stays as it was), or --out is in use by another run; 2 bad options or input\n"
    "files, found before any simulation starts, or a saved SimState that a block refuses.\n";

namespace {
// Declared ahead so that runSimulate can call it; the definition stands in the second unnamed
// namespace below, which is the same namespace within one translation unit.
int simulate(SimulateSettings& settings);
}  // namespace

// Answers the exit status of a help request or a run, but lets a UsageError out after reporting
// it, so the caller has to catch that one and choose the status for it.
int runSimulate(const std::vector<std::string>& args) {
  // with --json, bad input is also a JSON object on standard output
  bool wantsJson = false;
  // This scan comes before the real parsing because a parse that throws leaves no settings to ask.
  // With `--json --bogus`, wantsJson is already true when the options are refused.
  for (const std::string& arg : args) {
    // Arguments after a bare -- do not count, so `-- --json` leaves wantsJson false.
    if (arg == "--") break;
    wantsJson = wantsJson || arg == "--json";
  }
  // The try covers simulate as well as the reading of options, so a UsageError about a directory
  // or file that cannot be made there gets the same JSON object as a bad option.
  try {
    bool help = false;
    SimulateSettings settings = readSimulateSettings(args, help);
    if (help) {
      // The help is printed before any directory, lock or file is touched, so asking for it leaves
      // nothing on disk.
      files::writeResults(kSimulateHelp);
      return finishResults("simulate", kExitSuccess);
    }
    return simulate(settings);
  } catch (const UsageError& error) {
    // Only the reason goes into the object. The rethrow keeps the exception for the caller, so the
    // JSON is an addition to the usual handling and does not replace it.
    if (wantsJson) writeResultLine(errorJson(error.reason));
    throw;
  }
}

namespace {

// The recorders hold plain pointers to locals of this function, so csv and picture must outlive
// the runSimulation call. The lock is declared before the file writers and is therefore destroyed
// after them. Errors found before the run are thrown, except a directory in use, which returns a
// failure status; after the run nothing is thrown here on purpose, so that the module is released
// on both ways out.
int simulate(SimulateSettings& settings) {
  // the output directory before the run: made, held against a second run into it, and
  // cleared of what killed runs left; a directory that cannot be made is bad input
  std::error_code ec;
  // The overload with an error code reports a failure in ec instead of throwing a
  // filesystem_error, which runSimulate's handler would not catch. A directory that already exists
  // is no error.
  std::filesystem::create_directories(settings.outDirectory, ec);
  if (ec)
    throw UsageError{"--out: cannot make the directory '" + settings.outDirectory + "': " +
                     ec.message()};
  // Taken before the cleaning and opening below: without it, a temporary file found in the
  // directory could belong to a run that is still going.
  files::DirectoryLock lock;
  // A busy directory is not bad input, so it ends with the failure status and not with a
  // UsageError.
  if (!lock.acquire(settings.outDirectory)) {
    std::fprintf(stderr, "quarvelin simulate: --out: %s\n", lock.error().c_str());
    return kExitFailed;
  }
  // Both paths keep the form of the directory given, relative or absolute, and these same texts
  // appear in the summary's file list. The default directory gives quarvelin-run/trajectory.csv
  // with / as the separator.
  std::string csvPath = (std::filesystem::path(settings.outDirectory) / "trajectory.csv").string();
  std::string pngPath = (std::filesystem::path(settings.outDirectory) / "trajectory.png").string();
  files::removeStaleTemporaries(pngPath);
  CsvWriter csv;
  // Opened before the simulation, so an unwritable directory is reported as bad input without
  // spending the run's time.
  if (!csv.open(csvPath)) throw UsageError{"--out: " + csv.error()};
  // the operating point goes to a temporary file made now, so that a file that cannot be
  // written is found before the run; the old one stays until the new one is complete
  files::WholeFile stateFile;
  // Without --save-state the file is never opened, and from here on isOpen() stands for "an
  // operating point is wanted".
  if (!settings.saveStateFile.empty() && !stateFile.open(settings.saveStateFile))
    throw UsageError{"--save-state: " + stateFile.error()};

  // the picture's memory is fixed here, however long the run
  const double lastTime = plannedEndTime(settings);
  // Stays null both with --no-plot and in a build that cannot draw. The two cases are told apart
  // after the run by settings.plot, since only the second deserves a warning.
  std::unique_ptr<TrajectoryPicture> picture;
  if (settings.plot && TrajectoryPicture::available())
    picture = std::make_unique<TrajectoryPicture>(settings.startTime(), lastTime);

  RunRecorders recorders;
  // Borrowed, not handed over: this function still commits or abandons the CSV and draws the
  // picture after the run.
  recorders.csv = &csv;
  recorders.picture = picture.get();
  recorders.progress = settings.progress;
  // The operating point is asked for only when there is a file to put it in.
  recorders.wantOperatingPoint = stateFile.isOpen();
  // A copy, so that the callback captures one bool by value and keeps no reference to the
  // settings.
  const bool json = settings.json;
  // All messages of the run go to standard error, which keeps standard output for the summary
  // alone; with --json that output must stay one parseable object.
  recorders.show = [json](const std::string& kind, const std::string& text) {
    // Notes are dropped with --json, while warnings and dialogs are shown in both modes.
    if (kind == "note") {
      if (!json) std::fprintf(stderr, "Note: %s\n", text.c_str());
    } else if (kind == "warning") {
      // The remark in parentheses follows on the same line after a space, or starts its own line
      // when the text already ends in a newline: "abc" gives "Warning: abc (repeats ...".
      std::fprintf(stderr, "Warning: %s%s(repeats are counted in the summary)\n", text.c_str(),
                   !text.empty() && text.back() == '\n' ? "" : " ");
    } else if (kind == "dialog") {
      std::fprintf(stderr, "Dialog: %s\n", text.c_str());
    } else {
      // Text of any other kind passes through unchanged, with no prefix or newline added. It is
      // written with fputs, so a percent sign in it is not taken as a format.
      std::fputs(text.c_str(), stderr);
    }
    std::fflush(stderr);
  };
  RunReport report;
  // Results come back in two parts: report is filled for the summary, and end carries what this
  // function must act on, namely a refused state, the operating point and the counts of reclaimed
  // memory.
  RunEnd end = runSimulation(settings, report, recorders);
  reportReclaimed("the blocks' calls", end.reclaimedArrays, end.reclaimedAllocations);
  const std::string& refusedState = end.refusedState;
  // This fills only the temporary file. Whether it takes the place of an earlier state file is
  // decided further down, once it is known that the run completed.
  if (!end.operatingPoint.empty()) stateFile.write(end.operatingPoint);

  if (!refusedState.empty()) {
    // a block refused the operating point: bad input, and nothing is written
    csv.abandon();
    // Both files were opened before the run, so both have to be given up here; otherwise a refused
    // start could disturb the results of an earlier run.
    stateFile.abandon();
    std::string why = "--load-state " + settings.loadStateFile +
                      ": a block refused its SimState: " + refusedState;
    // Reported directly instead of thrown as a UsageError, because an exception would skip the
    // release of the module below. The JSON object and the exit status match those of other bad
    // input.
    if (settings.json) writeResultLine(errorJson(why));
    std::fprintf(stderr, "quarvelin simulate: %s\n", why.c_str());
    releaseModuleAndCheckLeaks();
    return finishResults("simulate", kExitUsage);
  }

  // the files, each listed only once it is complete in its place: the trajectory (also up to
  // an early stop), then its picture, then the operating point of a completed run
  if (csv.commit()) {
    // The CSV's path goes in first, which also guarantees that report.files is not empty when its
    // last entry is compared with the picture's path below.
    report.files.push_back(csvPath);
    if (settings.plot) {
      // a picture that cannot be drawn is a warning; one drawn but not written whole is a
      // file that failed, as the others
      std::vector<unsigned char> bytes;
      // An empty text means that the picture was drawn and bytes holds it; otherwise it is the
      // reason for the warning.
      std::string why;
      if (picture) {
        // With a planned end of 10 s and a run that stopped at 4.2 s, the stop is marked at 4.2. A
        // run that reached lastTime gets no mark.
        if (report.endTime < lastTime) picture->addStop(report.endTime);
        why = picture->draw(TrajectoryPicture::titleOf(report), bytes);
        TrajectoryPicture::releaseCaches();
        if (!why.empty()) why += ", so there is no " + pngPath;
      } else {
        // A picture was wanted but no object exists, which can only mean that available() answered
        // false before the run.
        why = TrajectoryPicture::unavailableReason(pngPath);
      }
      if (!why.empty()) {
        // A warning is not added to fileErrors, so a missing picture alone leaves the exit status
        // at success.
        std::fprintf(stderr, "Warning: %s\n", why.c_str());
      } else if (std::string failed = writePicture(pngPath, bytes); failed.empty()) {
        report.files.push_back(pngPath);
      } else {
        // Unlike a picture that could not be drawn, a failed write counts as a file error and
        // makes the whole command fail.
        report.fileErrors.push_back(failed);
      }
    }
    // a picture of an earlier run no longer belongs beside the new trajectory
    if (report.files.back() != pngPath) std::filesystem::remove(pngPath, ec);
  } else {
    // Without a new trajectory the picture is neither drawn nor removed, so an earlier CSV and its
    // picture stay together.
    report.fileErrors.push_back(csv.error());
  }
  if (stateFile.isOpen()) {
    // Only a block error or an early stop holds the operating point back. A CSV or picture that
    // could not be written does not, since the final state is valid without them.
    if (report.blockError.empty() && report.stopReason.empty()) {
      if (stateFile.commit()) report.files.push_back(settings.saveStateFile);
      else report.fileErrors.push_back(stateFile.error());
    } else {
      // Dropping the temporary leaves a state file from an earlier run as it was, instead of
      // replacing it with the state of a broken-off run.
      stateFile.abandon();
    }
  }

  // Printed only now because files and fileErrors are complete only after the last commit.
  if (settings.json) writeResultLine(summaryJson(report));
  else
    for (const std::string& line : summaryLines(report)) writeResultLine(line);
  if (!report.blockError.empty())
    std::fprintf(stderr, "quarvelin simulate: %s\n", report.blockError.c_str());
  // One line for each failed file, on standard error, so these lines do not mix with a JSON
  // summary.
  for (const std::string& why : report.fileErrors)
    std::fprintf(stderr, "quarvelin simulate: %s\n", why.c_str());

  // Both ways out after runSimulation make this call; the earlier exits happen before any block
  // has run.
  releaseModuleAndCheckLeaks();
  // All three must be empty: a run that reached its end time but could not write its CSV still
  // ends with the failure status.
  bool completed = report.blockError.empty() && report.stopReason.empty() && report.fileErrors.empty();
  return finishResults("simulate", completed ? kExitSuccess : kExitFailed);
}

}  // namespace

}  // namespace cli
