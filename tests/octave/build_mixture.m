## S = build_mixture (means, covariances, weights)
##
## A 1-by-n mixture as the plug-ins take it, fields mean, covariance and
## weight in that order: MEANS is 2-by-n, COVARIANCES a cell of n matrices
## and WEIGHTS 1-by-n. A cell of one matrix, or one weight, is given to every
## component.
function S = build_mixture (means, covariances, weights)
  S = struct ("mean", num2cell (means, 1), "covariance", covariances,
              "weight", num2cell (weights));
endfunction
