function scanalign_demo(figure_file, log_file)
%SCANALIGN_DEMO A consistent trajectory and map from a whole walk of laser scans.
%   SCANALIGN_DEMO() simulates a walk twice round a loop through the
%   built-in floor plan (simulatewalk(1, 2): odometry with 2 cm and 1 degree
%   of noise per step), and finds the trajectory three ways: scanslam
%   (every scan matched against a local map of the scans before it, loops
%   closed, the pose graph optimised), scanodometry (every scan matched
%   against the one before, the poses chained) and the odometry alone.  It
%   prints the error figures of each against the true poses: the absolute
%   trajectory error after a rigid alignment and the relative pose error
%   over 1 and 10 steps, and what scanslam did (matches, closures, times).
%
%   SCANALIGN_DEMO(FIGURE_FILE) writes the map to FIGURE_FILE (default
%   build/demo/map.png): the scans drawn in scanslam's poses (walls dark,
%   free space white), scanslam's trajectory in red and the true one in
%   blue, moved rigidly onto it (trajectoryerror's alignment), so that the
%   two lines can be compared where they lie.
%
%   SCANALIGN_DEMO(FIGURE_FILE, LOG_FILE) does the same for a CARMEN log
%   (plain or gzip-compressed), against the log's corrected poses, each
%   match starting from the log's raw odometry (its ODOM lines).
%
%   Needs the plug-ins and the folder octave/ of the project on the path.
%
%   Example:
%     scanalign_demo('/tmp/map.png')

if nargin < 1 || isempty(figure_file)
    figure_file = fullfile('build', 'demo', 'map.png');
end
if nargin < 2
    log_file = '';
end
if isempty(log_file)
    [points, truth, odometry] = simulatewalk(1, 2);
    fprintf(['scanalign demo: a simulated walk of %d scans, twice round a loop through ', ...
             'the built-in floor plan\n'], numel(points));
    fprintf('  laser: 180 beams over 180 degrees, 30 m range, 1 cm range noise\n');
    fprintf('  odometry: every step off by 2 cm and 1 deg (standard deviations)\n');
    name = 'the simulated walk';
else
    log = carmenread(log_file);
    if numel(log) < 2
        error('scanalign:demo:log', 'scanalign_demo: %s holds fewer than two laser scans', ...
              log_file);
    end
    [~, base, extension] = fileparts(log_file);
    name = [base, extension];
    fprintf('scanalign demo: the %d scans of %s\n', numel(log), log_file);
    truth = [log.pose];
    odometry = [];
    if strcmp(log(1).odometry_source, 'ODOM')
        odometry = [log.odometry];
        fprintf('  matches start from the raw odometry of its ODOM lines, which restart\n');
        fprintf('  from the corrected pose at every scan: their absolute error does not grow\n');
    else
        fprintf('  the log has no ODOM lines: matches start from the step before\n');
    end
    points = cell(1, numel(log));
    for i = 1:numel(log)
        points{i} = carmenpoints(log(i));
    end
end
options = {'Odometry', odometry, 'Start', truth(:, 1), 'Workers', Inf};
fprintf('  closure matches on every core (%d)\n\n', nproc());

started = tic;
[trajectory, info] = scanslam(points, options{:});
seconds = toc(started);
c = info.counts;
fprintf(['  scanslam: %d scans in %.2f s (starting the processes included): %d matches, ', ...
         '%d of them retries;\n  %d scans took the predicted motion; %d loop closures ', ...
         'tried, %d found, %d accepted;\n  %d optimisations, %d iterations, %.3f s\n'], ...
        numel(points), seconds, c.matches, c.retries, c.predicted, c.closures_tried, ...
        c.closures_found, c.closures_accepted, info.optimiser.runs, ...
        info.optimiser.iterations, info.seconds.optimising);
for m = 1:numel(info.messages)
    fprintf('  %s\n', info.messages{m});
end
started = tic;
chained = scanodometry(points, options{:});
fprintf('  scanodometry: %d pairs in %.2f s\n', numel(points) - 1, toc(started));

fprintf('\n  errors against the %s poses of %s\n', truth_name(log_file), name);
fprintf('  %-14s  %26s  %21s  %21s\n', '', 'absolute error (m)', 'per step', 'per 10 steps');
fprintf('  %-14s  %8s %8s %8s  %10s %10s  %10s %10s\n', 'trajectory', 'RMSE', ...
        'median', 'max', 'RMSE (m)', 'RMSE (deg)', 'RMSE (m)', 'RMSE (deg)');
print_errors('scanslam', trajectoryerror(trajectory, truth));
print_errors('scanodometry', trajectoryerror(chained, truth));
if ~isempty(odometry) && all(isfinite(odometry(:)))
    print_errors('raw odometry', trajectoryerror(odometry, truth));
end

started = tic;
map = scanmap(points, trajectory, 0.05);
aligned = trajectoryerror(truth, trajectory).alignment;
truth_drawn = transformpoints(aligned, truth(1:2, :));
image = mapimage(map, {truth_drawn, trajectory}, [0.1, 0.3, 0.9; 0.85, 0.1, 0.1]);
folder = fileparts(figure_file);
if ~isempty(folder) && ~exist(folder, 'dir')
    mkdir(folder);
end
% A small map (the simulated walk's) is drawn with several pixels a cell,
% so that its walls and trajectories can be told apart when viewed.
cells = [size(image, 2), size(image, 1)];
scale = max(1, floor(800 / max(cells)));
image = image(ceil((1:scale * cells(2)) / scale), ceil((1:scale * cells(1)) / scale), :);
imwrite(image, figure_file);
fprintf(['\n  map         %s: %d by %d cells of 5 cm, %d pixels a cell, the scans in\n', ...
         '              scanslam''s poses, which are drawn in red; the %s poses in blue,\n', ...
         '              moved rigidly onto them (%.1f s)\n'], ...
        figure_file, cells(1), cells(2), scale, truth_name(log_file), toc(started));
end

function text = truth_name(log_file)
if isempty(log_file)
    text = 'true';
else
    text = 'corrected';
end
end

function print_errors(label, e)
fprintf('  %-14s  %8.3f %8.3f %8.3f  %10.3f %10.2f  %10.3f %10.2f\n', label, ...
        e.ate.rmse, e.ate.median, e.ate.max, e.rpe(1).translation.rmse, ...
        e.rpe(1).rotation.rmse * 180 / pi, e.rpe(2).translation.rmse, ...
        e.rpe(2).rotation.rmse * 180 / pi);
end
