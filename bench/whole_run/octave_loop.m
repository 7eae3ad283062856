## The default closed loop solved by Octave's ode45 (its default tolerances unless given) with
## the states on a 1 ms output grid, writing no file: one alternative of the whole-run
## benchmark. The right-hand side is written from the model's equations, as in
## bench/work_precision/octave_closed_loop.m. Prints the solve's own wall time and the final
## state.
##
##   octave-cli --no-gui --norc octave_loop.m [T_END [RELTOL ABSTOL]]

1;

function s = sgn (v)
  s = (v > 0) - (v < 0);
endfunction

function x = friction_solve (A, r)
  ## the answer for a normal force N >= 0 (friction +mu N), else the one with -mu N
  x = A \ r;
  if (! (x(5) >= 0))
    A(1, 5) = -A(1, 5);
    x = A \ r;
  endif
endfunction

function dy = closed_loop (t, y)
  g = 9.81; l3 = 0.5; lS = 0.25; m2 = 2; m3 = 0.5; I3S3 = m3 * l3^2 / 12; mii = 0.1; b = 0.5;
  K = 100;
  ws = pi / 2; wa = pi;
  qd = [0.1 + 0.2 * sin(ws * t); 0.4 * sin(wa * t)];
  qdt = [0.2 * ws * cos(ws * t); 0.4 * wa * cos(wa * t)];
  qdtt = [-0.2 * ws^2 * sin(ws * t); -0.4 * wa^2 * sin(wa * t)];
  q = y(1:2); qt = y(3:4); epsil = y(5:6);
  mu = mii * sgn (qt(1));
  c = cos (q(2)); s = sin (q(2)); fit = qt(2);
  e = qd - q;
  a = qdtt + K * (qdt - qt) + K * e + K * epsil;
  ## controller: unknowns F12, M23, X, Y, N
  A = [-1 0 -1 0 mu; 0 0 0 -1 -1; 0 0 1 0 0; 0 0 0 1 0; 0 -1 -lS*c -lS*s 0];
  r = [-b * qt(1) - m2 * a(1); -m2 * g;
       m3 * lS * s * fit^2 - m3 * a(1) - m3 * lS * c * a(2);
       -m3 * lS * c * fit^2 - m3 * g - m3 * lS * s * a(2);
       -I3S3 * a(2)];
  drive = friction_solve (A, r);
  ## plant: unknowns x12tt, fi23tt, X, Y, N
  A = [m2 0 -1 0 mu; 0 0 0 -1 -1; m3 m3*lS*c 1 0 0; 0 m3*lS*s 0 1 0; 0 I3S3 -lS*c -lS*s 0];
  r = [-b * qt(1) + drive(1); -m2 * g; m3 * lS * s * fit^2; -m3 * lS * c * fit^2 - m3 * g; drive(2)];
  motion = friction_solve (A, r);
  dy = [qt; motion(1:2); e];
endfunction

args = argv ();
t_end = 10;
if (numel (args) >= 1)
  t_end = str2double (args{1});
endif
options = odeset ();
if (numel (args) >= 3)
  options = odeset ("RelTol", str2double (args{2}), "AbsTol", str2double (args{3}));
endif
grid = (0:round (t_end / 0.001)) * 0.001;
began = tic ();
[t, y] = ode45 (@closed_loop, grid, zeros (6, 1), options);
seconds = toc (began);
printf ("solve_seconds %.17g\n", seconds);
printf ("t %.17g final %.17g %.17g %.17g %.17g %.17g %.17g\n", t(end), y(end, :));
printf ("rows %d\n", numel (t));
