## pairs = scan_pair_protocol (scans, gap)
##
## The scan pairs on which scan matchers are judged: for a log of N scans
## (as carmenread reads it) and a gap g, the pairs (i, i + g) for i in
## unique (round (linspace (1, N - g, 100))). Returns a structure array, one
## element per pair, with the fields
##   i         index of the reference scan
##   ref, obs  the points of scans i and i + g (carmenpoints)
##   truth     pose of scan i + g in scan i's frame, from the corrected poses
##   start     the same from the raw odometry
function pairs = scan_pair_protocol (scans, gap)
  n = numel (scans);
  first = unique (round (linspace (1, n - gap, 100)));
  pairs = struct ("i", {}, "ref", {}, "obs", {}, "truth", {}, "start", {});
  for i = first
    pairs(end + 1) = struct ("i", i, "ref", carmenpoints (scans(i)),
                             "obs", carmenpoints (scans(i + gap)),
                             "truth", relativepose (scans(i).pose, scans(i + gap).pose),
                             "start", relativepose (scans(i).odometry,
                                                    scans(i + gap).odometry));
  endfor
endfunction
