## [Sr, So, x] = small_mixture_fixture ()
##
## Six reference and four observed components at distinct distances, so that
## each k picks different candidates, and the pose X = [x; y; phi] the
## suites score them at.
function [Sr, So, x] = small_mixture_fixture ()
  Sr = build_mixture ([0 1 2 0.5 1.5 3; 0 0.3 -0.2 1 1.2 2],
                      {[0.5 0.1; 0.1 0.3], eye(2), [0.2 0; 0 0.4], [1 -0.3; -0.3 0.6], ...
                       [0.3 0.05; 0.05 0.3], [2 0.5; 0.5 1]},
                      [1 0.5 2 0.8 1.2 0.3]);
  So = build_mixture ([0.1 0.9 1.7 0.4; 0.2 0.1 0.6 -0.3],
                      {[0.4 0; 0 0.2], [0.3 -0.1; -0.1 0.5], [0.6 0.2; 0.2 0.4], [0.25 0; 0 0.25]},
                      [0.7 1 0.4 1.5]);
  x = [0.2; -0.1; 0.3];
endfunction
