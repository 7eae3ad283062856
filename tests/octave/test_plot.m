## Octave draws a quarvelin_simulate trajectory under octave-cli and prints it to a PNG
## (print -dpng, through the gnuplot toolkit, FreeSans and Ghostscript): the file is a PNG of
## the figure's size, and both plotted lines are in it in their colours.

function test_plot ()
  ## the gnuplot toolkit is octave-cli's only one without a display; its notice is not news
  warning ("off", "Octave:gnuplot-graphics");
  [y, columns] = quarvelin_simulate (struct ("m3", 1), struct ("t_end", 2));
  check (columns([1 2 8]), {"t", "x12", "qd1"}, "the plotted columns");
  directory = tempname ();
  mkdir (directory);
  figure_handle = figure ("visible", "off", "position", [0 0 640 480]);
  unwind_protect
    png = fullfile (directory, "x12.png");
    lines = plot (y(:, 1), y(:, 8), y(:, 1), y(:, 2));
    xlabel ("t [s]");
    ylabel ("x12 [m]");
    legend ("qd1", "x12");
    print (figure_handle, "-dpng", "-r100", png);
    check_png (png, lines);
  unwind_protect_cleanup
    close (figure_handle);
    confirm_recursive_rmdir (false, "local");
    rmdir (directory, "s");
  end_unwind_protect
  printf ("test_plot: all passed\n");
endfunction

function check_png (png, lines)
  fid = fopen (png, "r");
  assert (fid >= 0, ["print wrote no " png]);
  signature = fread (fid, 8, "uint8=>uint8")';
  fclose (fid);
  check (signature, uint8 ([137 80 78 71 13 10 26 10]), "the PNG signature");
  [image, map] = imread (png);
  assert (isempty (map), "a PNG of true colours");
  check (size (image, 3), 3, "the colour planes");
  ## 640 by 480 points at 100 dots per inch: about 889 by 667 pixels
  assert (abs (size (image, 2) - 640 * 100 / 72) < 10 && abs (size (image, 1) - 480 * 100 / 72) < 10,
          sprintf ("a picture of %d by %d pixels", size (image, 2), size (image, 1)));
  pixels = double (reshape (image, [], 3));
  for k = 1:numel (lines)
    colour = 255 * get (lines(k), "color");
    near = all (abs (pixels - colour) <= 40, 2);
    ## a line across the axes is hundreds of pixels long
    assert (sum (near) > 300, sprintf ("line %d (colour %s) has %d pixels", k,
                                       mat2str (round (colour)), sum (near)));
  endfor
endfunction

function check (observed, expected, what)
  try
    assert (observed, expected);
  catch err
    error ("%s: %s", what, err.message);
  end_try_catch
endfunction
