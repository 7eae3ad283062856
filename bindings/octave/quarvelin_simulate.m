## -*- texinfo -*-
## @deftypefn  {} {[@var{trajectory}, @var{columns}] =} quarvelin_simulate ()
## @deftypefnx {} {[@var{trajectory}, @var{columns}] =} quarvelin_simulate (@var{parameters})
## @deftypefnx {} {[@var{trajectory}, @var{columns}] =} quarvelin_simulate (@var{parameters}, @var{options})
## @deftypefnx {} {@var{answer} =} quarvelin_simulate (@var{command}, @dots{})
##
## Runs the model Quarvelin's closed loop (the controller block of chart c3_Quarvelin and the
## plant block of chart c2_Quarvelin, each called through mexFunction as Simulink would) and
## answers its trajectory, step for step the run of @code{build/quarvelin simulate} on the
## same inputs.
##
## @strong{Arguments} (both optional; @code{[]} or @code{struct ()} keeps every default):
##
## @table @var
## @item parameters
## A 1-by-1 struct of the blocks' dialog values by parameter name:
## @code{g} (9.81), @code{l3} (0.5, read by the controller only), @code{lS} (0.25),
## @code{m2} (2), @code{m3} (0.5), @code{I3S3} (0.010416666666666666), @code{mii} (0.1)
## and @code{b} (0.5); a name not given keeps its default.  Its fields @code{plant} and
## @code{controller} may hold such structs for one block each, over the names for both.
## A value may be any Octave value (an @code{int32} mass reaches the charts through Octave's
## @code{double}); it is passed through unchecked, and the module's own checks answer it.
##
## @item options
## A 1-by-1 struct of the options of @code{quarvelin simulate}, by their names with @code{_}
## for @code{-}:
## @table @code
## @item t_end
## the end time in s (default 10)
## @item step
## the fixed step in s (default 0.001); not longer than the run
## @item solver
## @qcode{"rk4"} (default), @qcode{"heun"} or @qcode{"euler"}
## @item trajectory
## the demand: @qcode{"sine"} (default), @qcode{"rest-to-rest"} or the name of a CSV file
## with the columns t, qd1, qd2, qdt1, qdt2, qdtt1, qdtt2
## @item x0
## the initial x12, fi23, x12t, fi23t, four doubles (default zeros)
## @item f12_limit
## @itemx m23_limit
## what the plant receives of F12 and M23 is limited to [-L, L] (default no limit)
## @item noise
## four standard deviations of normal noise added to the x the controller sees (x12, fi23,
## x12t, fi23t; default none)
## @item noise_period
## the noise's sample period in s (default 0.01)
## @item seed
## the noise generator's seed, a whole number from 0 to 2^53 (default 0)
## @end table
##
## @item command
## A text first argument is a machine command of the module inside, answered as
## @code{Quarvelin_sfun} answers it, e.g. @code{quarvelin_simulate ("sf_get_check_sum")}.
## @end table
##
## @strong{Outputs}:
##
## @table @var
## @item trajectory
## An N-by-19 double matrix, one row per major step, with the columns of the simulator's
## @file{trajectory.csv}: t, x12, fi23, x12t, fi23t, epsil1, epsil2, qd1, qd2, qdt1, qdt2,
## qdtt1, qdtt2, F12, M23, e1, e2 (e = qd - position), plant_branch and controller_branch
## (the friction decision of that step: +1 for a normal force N >= 0, -1 for N < 0).
## @item columns
## A 1-by-19 cell of the column names.
## @end table
##
## A block error ends the call with an Octave error holding the block's text; states that
## stop being finite end the run early with the warning @qcode{quarvelin_simulate:stopped},
## and the rows up to there are answered.  Wrong arguments are errors with the identifier
## @qcode{quarvelin_simulate:argument}.
##
## Example:
## @example
## @group
## [y, columns] = quarvelin_simulate (struct ("m3", 1), struct ("t_end", 5));
## plot (y(:, 1), y(:, 2), y(:, 1), y(:, 8));   # x12 and its demand qd1
## print -dpng x12.png    # under octave-cli, after figure ("visible", "off")
## @end group
## @end example
## @end deftypefn

## This file holds the help text only: it is copied beside build/mex/quarvelin_simulate.mex,
## where Octave runs the MEX file and shows this text for "help quarvelin_simulate".
function varargout = quarvelin_simulate (varargin)
  error ("quarvelin_simulate: the MEX file quarvelin_simulate.mex is not in this folder (%s); build it with the default preset",
         fileparts (mfilename ("fullpath")));
endfunction
