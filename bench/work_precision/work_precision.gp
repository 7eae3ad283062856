# The work-precision picture: final-state error against wall time, log-log, one curve per
# solver (gnuplot; the run script passes the folder of the CSV files as `dir`).
set terminal pngcairo size 1100,750 font "DejaVu Sans,11"
set output dir."/work_precision.png"
set datafile separator ","
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set xlabel "wall time of a 10 s run [s] (least of the repetitions)"
set ylabel "final-state error, max |y(10) - y_{ref}(10)|"
set title "Work-precision of the default closed loop (sine demand, 10 s), tolerances 1e-3 .. 1e-10\nreference: RK4 at 62.5 us stepping onto the zeros of the slide's velocity"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set key left bottom box opaque font ",10"
sim = dir."/simulator.csv"
sp = dir."/scipy.csv"
oc = dir."/octave.csv"
plot \
  sim using (strcol(1) eq "dopri5" ? $4 : NaN):3 with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "dopri5 (ARKODE, through mexFunction)", \
  sim using (strcol(1) eq "bs23" ? $4 : NaN):3 with linespoints lw 2 pt 5 lc rgb "#2ca02c" title "bs23 (ARKODE)", \
  sim using (strcol(1) eq "bdf" ? $4 : NaN):3 with linespoints lw 2 pt 9 lc rgb "#d62728" title "bdf (CVODE)", \
  sim using (strcol(1) eq "dopri5+zero-crossing" ? $4 : NaN):3 with linespoints lw 1 dt 2 pt 6 lc rgb "#1f77b4" title "dopri5, velocity zeros located", \
  sim using (strcol(1) eq "bdf+zero-crossing" ? $4 : NaN):3 with linespoints lw 1 dt 2 pt 8 lc rgb "#d62728" title "bdf, velocity zeros located", \
  sim using (strcol(1) eq "rk4-1ms" ? $4 : NaN):3 with points pt 13 ps 2.5 lc rgb "black" title "rk4 at 1 ms (the default run)", \
  sp using (strcol(1) eq "scipy-RK45" ? $4 : NaN):3 with linespoints lw 2 pt 4 lc rgb "#9467bd" title "scipy solve\\_ivp RK45", \
  sp using (strcol(1) eq "scipy-DOP853" ? $4 : NaN):3 with linespoints lw 2 pt 12 lc rgb "#8c564b" title "scipy solve\\_ivp DOP853", \
  sp using (strcol(1) eq "scipy-LSODA" ? $4 : NaN):3 with linespoints lw 2 pt 10 lc rgb "#e377c2" title "scipy solve\\_ivp LSODA", \
  oc using (strcol(1) eq "octave-ode45" ? $4 : NaN):3 with linespoints lw 2 pt 3 lc rgb "#ff7f0e" title "Octave ode45"
