## The model's closed loop inside Octave (quarvelin_simulate): its trajectory compared bit for
## bit with the simulator's CSV on the same inputs, parameters of Octave's own classes through
## the module's conversion, block errors as Octave errors, and the module's lock as Octave
## sees it during and after a run.

function test_simulate ()
  same_as_the_simulator ();
  block_errors ();
  lock_during_a_run ();
  commands_and_arguments ();
  documented ();
  printf ("test_simulate: all passed\n");
endfunction

## "help quarvelin_simulate" shows the help file beside the MEX file, and the MEX file runs.
function documented ()
  [text, format] = get_help_text ("quarvelin_simulate");
  check (format, "texinfo", "the help's format");
  for word = {"@var{parameters}", "@var{options}", "@var{trajectory}", "@var{columns}", ...
              "t_end", "f12_limit", "noise_period", "seed", "plant_branch", "controller", ...
              "quarvelin_simulate:argument", "quarvelin_simulate:stopped"}
    assert (! isempty (strfind (text, word{1})), ["the help does not tell " word{1}]);
  endfor
  ## as Octave shows it (makeinfo renders the texinfo)
  shown = evalc ("help quarvelin_simulate");
  assert (! isempty (strfind (shown, "quarvelin_simulate.mex")), shown);
  assert (! isempty (strfind (shown, "Outputs")), shown);
  assert (isempty (strfind (shown, "not documented")), shown);
  check (exist ("quarvelin_simulate"), 3, "the MEX file, not the help file, is what runs");
endfunction

function same_as_the_simulator ()
  ## each case: Octave's parameters, the simulator's JSON for the same values, the options
  ## an int32 mass and a single moment of inertia reach the charts through "double"
  converted = sprintf ("{\"m2\": 3, \"I3S3\": %.17g}", double (single (0.01)));
  ## the last case's states stop being finite after the first step: both runs end there
  cases = {
    struct(), "{}", struct("t_end", 1), false
    struct("m2", int32(3), "I3S3", single(0.01)), converted, ...
      struct("t_end", 1, "solver", "heun", "step", 0.002), false
    struct("mii", 0.3, "b", uint8(1), "g", 9.81), "{\"mii\": 0.3, \"b\": 1}", ...
      struct("t_end", 1.5, "trajectory", "rest-to-rest", "x0", [0.05 0.1 0 0]), false
    struct("g", 1e300), "{\"g\": 1e300}", struct("t_end", 1), true
    ## per block, with limits and noise between the blocks: the simulator's options by name
    struct("m3", 0.5, "plant", struct("m3", 2, "mii", 0.2), "controller", struct("l3", 0.4)), ...
      "{\"m3\": 0.5, \"plant\": {\"m3\": 2, \"mii\": 0.2}, \"controller\": {\"l3\": 0.4}}", ...
      struct("t_end", 0.5, "f12_limit", 10, "m23_limit", 1, "noise", [0.001 0.002 0.01 0], ...
             "noise_period", 0.005, "seed", 11), false
    ## the adaptive solvers: rows at the accepted steps, or on a grid from dense output; with
    ## noise, its sample times are stop times
    struct(), "{}", struct("t_end", 2, "solver", "dopri5", "rtol", 1e-7, "atol", 1e-9), false
    struct("b", 2), "{\"b\": 2}", struct("t_end", 5, "solver", "bdf", "trajectory", "rest-to-rest", ...
      "output_step", 0.05, "max_step", 0.1), false
    struct(), "{}", struct("t_end", 0.5, "solver", "bs23", "noise", [0.001 0.002 0.01 0], ...
      "noise_period", 0.05, "seed", 3), false
  };
  for k = 1:rows (cases)
    [parameters, json, options, stops] = cases{k, :};
    lastwarn ("");
    [trajectory, columns] = quarvelin_simulate (parameters, options);
    [message, identifier] = lastwarn ();
    if (stops)
      check (identifier, "quarvelin_simulate:stopped", sprintf ("case %d: the warning", k));
      check (message, "quarvelin_simulate: the states are no longer finite after t = 0 s",
             sprintf ("case %d: the warning", k));
    else
      check (identifier, "", sprintf ("case %d: a warning", k));
    endif
    [expected, expected_columns] = simulator_trajectory (json, options, stops);
    check (columns, expected_columns, sprintf ("case %d: columns", k));
    check (size (trajectory), size (expected), sprintf ("case %d: rows", k));
    assert (class (trajectory), "double");
    differing = find (any (typecast (trajectory(:), "uint64") != typecast (expected(:), "uint64"), 2));
    if (! isempty (differing))
      [r, c] = ind2sub (size (trajectory), differing(1));
      error ("case %d: %d values differ, first at t = %.17g, %s: %.17g, not %.17g", k,
             numel (differing), expected(r, 1), columns{c}, trajectory(r, c), expected(r, c));
    endif
    ## both branches of the friction decision are reported per step
    assert (all (ismember (trajectory(:, end-1:end), [-1 1])));
  endfor
endfunction

## The simulator's trajectory.csv for the same inputs, as a matrix with the branches as numbers.
function [trajectory, columns] = simulator_trajectory (json, options, stops)
  tool = fullfile (getenv ("QUARVELIN_BINARY_DIR"), "quarvelin");
  directory = tempname ();
  mkdir (directory);
  unwind_protect
    params = fullfile (directory, "params.json");
    fid = fopen (params, "w");
    fputs (fid, json);
    fclose (fid);
    arguments_text = sprintf ("--t-end %.17g --no-plot --no-progress --out %s --params %s",
                              options.t_end, directory, params);
    if (isfield (options, "step"))
      arguments_text = [arguments_text sprintf(" --step %.17g", options.step)];
    endif
    if (isfield (options, "solver"))
      arguments_text = [arguments_text " --solver " options.solver];
    endif
    if (isfield (options, "trajectory"))
      arguments_text = [arguments_text " --trajectory " options.trajectory];
    endif
    for option = {"rtol", "atol", "output_step", "max_step", "initial_step"}
      if (isfield (options, option{1}))
        arguments_text = [arguments_text sprintf(" --%s %s", strrep (option{1}, "_", "-"), ...
                                                 sprintf("%.17g,", options.(option{1}))(1:end-1))];
      endif
    endfor
    if (isfield (options, "x0"))
      arguments_text = [arguments_text " --x0 " sprintf("%.17g,", options.x0)(1:end-1)];
    endif
    for name = {"f12_limit", "m23_limit", "noise", "noise_period", "seed"}
      if (isfield (options, name{1}))
        arguments_text = [arguments_text " --" strrep(name{1}, "_", "-") " " ...
                          sprintf("%.17g,", options.(name{1}))(1:end-1)];
      endif
    endfor
    [status, output] = system (sprintf ("'%s' simulate %s 2>&1", tool, arguments_text));
    if (status != stops)  # the simulator's run that stops early answers 1
      error ("quarvelin simulate answered %d: %s", status, output);
    endif
    lines = strsplit (fileread (fullfile (directory, "trajectory.csv")), "\n");
    lines = lines(! cellfun (@isempty, lines));
    columns = strsplit (lines{1}, ",");
    trajectory = zeros (numel (lines) - 1, numel (columns));
    for r = 2:numel (lines)
      fields = strsplit (lines{r}, ",");
      branches = fields(end-1:end);
      trajectory(r-1, 1:end-2) = str2double (fields(1:end-2));
      trajectory(r-1, end-1:end) = strcmp (branches, "pos") - strcmp (branches, "neg");
    endfor
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (directory, "s");
  end_unwind_protect
endfunction

function block_errors ()
  ## a text reaches the controller's import as a char row: a size mismatch that names m2,
  ## with the parameter's prefix, reported on the controller block (the first one called)
  failed = false;
  try
    quarvelin_simulate (struct ("m2", "abc"), struct ("t_end", 0.1));
  catch err
    failed = true;
    check (err.message, ["Quarvelin/Controller: Error evaluating data 'm2' in the parent ", ...
                         "workspace.\nSize mismatch for MATLAB expression 'm2'. ", ...
                         "Expected = 1x1 Actual = 1x3"], "the block error");
    check (err.identifier, "", "the block error's identifier");
  end_try_catch
  assert (failed, "no error from a text mass");
  assert (! mislocked ("quarvelin_simulate"), "a failed run left the module locked");
  ## a failing MATLAB function called through the module's trapped call: its Octave error
  ## text reaches the block's message (through "lasterr")
  closed = tempname ();
  mkdir (closed);
  fid = fopen (fullfile (closed, "message.m"), "w");
  fputs (fid, "function msg = message (varargin)\n  error (\"test:closed\", \"the catalogue is closed\");\nendfunction\n");
  fclose (fid);
  addpath (closed);
  unwind_protect
    failed = false;
    try
      ## without masses the plant's system is singular: its warning needs "message"
      quarvelin_simulate (struct ("m2", 0, "m3", 0, "I3S3", 0), struct ("t_end", 0.01));
    catch err
      failed = true;
      check (err.message, "Quarvelin/Plant: Stateflow Runtime Error (chart): the catalogue is closed",
             "the failing call's message");
    end_try_catch
    assert (failed, "no error from a failing message");
  unwind_protect_cleanup
    rmpath (closed);
    confirm_recursive_rmdir (false, "local");
    rmdir (closed, "s");
  end_unwind_protect
  ## with the catalogue the singular system is the charts' warning, and the run goes on
  ## (one step only: the warning is shown on every solve)
  lastwarn ("");
  trajectory = quarvelin_simulate (struct ("m2", 0, "m3", 0, "I3S3", 0), struct ("t_end", 0));
  [message, identifier] = lastwarn ();
  check (identifier, "Coder:MATLAB:singularMatrix", "the singular-matrix warning");
  check (message, "Matrix is singular to working precision.", "the singular-matrix warning");
  check (size (trajectory), [1 19], "the singular run");

  ## the module is fit for the next run
  trajectory = quarvelin_simulate (struct (), struct ("t_end", 0.01));
  check (size (trajectory), [11 19], "the run after a failed one");
endfunction

## Every conversion of the probe's value to double looks at the lock; the second one unlocks
## the module through its own command while its blocks run.
function lock_during_a_run ()
  global quarvelin_lock_probe_seen
  quarvelin_lock_probe_seen = [];
  assert (! mislocked ("quarvelin_simulate"));
  plain = quarvelin_simulate (struct ("m3", 0.5), struct ("t_end", 0.05));
  probed = quarvelin_simulate (struct ("m3", lock_probe (0.5)), struct ("t_end", 0.05));
  seen = quarvelin_lock_probe_seen;
  ## both blocks import m3 once they are started, so both saw the module locked ...
  assert (numel (seen) >= 2, "the probe was not converted by both blocks");
  assert (any (seen), "the module was not locked while its blocks ran");
  ## ... until the first probe called "sf_mex_unlock"
  first_locked = find (seen, 1);
  assert (! any (seen(first_locked+1:end)), "sf_mex_unlock left the module locked");
  assert (! mislocked ("quarvelin_simulate"), "the run left the module locked");
  check (probed, plain, "the run with the probe");
endfunction

function commands_and_arguments ()
  check (quarvelin_simulate ("sf_get_check_sum"), ...
         [4050858978 365811183 3260325278 2647804772], "the machine's check sum");
  bad = {
    {struct("mass", 1)},                   "'mass' is not a parameter of the model"
    {struct(), struct("solver", "rk9")},    "unknown solver 'rk9'"
    {struct(), struct("step", -1)},         "step must be positive"
    {struct(), struct("trajectory", "nosuch")}, "unknown trajectory"
    {struct(), struct("x0", [1 2 3])},      "x0 must be four real doubles"
    {struct(), struct("rtol", 1e-6)},       "rtol is an option of the adaptive solvers"
    {struct(), struct("solver", "dopri5", "step", 1e-3)}, "step is the fixed step of rk4, heun and euler"
    {struct(), struct("solver", "bs23", "atol", [1 2 3])}, "atol must be one real double or six"
    {struct(), struct("solver", "bdf", "rtol", 0)}, "rtol must be positive"
    {struct(), struct("solver", "bdf", "zero_crossing", "maybe")}, "zero_crossing must be 'on' or 'off'"
    {struct("plant", struct("mass", 1))},   "'mass' is not a parameter of the model"
    {struct(), struct("f12_limit", -1)},    "f12_limit must be a finite number from 0 on"
    {struct(), struct("noise", [1 2 3 -4])}, "noise must be four standard deviations"
    {struct(), struct("seed", 0.5)},        "seed must be a whole number"
    {struct(), struct("step", 20)},         "step 20 s is longer than the run, which ends at t_end 10 s"
    {struct(), struct("t_end", 1, "step", 1)}, ""
    ## a first guess of a parameter, an option or a block by name, as text: the call's form
    {"m3", 2},                              "'m3' is a parameter, not a command: the parameters go in a struct"
    {"t_end", 5},                           "'t_end' is an option, not a command"
    {"plant", struct("m3", 2)},             "'plant' is a block's field of the parameters"
    {struct(), struct(), struct()},         "two arguments at most"
  };
  for k = 1:rows (bad)
    failed = false;
    try
      quarvelin_simulate (bad{k, 1}{:});
    catch err
      failed = true;
      check (err.identifier, "quarvelin_simulate:argument", bad{k, 2});
      assert (! isempty (strfind (err.message, bad{k, 2})), err.message);
      ## every message of a call's form points at the help
      if (strfind (bad{k, 2}, "not a command"))
        assert (! isempty (strfind (err.message, "see 'help quarvelin_simulate'")), err.message);
      endif
    end_try_catch
    ## an empty expected text: a call that must run (a step as long as the run)
    assert (failed != isempty (bad{k, 2}), ["the call of case " num2str(k) " " bad{k, 2}]);
  endfor
  ## a text that names no parameter, option or block is the module's machine command
  failed = false;
  try
    quarvelin_simulate ("no_such_command");
  catch err
    failed = true;
    check (err.message, "Unsuccessful command.", "a text that no command takes");
  end_try_catch
  assert (failed, "no error for a text that no command takes");
endfunction

function check (observed, expected, what)
  try
    assert (observed, expected);
  catch err
    error ("%s: %s", what, err.message);
  end_try_catch
endfunction
