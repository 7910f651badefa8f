## [Sr, So, pose] = random_test_case (seed)
##
## Seeds rand with SEED and draws a reference and an observed mixture of up to
## 30 components each (random_test_mixture) and a pose within 0.5 of the
## origin, at any angle. Later rand calls go on from the same state.
function [Sr, So, pose] = random_test_case (seed)
  rand ("state", seed);
  Sr = random_test_mixture (randi (30));
  So = random_test_mixture (randi (30));
  pose = [rand(2, 1) - 0.5; 2 * pi * rand() - pi];
endfunction
