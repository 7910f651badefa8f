## e = pose_error (x, truth)
##
## The error of the pose X against the pose TRUTH, both [x; y; theta]: the
## row [distance in metres, angle in degrees], the distance between their
## positions and the absolute difference of their angles wrapped into
## [-180, 180]. Shared by the matching tests and benchmarks, so that they
## all measure an error alike.
function e = pose_error (x, truth)
  d = x - truth;
  e = [hypot(d(1), d(2)), abs(atan2 (sin (d(3)), cos (d(3)))) * 180 / pi];
endfunction
