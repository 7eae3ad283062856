## The default closed loop written directly from the model's equations, solved by Octave's
## ode45 at tolerances 1e-3 .. 1e-10 (as scipy_closed_loop.py does with scipy). Prints CSV
## rows: method, tolerance, final-state error against the reference, wall time (least and
## largest over the repetitions), derivative evaluations, steps.
##
##   octave-cli octave_closed_loop.m REFERENCE_FINAL_STATE_AS_SIX_NUMBERS REPETITIONS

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
  global evaluations;
  evaluations += 1;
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
reference = str2double (strsplit (args{1}, ","))(:);
repetitions = str2double (args{2});
tolerances = 10 .^ -(3:str2double (args{3}));
global evaluations;
printf ("method,tolerance,error,seconds_min,seconds_max,evaluations,steps\n");
for tol = tolerances
  options = odeset ("RelTol", tol, "AbsTol", tol, "Refine", 1);
  times = [];
  for k = 1:repetitions
    evaluations = 0;
    began = tic ();
    [t, y] = ode45 (@closed_loop, [0 10], zeros(6, 1), options);
    times(end+1) = toc (began);
  endfor
  err = max (abs (y(end, :)' - reference));
  printf ("octave-ode45,%g,%.6e,%.6e,%.6e,%d,%d\n", tol, err, min (times), max (times),
          evaluations, numel (t) - 1);
  fflush (stdout);
endfor
