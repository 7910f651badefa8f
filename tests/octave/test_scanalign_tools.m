## Tests of the pure Octave tools: scanmixture, carmenread, carmenpoints,
## floorplan, simulatescan, relativepose, posecompose and transformpoints.
## Needs the folder octave/ of the project on the path; no plug-in is used.

%!function d = distance_to_segments (points, walls)
%!  ## Distance from each point (column) to the nearest of the segments.
%!  d = Inf (1, columns (points));
%!  for j = 1:columns (walls)
%!    p = walls(1:2, j);
%!    e = walls(3:4, j) - p;
%!    u = min (max ((e' * (points - p)) / (e' * e), 0), 1);
%!    d = min (d, sqrt (sum ((points - p - e * u) .^ 2, 1)));
%!  endfor
%!endfunction

%!function name = write_text (text, name)
%!  fid = fopen (name, "w");
%!  fputs (fid, text);
%!  fclose (fid);
%!endfunction

%!function name = write_bytes (bytes, name)
%!  fid = fopen (name, "w");
%!  fwrite (fid, bytes);
%!  fclose (fid);
%!endfunction

%!function bytes = read_bytes (name)
%!  fid = fopen (name, "r");
%!  bytes = fread (fid, Inf, "*uint8");
%!  fclose (fid);
%!endfunction

%!function [scans, output, id] = read_text_log (text)
%!  ## carmenread of a log holding TEXT, what it printed, and the identifier
%!  ## of its last warning ('' for none).
%!  name = write_text (text, [tempname() ".log"]);
%!  unwind_protect
%!    lastwarn ("");
%!    output = evalc ("scans = carmenread (name);");
%!    [~, id] = lastwarn ();
%!  unwind_protect_cleanup
%!    delete (name);
%!  end_unwind_protect
%!endfunction

%!function check_mixture_shape (S, n)
%!  assert (size (S), [n, 1]);
%!  assert (fieldnames (S), {"mean"; "covariance"; "weight"});
%!endfunction

## scanmixture

%!test
%! ## Points along a wall parallel to the x axis, across two cells.
%! x = linspace (0.05, 1.95, 40);
%! S = scanmixture ([x; 0.3 * ones(1, 40)], 1);
%! check_mixture_shape (S, 2);
%! for i = 1:2
%!   xi = x(floor (x) == i - 1);
%!   assert (S(i).mean, [mean(xi); 0.3], 1e-12);
%!   ## Along the wall the variance is the sample variance; across it the
%!   ## clamp gives one hundredth of that.
%!   assert (S(i).covariance, diag ([var(xi), 0.01 * var(xi)]), 1e-12);
%!   assert (S(i).weight, 0.5, 1e-15);
%! endfor

%!test
%! ## A slanted wall keeps its direction; only the thin side is widened.
%! t = linspace (0.1, 0.9, 20);
%! S = scanmixture ([t; t], 1);
%! check_mixture_shape (S, 1);
%! along = 2 * var (t);
%! v = [1; 1] / sqrt (2);
%! w = [-1; 1] / sqrt (2);
%! assert (S.covariance, along * (v * v') + 0.01 * along * (w * w'), 1e-12);

%!test
%! ## A well-conditioned cloud: the sample mean and covariance, unchanged,
%! ## and close to the distribution's.
%! state = randn ("state");
%! randn ("state", 42);
%! truth = [0.010, 0.004; 0.004, 0.006];
%! points = [1; 1] + chol (truth, "lower") * randn (2, 5000);
%! randn ("state", state);
%! S = scanmixture (points, 2);
%! check_mixture_shape (S, 1);
%! assert (S.mean, mean (points, 2), 1e-12);
%! assert (S.covariance, cov (points'), 1e-14);
%! assert (S.mean, [1; 1], 0.01);
%! assert (S.covariance, truth, 0.1 * truth);
%! assert (S.weight, 1);

%!test
%! ## Cells with fewer than 3 points are dropped; weights count the points
%! ## of the cells kept; components come in the order of the cell indices.
%! cloud = @(c, n) c + 0.1 * [cos(1:n); sin(2 * (1:n))];
%! points = [cloud([2.5; 0.5], 5), cloud([0.5; 3.5], 3), cloud([1.5; 1.5], 2), ...
%!           cloud([0.5; 0.5], 1)];
%! S = scanmixture (points, 1);
%! check_mixture_shape (S, 2);
%! assert ([S.mean], [mean(cloud([0.5; 3.5], 3), 2), mean(cloud([2.5; 0.5], 5), 2)], 1e-12);
%! assert ([S.weight], [3, 5] / 8, 1e-15);

%!test
%! ## Cells are aligned to the origin: -0.1 and 0.1 lie in different cells.
%! S = scanmixture ([-0.1, -0.2, -0.3, 0.1, 0.2, 0.3; 0.5, 0.6, 0.4, 0.5, 0.6, 0.4], 1);
%! check_mixture_shape (S, 2);
%! assert ([S.mean], [-0.2, 0.2; 0.5, 0.5], 1e-12);

%!test
%! ## Coincident points get the absolute floor (cellsize / 100)^2.
%! S = scanmixture (repmat ([1.2; -3.4], 1, 4), 0.5);
%! check_mixture_shape (S, 1);
%! assert (S.mean, [1.2; -3.4], 1e-12);
%! assert (S.covariance, 0.005 ^ 2 * eye (2), 1e-18);

%!test
%! ## Points that are not finite are ignored.
%! points = [0.1, 0.2, 0.4, 0.3; 0.3, 0.1, 0.2, 0.4];
%! bad = [NaN, 0.5, Inf; 0.5, -Inf, NaN];
%! assert (scanmixture ([points(:, 1:2), bad, points(:, 3:4)], 1), ...
%!         scanmixture (points, 1));

%!test
%! ## Scaling the points and the cell size together scales the mixture,
%! ## clamped cells included.
%! points = [simulatescan(floorplan (), [5; 4; 0.3]), repmat([0.2; 0.2], 1, 3)];
%! S = scanmixture (points, 0.5);
%! T = scanmixture (4 * points, 2);
%! assert (numel (T), numel (S));
%! assert ([T.mean], 4 * [S.mean], 1e-12);
%! assert (cat (3, T.covariance), 16 * cat (3, S.covariance), 1e-12);
%! assert ([T.weight], [S.weight], 1e-15);

%!test
%! ## Every covariance of a simulated scan is symmetric, positive definite
%! ## and of condition number at most 100.
%! S = scanmixture (simulatescan (floorplan (), [3; 3; 0.2]), 0.5);
%! assert (numel (S) > 10);
%! assert (sum ([S.weight]), 1, 1e-12);
%! for i = 1:numel (S)
%!   C = S(i).covariance;
%!   assert (C, C');
%!   e = eig (C);
%!   assert (min (e) > 0);
%!   assert (max (e) / min (e) <= 100 * (1 + 1e-9));
%! endfor

%!test
%! check_mixture_shape (scanmixture ([], 1), 0);
%! check_mixture_shape (scanmixture (zeros (2, 0), 1), 0);
%! check_mixture_shape (scanmixture ([0, 1; 0, 1], 1), 0);
%! check_mixture_shape (scanmixture ([NaN, NaN, NaN; 1, 1, 1], 1), 0);

%!test
%! ## A scan with no cell of 3 points (one return, or two in one cell) gives
%! ## the empty mixture; a lone return beside a full cell is dropped.
%! check_mixture_shape (scanmixture ([0.1; 0.1], 1), 0);
%! check_mixture_shape (scanmixture ([0.1, 0.2; 0.1, 0.2], 1), 0);
%! check_mixture_shape (scanmixture ([0.1, 0.2; 0.1, 0.2], 1e-3), 0);
%! S = scanmixture ([0.1, 0.2, 0.3, 5.5; 0.1, 0.3, 0.2, 5.5], 1);
%! check_mixture_shape (S, 1);
%! assert (S.mean, [0.2; 0.2], 1e-15);
%! assert (S.weight, 1);

%!test
%! ## At the extreme cell sizes accepted, every covariance and its
%! ## determinant are positive normal numbers, and the mixture is the
%! ## scaled one of unit cells.
%! points = [simulatescan(floorplan (), [5; 4; 0.3]), repmat([0.2; 0.2], 1, 3)];
%! S = scanmixture (points, 1);
%! for scale = [1e-70, 1e70]
%!   T = scanmixture (scale * points, scale);
%!   assert (numel (T), numel (S));
%!   assert ([T.mean], scale * [S.mean], scale * 1e-12);
%!   C = cat (3, T.covariance);
%!   assert (C, scale ^ 2 * cat (3, S.covariance), scale ^ 2 * 1e-12);
%!   d = squeeze (C(1, 1, :) .* C(2, 2, :) - C(1, 2, :) .* C(2, 1, :));
%!   assert (all (d >= realmin & d < realmax & isfinite (d)));
%!   assert (all (squeeze (C(1, 1, :)) >= realmin));
%! endfor

%!error <Usage: S = scanmixture\(points, cellsize\)> scanmixture (ones (2, 3))
%!error <scanmixture: POINTS must be a real 2-by-N matrix> scanmixture (ones (3, 4), 1)
%!error <scanmixture: POINTS must be a real 2-by-N matrix> scanmixture ([1i, 2; 3, 4], 1)
%!error <scanmixture: POINTS must be a real 2-by-N matrix> scanmixture ("ab", 1)
%!error <scanmixture: CELLSIZE must be a positive finite scalar> scanmixture (ones (2, 3), 0)
%!error <scanmixture: CELLSIZE must be a positive finite scalar> scanmixture (ones (2, 3), -1)
%!error <scanmixture: CELLSIZE must be a positive finite scalar> scanmixture (ones (2, 3), NaN)
%!error <scanmixture: CELLSIZE must be a positive finite scalar> scanmixture (ones (2, 3), Inf)
%!error <scanmixture: CELLSIZE must be a positive finite scalar> scanmixture (ones (2, 3), [1, 2])
%!error <scanmixture: CELLSIZE must lie between 1e-70 and 1e70> scanmixture (rand (2, 10), 1e-200)
%!error <scanmixture: CELLSIZE must lie between 1e-70 and 1e70> scanmixture (rand (2, 10), 1e200)
%!error <scanmixture: CELLSIZE must lie between 1e-70 and 1e70> scanmixture (rand (2, 10), 0.99e-70)
%!error <scanmixture: POINTS lie too far from the origin for CELLSIZE> scanmixture ([1e300, 1; 0, 0], 1)
%!error <scanmixture: POINTS lie too far from the origin for CELLSIZE> scanmixture ([realmax, 1; 0, 0], 1e-60)

## carmenread

%!test
%! ## FLASER lines give the scans and ODOM lines their odometry; a cut-off
%! ## line of either kind is skipped with a warning naming its line.
%! text = ["# message formats defined: PARAM SYNC ODOM FLASER\n", ...
%!         "PARAM robot_use_laser on nohost 0\n", ...
%!         "ODOM 0.1 0.2 0.3 0 0 0 1.0 host 1.0\n", ...
%!         "FLASER 3 1.5 2.25 50 0.5 -0.25 0.125 0.75 -0.5 0.25 12.5 pippo 12.6\n", ...
%!         "ROBOTLASER1 0 -1.57 3.14 0.01 81.9 0.01 0 3 1 2 3 0 0 0 0 0 0 0 0 0 0 0 0 h 0\n", ...
%!         "FLASER 2 4 5 1 2 3\n", ...
%!         "ODOM 9 9 9 0 0\n", ...
%!         "FLASER 4 1 2 3 4 -1 -2 -3 -4 -5 -6 13.5 pippo 13.5\r\n", ...
%!         "RLASER 2 1 1 0 0 0 0 0 0 14.0 h 14.0\n"];
%! [scans, output] = read_text_log (text);
%! assert (! isempty (strfind (output, "line 6: malformed FLASER line skipped")));
%! assert (! isempty (strfind (output, "line 7: malformed ODOM line skipped")));
%! assert (size (scans), [2, 1]);
%! assert (fieldnames (scans), {"ranges"; "pose"; "odometry"; "timestamp"; "maxrange"; "odometry_source"});
%! assert (scans(1).ranges, [1.5, 2.25, 50]);
%! assert (scans(1).pose, [0.5; -0.25; 0.125]);
%! assert (scans(1).odometry, [0.1; 0.2; 0.3]);
%! assert (scans(1).timestamp, 12.5);
%! assert (scans(2).ranges, [1, 2, 3, 4]);
%! assert (scans(2).pose, [-1; -2; -3]);
%! assert (scans(2).odometry, [0.1; 0.2; 0.3]);
%! assert (scans(2).timestamp, 13.5);
%! assert ([scans.maxrange], [50, 50]);
%! assert ({scans.odometry_source}, {"ODOM", "ODOM"});

%!test
%! ## Each convention of ODOM lines: a copy of the corrected pose is told by
%! ## its content (the first ODOM line after a FLASER line, repeating its
%! ## pose), never by its timestamp; each scan takes the last other ODOM
%! ## line since the scan before, else keeps the odometry it had.  Without
%! ## raw ODOM lines the FLASER odom triples serve, unless they are copies
%! ## of the pose too: then there is no odometry, and a warning says so.
%! flaser = @(p, o) sprintf ("FLASER 2 1 2 %g %g %g %g %g %g 5 h 5\n", p, p, p, o, o, o);
%! odom = @(o, t) sprintf ("ODOM %g %g %g 0 0 0 %.17g h %.17g\n", o, o, o, t, t);
%! cases = {
%!   "raw stamped, copies stamped 0", ...
%!     [odom(1, 2), flaser(7, 7), odom(7, 0), odom(2, 3), odom(3, 4), flaser(8, 8), ...
%!      odom(8, 0), flaser(9, 9)], [1, 3, 3], "ODOM"
%!   "raw stamped 0, no copies", ...
%!     [odom(1, 0), flaser(7, 7), odom(2, 0), odom(3, 0), flaser(8, 8), odom(4, 0), ...
%!      flaser(9, 9)], [1, 3, 4], "ODOM"
%!   "copies with a tiny stamp", ...
%!     [odom(1, 5), flaser(7, 7), odom(7, 3.4e-86), flaser(8, 8), odom(8, 3.4e-86), ...
%!      odom(2, 6), flaser(9, 9)], [1, 1, 2], "ODOM"
%!   "raw line that has not moved from the copy", ...
%!     [flaser(7, 7), odom(7, 0), odom(7, 3), flaser(8, 8)], [NaN, 7], "ODOM"
%!   "nearest line first, whatever the stamps", ...
%!     [odom(1, 9), odom(2, 2), flaser(7, 7), odom(3, 1), flaser(7, 7), flaser(7, 7)], ...
%!     [2, 3, 3], "ODOM"
%!   "only copies", ...
%!     [flaser(7, 7), odom(7, 0), flaser(8, 8), odom(8, 3.4e-86), flaser(9, 9)], ...
%!     [NaN, NaN, NaN], "none"
%!   "no ODOM lines, raw FLASER odom", [flaser(9, 7), flaser(9, 8)], [7, 8], "FLASER"
%!   "no ODOM lines, FLASER odom copies the pose", [flaser(7, 7), flaser(8, 8)], ...
%!     [NaN, NaN], "none"
%! };
%! for i = 1:rows (cases)
%!   [scans, output, id] = read_text_log (cases{i, 2});
%!   expected = cases{i, 3};
%!   assert (isequaln ([scans.odometry], repmat (expected, 3, 1)), "%s: odometry %s",
%!           cases{i, 1}, mat2str ([scans.odometry]));
%!   assert (isequal (unique ({scans.odometry_source}), cases(i, 4)), "%s: source %s",
%!           cases{i, 1}, scans(1).odometry_source);
%!   warned = strcmp (id, "scanalign:carmenread:noOdometry") ...
%!            && ! isempty (strfind (output, "has no raw odometry"));
%!   assert (warned, strcmp (cases{i, 4}, "none"), cases{i, 1});
%! endfor

%!test
%! ## A byte that is not ASCII (here Latin-1 in a comment, and a control
%! ## byte) does not stop the reading; one "inf" reading leaves the maximum range finite, so the
%! ## readings at the maximum are still dropped as non-returns.
%! text = ["# caf", char(233), " au lait ", char([255, 128, 7]), "\n", ...
%!         "FLASER 3 1.5 50 2 0 0 0 0 0 0 1 h 1\n", ...
%!         "FLASER 3 inf 50 3 0 0 0 0 0 0 2 h 2\n"];
%! name = write_text (text, [tempname() ".log"]);
%! unwind_protect
%!   scans = carmenread (name);
%! unwind_protect_cleanup
%!   delete (name);
%! end_unwind_protect
%! assert (size (scans), [2, 1]);
%! assert (scans(2).ranges, [Inf, 50, 3]);
%! assert ([scans.maxrange], [50, 50]);
%! assert (carmenpoints (scans(1)), [0, 0; -1.5, 2], 1e-12);
%! assert (carmenpoints (scans(2)), [0; 3], 1e-12);

%!test
%! ## A file that starts like gzip but does not decompress, damaged or cut
%! ## short, gives one message naming it, and leaves no temporary folder.
%! folder = tempname ();
%! mkdir (folder);
%! tmp = getenv ("TMPDIR");
%! unwind_protect
%!   name = write_text (repmat ("FLASER 2 3.5 4.5 1 2 0.5 1 2 0.5 7.25 h 7.25\n", 1, 2000),
%!                      fullfile (folder, "scans.log"));
%!   gzip (name);
%!   packed = read_bytes ([name ".gz"]);
%!   damaged = write_bytes ([31, 139, double("garbage, not a deflate stream")],
%!                          fullfile (folder, "damaged.log.gz"));
%!   truncated = write_bytes (packed(1:floor (end / 2)), fullfile (folder, "truncated.log.gz"));
%!   work = fullfile (folder, "work");
%!   mkdir (work);
%!   setenv ("TMPDIR", work);
%!   for file = {damaged, truncated}
%!     try
%!       carmenread (file{1});
%!       error ("carmenread read %s", file{1});
%!     catch err
%!       assert (err.identifier, "scanalign:carmenread:gzip");
%!       assert (err.message, ["carmenread: ", file{1}, ...
%!                             " starts like a gzip file but cannot be decompressed (damaged or cut short)"]);
%!     end_try_catch
%!   endfor
%!   setenv ("TMPDIR", tmp);
%!   listing = dir (work);
%!   assert (sort ({listing.name}), {".", ".."});
%! unwind_protect_cleanup
%!   setenv ("TMPDIR", tmp);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## A gzip-compressed log reads the same, and its temporary folder goes.
%! folder = tempname ();
%! mkdir (folder);
%! tmp = getenv ("TMPDIR");
%! unwind_protect
%!   text = "PARAM a b\nFLASER 2 3.5 4.5 1 2 0.5 1 2 0.5 7.25 h 7.25\n";
%!   name = write_text (text, fullfile (folder, "scans.log"));
%!   plain = carmenread (name);
%!   gzip (name);
%!   delete (name);
%!   work = fullfile (folder, "work");
%!   mkdir (work);
%!   setenv ("TMPDIR", work);
%!   packed = carmenread ([name ".gz"]);
%!   setenv ("TMPDIR", tmp);
%!   assert (packed, plain);
%!   assert (plain.ranges, [3.5, 4.5]);
%!   listing = dir (work);
%!   assert (sort ({listing.name}), {".", ".."});
%! unwind_protect_cleanup
%!   setenv ("TMPDIR", tmp);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! name = write_text ("PARAM a b\nODOM 1 2 3 0 0 0 1 h 1\n", [tempname() ".log"]);
%! unwind_protect
%!   scans = carmenread (name);
%! unwind_protect_cleanup
%!   delete (name);
%! end_unwind_protect
%! assert (size (scans), [0, 1]);
%! assert (fieldnames (scans), {"ranges"; "pose"; "odometry"; "timestamp"; "maxrange"; "odometry_source"});

%!test
%! ## Binary data that holds no FLASER line is not taken for an empty log.
%! name = write_bytes (repmat (0:255, 1, 4), [tempname() ".log"]);
%! unwind_protect
%!   try
%!     carmenread (name);
%!     error ("carmenread read binary data");
%!   catch err
%!     assert (err.identifier, "scanalign:carmenread:binary");
%!     assert (err.message, ["carmenread: ", name, " is not a CARMEN log: it holds binary data and no FLASER line"]);
%!   end_try_catch
%! unwind_protect_cleanup
%!   delete (name);
%! end_unwind_protect

%!function movefile_safe (from, to)
%!  ## Octave's movefile goes through a shell; the test's own renames must not.
%!  [status, msg] = rename (from, to);
%!  assert (status == 0, msg);
%!endfunction

%!test
%! ## A log's name goes to the decompressor as it is: shell syntax in it runs
%! ## nothing, and quotes, brackets and blanks read like any other name.
%! folder = tempname ();
%! mkdir (folder);
%! here = pwd ();
%! unwind_protect
%!   cd (folder);
%!   text = "FLASER 2 3.5 4.5 1 2 0.5 1 2 0.4 7.25 h 7.25\n";
%!   expected = carmenread (write_text (text, fullfile (folder, "plain.log")));
%!   names = {"l$(touch X).gz", "b`touch X`.gz", "a\"; touch X; \".gz", "q'; touch X; '.gz", ...
%!            "br[1].gz", "with space.gz", "-n.gz", "*.gz"};
%!   for i = 1:numel (names)
%!     name = fullfile (folder, names{i});
%!     gzip (fullfile (folder, "plain.log"));
%!     movefile_safe (fullfile (folder, "plain.log.gz"), name);
%!     assert (isequal (carmenread (name), expected), names{i});
%!     assert (isequal (carmenread (names{i}), expected), names{i});
%!     listing = dir (folder);
%!     assert (! any (strcmp ({listing.name}, "X")), names{i});
%!   endfor
%! unwind_protect_cleanup
%!   cd (here);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## The text read is limited, after decompression too: the message names
%! ## the limit and how to raise it; a limit at the size reads.
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   text = repmat ("FLASER 2 3.5 4.5 1 2 0.5 1 2 0.4 7.25 h 7.25\n", 1, 1000);
%!   plain = write_text (text, fullfile (folder, "scans.log"));
%!   gzip (plain);
%!   for name = {plain, [plain ".gz"]}
%!     try
%!       carmenread (name{1}, "MaxBytes", numel (text) - 1);
%!       error ("carmenread read %s beyond its limit", name{1});
%!     catch err
%!       assert (err.identifier, "scanalign:carmenread:size");
%!       assert (err.message, sprintf (["carmenread: %s holds more than %d bytes of text ", ...
%!                                      "(option 'MaxBytes'); raise it to read the log: ", ...
%!                                      "carmenread(filename, 'MaxBytes', Inf)"],
%!                                     name{1}, numel (text) - 1));
%!     end_try_catch
%!     assert (numel (carmenread (name{1}, "maxbytes", numel (text))), 1000);
%!   endfor
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## A FLASER line whose fields do not match its count is skipped with a
%! ## warning; lines ending in CR alone, or CR LF, read like LF ones.
%! text = ["FLASER 2 3.5 4.5 5.5 1 2 0.5 1 2 0.5 7.25 h 7.25\r", ...
%!         "FLASER 2 3.5 1 2 0.5 1 2 0.5 7.25 h 7.25\r", ...
%!         "ODOM 0.1 0.2 0.3 0 0 0 1 h 1\r", ...
%!         "FLASER 2 1.5 2.5 1 2 0.5 1 2 0.5 8.25 h 8.25\r\n", ...
%!         "FLASER 2 2.5 3.5 1 2 0.5 1 2 0.5 9.25\r", ...
%!         "FLASER 2 4 5 1 2 0.5 1 2 0.5 9.5 h 9.5 extra\r"];
%! [scans, output] = read_text_log (text);
%! assert ([scans.timestamp], [8.25, 9.25]);
%! assert ({scans.ranges}, {[1.5, 2.5], [2.5, 3.5]});
%! assert ([scans.odometry], [0.1, 0.1; 0.2, 0.2; 0.3, 0.3]);
%! for warned = {"line 1: malformed FLASER line skipped (2 readings need 12 fields, it has 13)",
%!               "line 2: malformed FLASER line skipped (2 readings need 12 fields, it has 11)",
%!               "line 6: malformed FLASER line skipped (2 readings need 12 fields, it has 13)"}
%!   assert (! isempty (strfind (output, warned{1})), warned{1});
%! endfor

%!testif ; ! ispc () && ! system ("command -v setsid >/dev/null")
%! ## Ctrl-C while a log is decompressed is an interrupt, not a damaged file:
%! ## a session of its own reads a log that expands to 400 MB and gets
%! ## SIGINT, as its whole process group does from a terminal, soon after
%! ## the read began; no error of carmenread may be caught, and it stops.
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   megabyte = write_bytes (zeros (1, 2^20, "uint8"), fullfile (folder, "zeros"));
%!   gzip (megabyte);
%!   log = write_bytes (repmat (read_bytes ([megabyte ".gz"]), 400, 1),
%!                      fullfile (folder, "large.log.gz"));
%!   script = fullfile (folder, "read_log.m");
%!   fid = fopen (script, "w");
%!   fprintf (fid, "addpath ('%s');\nprintf ('started\\n'); fflush (stdout);\n",
%!            fileparts (which ("carmenread")));
%!   fprintf (fid, "try\n carmenread ('%s', 'MaxBytes', Inf);\n printf ('read\\n');\n", log);
%!   fprintf (fid, "catch err\n printf ('caught %%s\\n', err.identifier);\nend\n");
%!   fclose (fid);
%!   output = fullfile (folder, "output");
%!   ## setsid -f, not "&": a command run in the background by a shell
%!   ## ignores SIGINT, as no session started from a terminal does.
%!   system (sprintf (["cd '%s' && setsid -f sh -c 'echo $$ > pid; exec octave-cli --no-gui ", ...
%!                     "--norc --no-history --eval read_log > output 2>&1' && ", ...
%!                     "for i in $(seq 600); do grep -q started output 2>/dev/null && break; sleep 0.1; done; ", ...
%!                     "pid=$(cat pid); sleep 0.5; env kill -s INT -- -$pid; ", ...
%!                     "for i in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; ", ...
%!                     "kill -0 $pid 2>/dev/null && env kill -s KILL -- -$pid"], folder));
%!   text = fileread (output);
%!   assert (! isempty (strfind (text, "started")), text);
%!   assert (isempty (strfind (text, "caught")) && isempty (strfind (text, "read")), text);
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## Without the decompressor on the PATH a gzip log is refused as such,
%! ## not as a damaged file.
%! folder = tempname ();
%! mkdir (folder);
%! path = getenv ("PATH");
%! unwind_protect
%!   name = write_text ("FLASER 2 3.5 4.5 1 2 0.5 1 2 0.4 7.25 h 7.25\n", fullfile (folder, "a.log"));
%!   gzip (name);
%!   setenv ("PATH", folder);
%!   try
%!     carmenread ([name ".gz"]);
%!     error ("carmenread decompressed without gzip");
%!   catch err
%!     setenv ("PATH", path);
%!     assert (err.message, ["carmenread: cannot run gzip to decompress ", name, ...
%!                           ".gz (is it on the PATH?)"]);
%!   end_try_catch
%! unwind_protect_cleanup
%!   setenv ("PATH", path);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!error <Usage: scans = carmenread\(filename, name, value, ...\)> carmenread ()
%!error <carmenread: unknown option 'Max'> carmenread ("x.log", "Max", 1)
%!error <carmenread: options must come as name/value pairs> carmenread ("x.log", "MaxBytes")
%!error <carmenread: option 'MaxBytes' must be a positive number \(Inf for no limit\)> carmenread ("x.log", "MaxBytes", 0)
%!error <carmenread: option 'MaxBytes' must be a positive number> carmenread ("x.log", "MaxBytes", [1, 2])
%!error <carmenread: FILENAME must be a string> carmenread (3)
%!error <carmenread: cannot open> carmenread (fullfile (tempname (), "missing.log"))

## carmenpoints

%!test
%! ## Readings span -pi/2 to pi/2; readings within 1 percent of the log's
%! ## largest, and readings that are not positive finite numbers, are dropped.
%! r = [1, 50, 2, 49.6, 0, NaN, 3];
%! a = -pi / 2 + (0:6) * pi / 6;
%! keep = [1, 3, 7];
%! points = carmenpoints (struct ("ranges", r, "maxrange", 50));
%! assert (points, [r(keep) .* cos(a(keep)); r(keep) .* sin(a(keep))], 1e-15);
%! assert (points(:, 1), [0; -1], 1e-15);
%! assert (points(:, 3), [0; 3], 1e-15);

%!test
%! ## An explicit maxrange drops readings at or beyond it.
%! r = [1, 2.5, 2, 3, 2.4999];
%! points = carmenpoints (struct ("ranges", r), 2.5);
%! a = -pi / 2 + [0, 2, 4] * pi / 4;
%! assert (points, [[1, 2, 2.4999] .* cos(a); [1, 2, 2.4999] .* sin(a)], 1e-15);

%!test
%! ## The middle reading of an odd count points straight ahead.
%! points = carmenpoints (struct ("ranges", 2 * ones (1, 181)), 10);
%! assert (size (points), [2, 181]);
%! assert (points(:, 91), [2; 0], 1e-15);
%! assert (points(:, 2), 2 * [cos(-pi / 2 + pi / 180); sin(-pi / 2 + pi / 180)], 1e-15);
%! assert (size (carmenpoints (struct ("ranges", []), 10)), [2, 0]);

%!test
%! ## The beam count chooses the spacing: an odd count spans -90 to +90
%! ## degrees end to end, an even count the half-open sweep (180 beams at
%! ## -90, -89, ..., +89 degrees); a given spacing overrides either.
%! bearings = @(p) round (atan2 (p(2, :), p(1, :)) * 180 / pi * 1e9) / 1e9;
%! cases = {
%!   180, [], (-90:89)
%!   360, [], (-90:0.5:89.5)
%!   361, [], (-90:0.5:90)
%!   4, [], [-90, -45, 0, 45]
%!   180, pi / 179, -90 + (0:179) * 180 / 179
%!   3, pi / 4, [-90, -45, 0]
%!   1, [], 0
%!   1, pi / 4, -90
%! };
%! for i = 1:rows (cases)
%!   scan = struct ("ranges", ones (1, cases{i, 1}), "maxrange", 10);
%!   expected = round (cases{i, 3} * 1e9) / 1e9;
%!   assert (bearings (carmenpoints (scan, [], cases{i, 2})), expected, 1e-9);
%!   assert (carmenpoints (scan, 9.9, cases{i, 2}), carmenpoints (scan, [], cases{i, 2}));
%! endfor
%! scan = struct ("ranges", ones (1, 180), "maxrange", 10);
%! assert (carmenpoints (scan), carmenpoints (scan, [], pi / 180));

%!error <carmenpoints: SPACING must be a finite real scalar> carmenpoints (struct ("ranges", [1, 2]), 3, Inf)
%!error <carmenpoints: SPACING must be a finite real scalar> carmenpoints (struct ("ranges", [1, 2]), 3, [1, 2])
%!error <Usage: points = carmenpoints\(scan, maxrange, spacing\)> carmenpoints ()
%!error <carmenpoints: MAXRANGE must not be NaN \(Inf keeps every reading\)> carmenpoints (struct ("ranges", [1, 2]), NaN)

%!test
%! ## A log without a finite reading has the maximum range NaN: by default
%! ## then no reading is dropped for its range; Inf drops none either.
%! scan = struct ("ranges", [1, Inf, 2, NaN], "maxrange", NaN);
%! expected = [1 * cos(-pi / 2), 2 * cos(0); 1 * sin(-pi / 2), 2 * sin(0)];
%! assert (carmenpoints (scan), expected, 1e-15);
%! assert (carmenpoints (scan, Inf), expected, 1e-15);
%! assert (carmenpoints (setfield (scan, "maxrange", 1.5)), expected(:, 1), 1e-15);
%!error <carmenpoints: SCAN must be one structure with the field ranges> carmenpoints ([1, 2], 3)
%!error <carmenpoints: MAXRANGE must be given when SCAN has no field maxrange> carmenpoints (struct ("ranges", [1, 2]))
%!error <carmenpoints: MAXRANGE must be a real scalar> carmenpoints (struct ("ranges", [1, 2]), [1, 2])

## floorplan and simulatescan

%!test
%! walls = floorplan ();
%! assert (rows (walls), 4);
%! assert (min (walls([1, 3], :)(:)), 0);
%! assert (max (walls([1, 3], :)(:)), 10);
%! assert (min (walls([2, 4], :)(:)), 0);
%! assert (max (walls([2, 4], :)(:)), 8);

%!test
%! ## The points of a noiseless scan, moved by the laser's pose, lie on the
%! ## walls; with noise they lie within a few standard deviations.
%! walls = floorplan ();
%! pose = [3; 3; 0.2];
%! exact = simulatescan (walls, pose, 180, 30, 0);
%! assert (size (exact), [2, 180]);
%! assert (max (distance_to_segments (transformpoints (pose, exact), walls)) < 1e-9);
%! noisy = simulatescan (walls, pose, 180, 30, 0.01, 7);
%! assert (size (noisy), [2, 180]);
%! d = distance_to_segments (transformpoints (pose, noisy), walls);
%! assert (max (d) < 0.05);
%! assert (max (d) > 0.005);

%!test
%! ## One wall ahead: the side beams run parallel to it and miss; the nearer
%! ## of two walls is the one seen; points are in the laser's frame.
%! walls = [2, 3; -10, -10; 2, 3; 10, 10];
%! assert (simulatescan (walls, [0; 0; 0], 3, 30, 0), [2; 0], 1e-15);
%! assert (simulatescan ([-10; 3; 10; 3], [1; 1; pi / 2], 1, 30, 0), [2; 0], 1e-15);

%!test
%! ## Hits at maxrange or beyond are misses.
%! walls = floorplan ();
%! pose = [5; 4; 1];
%! full = simulatescan (walls, pose, 90, 30, 0);
%! near = simulatescan (walls, pose, 90, 3, 0);
%! assert (near, full(:, sqrt (sum (full .^ 2, 1)) < 3));
%! assert (columns (near) < columns (full));
%! assert (columns (near) > 0);
%! assert (size (simulatescan (walls, pose, 90, 0.1)), [2, 0]);
%! assert (size (simulatescan (zeros (4, 0), pose)), [2, 0]);

%!test
%! ## The same seed gives the same scan, another seed another one, and the
%! ## caller's random numbers are left as they were.
%! walls = floorplan ();
%! pose = [6; 2; 2];
%! state = randn ("state");
%! a = simulatescan (walls, pose, 180, 30, 0.01, 3);
%! assert (randn ("state"), state);
%! b = simulatescan (walls, pose, 180, 30, 0.01, 3);
%! c = simulatescan (walls, pose, 180, 30, 0.01, 4);
%! assert (a, b);
%! assert (any (a(:) != c(:)));
%! assert (simulatescan (walls, pose), simulatescan (walls, pose, 180, 30, 0.01, 0));

%!error <Usage: points = simulatescan\(walls, pose, nbeams, maxrange, noise_sigma, seed\)> simulatescan (floorplan ())
%!error <simulatescan: WALLS must be a real 4-by-M matrix> simulatescan (ones (3, 2), [0; 0; 0])
%!error <simulatescan: POSE must hold 3 real values> simulatescan (floorplan (), [0; 0])
%!error <simulatescan: NBEAMS must be a positive integer> simulatescan (floorplan (), [1; 1; 0], 0)
%!error <simulatescan: NBEAMS must be a positive integer> simulatescan (floorplan (), [1; 1; 0], 2.5)
%!error <simulatescan: MAXRANGE must be a positive scalar> simulatescan (floorplan (), [1; 1; 0], 10, -1)
%!error <simulatescan: NOISE_SIGMA must be a finite scalar, 0 or more> simulatescan (floorplan (), [1; 1; 0], 10, 5, -0.1)
%!error <simulatescan: SEED must be a finite real scalar> simulatescan (floorplan (), [1; 1; 0], 10, 5, 0.1, NaN)
%!error <simulatescan: NBEAMS must be at most 1e6> simulatescan (floorplan (), [1; 1; 0], 1e6 + 1)
%!error <simulatescan: NBEAMS must be at most 1e6> simulatescan (floorplan (), [1; 1; 0], 2^40)

%!test
%! ## With many walls the beams are cast in blocks; the scan is the same.
%! walls = floorplan ();
%! many = repmat (walls, 1, 40000);
%! pose = [3; 3; 0.2];
%! assert (simulatescan (many, pose, 45, 30, 0.01, 2), simulatescan (walls, pose, 45, 30, 0.01, 2));

## relativepose, posecompose, transformpoints

%!test
%! assert (relativepose ([2; 1; pi / 2], [2; 3; pi]), [2; 0; pi / 2], 1e-15);
%! assert (posecompose ([2; 1; pi / 2], [1; 0; pi / 4]), [2; 2; 3 * pi / 4], 1e-15);
%! assert (transformpoints ([1; 0; pi / 2], [1, 0; 0, 2]), [1, -1; 1, 0], 1e-15);
%! assert (relativepose ([0; 0; 3], [0; 0; -3]), [0; 0; 2 * pi - 6], 1e-15);

%!test
%! ## Round trips over random poses, and agreement with moving points: a
%! ## point in robot 2's frame reaches the same world point directly or
%! ## through robot 1's frame.
%! state = randn ("state");
%! randn ("state", 11);
%! p1 = [10 * randn(2, 50); 3 * randn(1, 50)];
%! p2 = [10 * randn(2, 50); 3 * randn(1, 50)];
%! q = randn (2, 5);
%! randn ("state", state);
%! relative = relativepose (p1, p2);
%! assert (all (abs (relative(3, :)) <= pi));
%! back = posecompose (p1, relative);
%! assert (back(1:2, :), p2(1:2, :), 1e-12);
%! assert (cos (back(3, :)), cos (p2(3, :)), 1e-12);
%! assert (sin (back(3, :)), sin (p2(3, :)), 1e-12);
%! assert (relativepose (p2, p2), zeros (3, 50), 1e-12);
%! for i = 1:5
%!   assert (transformpoints (p1(:, i), transformpoints (relative(:, i), q)), ...
%!           transformpoints (p2(:, i), q), 1e-12);
%! endfor
%! assert (relativepose (p1(:, 1), p2), relativepose (repmat (p1(:, 1), 1, 50), p2), 1e-15);

%!error <Usage: pose = relativepose\(p1, p2\)> relativepose ([0; 0; 0])
%!error <Usage: pose = posecompose\(p1, p2\)> posecompose ([0; 0; 0])
%!error <Usage: moved = transformpoints\(pose, points\)> transformpoints ([0; 0; 0])
%!error <relativepose: poses must be real 3-by-N matrices> relativepose ([0; 0], [0; 0; 0])
%!error <relativepose: P1 and P2 must have the same number of columns, or one> relativepose (zeros (3, 2), zeros (3, 3))
%!error <posecompose: poses must be real 3-by-N matrices> posecompose ([0; 0; 0], ones (2, 2))
%!error <transformpoints: POSE must hold 3 real values> transformpoints ([0; 0], [1; 1])
%!error <transformpoints: POINTS must be a real 2-by-N matrix> transformpoints ([0; 0; 0], ones (3, 1))

%!test
%! ## Poses and points of integer classes are computed in double, neither
%! ## rounded nor saturated.
%! p1 = [2; 1; 2];
%! p2 = [100; -120; -3];
%! q = [100, -128; 127, 5];
%! for type = {"int8", "int32", "uint8", "single"}
%!   t = type{1};
%!   a = cast (abs (p1), t);
%!   b = cast (abs (p2), t);
%!   assert (relativepose (a, b), relativepose (double (a), double (b)));
%!   assert (posecompose (a, b), posecompose (double (a), double (b)));
%!   assert (transformpoints (a, cast (q, t)), transformpoints (double (a), double (cast (q, t))));
%! endfor
%! assert (relativepose (int8 (p1), int8 (p2)), relativepose (p1, p2));
%! assert (transformpoints (int8 (p1), int8 (q)), transformpoints (p1, q));

## scanmap and mapimage

%!function [hits, passes] = reference_counts (scans, poses, origin, extent, cellsize)
%!  ## The documented drawing, one beam at a time, all samples at once: hits
%!  ## where the points fall, passes every half cell along each beam short
%!  ## of its last half cell.
%!  spacing = cellsize / 2;
%!  points = zeros (2, 0);
%!  crossed = zeros (2, 0);
%!  for i = 1:numel (scans)
%!    p = scans{i}(:, all (isfinite (scans{i}), 1));
%!    world = transformpoints (poses(:, i), p);
%!    points = [points, world];
%!    for j = 1:columns (world)
%!      d = world(:, j) - poses(1:2, i);
%!      len = hypot (d(1), d(2));
%!      along = (1:max (floor (len / spacing) - 1, 0)) * spacing;
%!      along = along(along <= len - spacing);
%!      crossed = [crossed, poses(1:2, i) + d * (along * (1 / len))];
%!    endfor
%!  endfor
%!  count = @(q) accumarray ([floor((q(2, :)' - origin(2)) / cellsize) + 1, ...
%!                            floor((q(1, :)' - origin(1)) / cellsize) + 1], 1, extent);
%!  hits = count (points);
%!  passes = count (crossed);
%!endfunction

%!test
%! ## The map counts what the drawing rule says, also where a scan's beams,
%! ## or one beam alone, take more samples than are drawn at a time.
%! [walk, truth] = simulatewalk ();
%! a = linspace (-pi / 2, pi / 2, 2000);
%! cases = {
%!   "a short walk", walk(1:4), truth(:, 1:4), 0.1
%!   "2000 beams of 30 m", {30 * [cos(a); sin(a)]}, [1; 2; 0.3], 0.05
%!   "a 60 km beam, an empty scan and a NaN point", ...
%!     {[6e4, 3, NaN; 0, 4, 1], zeros(2, 0)}, [0, 1; 0, 1; 0, 0.5], 0.1
%! };
%! for i = 1:rows (cases)
%!   [scans, poses, cellsize] = cases{i, 2:4};
%!   map = scanmap (scans, poses, cellsize);
%!   [hits, passes] = reference_counts (scans, poses, map.origin, size (map.hits), cellsize);
%!   assert (isequal (map.hits, hits) && isequal (map.passes, passes), cases{i, 1});
%!   assert (isequaln (map.occupancy, hits ./ (hits + passes)), cases{i, 1});
%! endfor

%!test
%! ## A raster beyond MaxCells is refused, naming a cell size that fits.
%! scans = {[10; 0]};
%! try
%!   scanmap (scans, [0; 0; 0], 0.01, "MaxCells", 1e4);
%!   error ("scanmap drew more than 1e4 cells");
%! catch err
%!   assert (err.identifier, "scanalign:scanmap:size");
%!   prefix = ["scanmap: a raster of 200 by 1200 cells is too large (more than 10000, ", ...
%!             "option 'MaxCells'); use cells of at least "];
%!   assert (strncmp (err.message, prefix, numel (prefix)), err.message);
%!   suggested = sscanf (err.message(numel (prefix) + 1:end), "%f m");
%! end_try_catch
%! map = scanmap (scans, [0; 0; 0], suggested, "maxcells", 1e4);
%! assert (numel (map.hits) <= 1e4);
%! assert (numel (scanmap (scans, [0; 0; 0], 0.8 * suggested).hits) > 1e4);

%!error <Usage: map = scanmap\(scans, poses, cellsize, name, value, ...\)> scanmap ({})
%!error <scanmap: unknown option 'Cells'> scanmap ({}, zeros (3, 0), 0.1, "Cells", 4)
%!error <scanmap: option 'MaxCells' must be a number of at least 1> scanmap ({}, zeros (3, 0), 0.1, "MaxCells", NaN)

%!function cells = drawn_cells (image, colour)
%!  ## The cells (row from the south, column) of IMAGE in COLOUR.
%!  hit = all (image == reshape (uint8 (round (255 * colour)), 1, 1, 3), 3);
%!  [r, c] = find (flipud (hit));
%!  cells = sortrows ([r, c]);
%!endfunction

%!test
%! ## Only what crosses the raster is drawn: a pose 1e12 m away draws its
%! ## segment's visible part up to the raster's edge.  A NaN or Inf position
%! ## breaks the line; a trajectory without columns draws nothing.
%! map = struct ("occupancy", zeros (20, 30), "origin", [0; 0], "cellsize", 0.5);
%! red = [1, 0, 0];
%! draw = @(t) drawn_cells (mapimage (map, {t}, red), red);
%! far = draw ([2.2, 1e12; 3.2, 3.2]);
%! assert (unique (far(:, 1))', [7, 8]);
%! assert ([min(far(:, 2)), max(far(:, 2))], [5, 30]);
%! assert (rows (far), 2 * 26);
%! assert (draw ([2.2, -1e12; 3.2, 3.2]), draw ([2.2, 0; 3.2, 3.2]));
%! apart = [draw([1.2; 1.2]); draw([8.2; 6.2])];
%! for gap = {NaN, Inf, -Inf}
%!   assert (draw ([1.2, gap{1}, 8.2; 1.2, 3, 6.2]), sortrows (apart));
%!   assert (draw ([1.2, 5, 8.2; 1.2, gap{1}, 6.2; 0, 0, 0]), sortrows (apart));
%! endfor
%! assert (mapimage (map, {zeros(3, 0), zeros(2, 0)}), mapimage (map));

%!test
%! ## A map whose origin or cell size cannot place a cell is refused.
%! good = struct ("occupancy", zeros (2, 3), "origin", [0; 0], "cellsize", 0.5);
%! for bad = {{"cellsize", 0}, {"cellsize", -1}, {"cellsize", NaN}, {"cellsize", Inf}, ...
%!            {"cellsize", [1, 2]}, {"origin", [0; Inf]}, {"origin", 0}, {"occupancy", {}}}
%!   map = good;
%!   map.(bad{1}{1}) = bad{1}{2};
%!   try
%!     mapimage (map, {[0; 0]});
%!     error ("mapimage took a map with %s %s", bad{1}{1}, mat2str (bad{1}{2}));
%!   catch err
%!     assert (err.identifier, "scanalign:mapimage:map");
%!     assert (err.message, "mapimage: MAP must be what scanmap returns");
%!   end_try_catch
%! endfor
%! assert (size (mapimage (good)), [2, 3, 3]);

%!error <mapimage: trajectory 2 must be a real 3-by-K or 2-by-K matrix> mapimage (struct ("occupancy", 0, "origin", [0; 0], "cellsize", 1), {[0; 0], [1i; 0]})
%!error <Usage: image = mapimage\(map, trajectories, colours\)> mapimage ()

## trajectoryerror

%!test
%! ## The figures scale with the trajectories, up to coordinates of 1e300
%! ## (whose squares overflow); beyond, where even the differences
%! ## overflow, an error says so.
%! truth = [0 1 2 3 4; 0 0 1 1 2; 0 0.1 0.2 0.1 0];
%! estimate = truth + [0 0.5 0.1 0 0.2; 0 0 0.3 0.1 0; 0 0.05 0 0 0];
%! unit = trajectoryerror (estimate, truth, [1, 2]);
%! for scale = [1e150, 1e200, 1e300]
%!   factor = [scale; scale; 1];
%!   e = trajectoryerror (estimate .* factor, truth .* factor, [1, 2]);
%!   assert ([e.ate.rmse, e.ate.median, e.ate.max] / scale,
%!           [unit.ate.rmse, unit.ate.median, unit.ate.max], 1e-12);
%!   assert (e.ate.errors / scale, unit.ate.errors, 1e-12);
%!   assert (e.alignment(3), unit.alignment(3), 1e-12);
%!   for s = 1:2
%!     assert ([e.rpe(s).translation.rmse, e.rpe(s).translation.max] / scale,
%!             [unit.rpe(s).translation.rmse, unit.rpe(s).translation.max], 1e-12);
%!     assert (e.rpe(s).rotation.rmse, unit.rpe(s).rotation.rmse, 1e-12);
%!   endfor
%! endfor
%! try
%!   trajectoryerror (1.7e308 * [1, -1; 1, -1; 0, 0], [0, 1; 0, 0; 0, 0]);
%!   error ("trajectoryerror gave figures for overflowing poses");
%! catch err
%!   assert (err.identifier, "scanalign:trajectoryerror:range");
%!   assert (err.message, ["trajectoryerror: the errors overflow (the poses lie too near ", ...
%!                         "the largest double, about 1e308): scale the trajectories down"]);
%! end_try_catch
