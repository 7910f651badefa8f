function scanalign_demo(figure_file, log_file)
%SCANALIGN_DEMO A trajectory and a map from a whole walk of laser scans.
%   SCANALIGN_DEMO() simulates a walk through the built-in floor plan
%   (simulatewalk: 86 scans, odometry with 2 cm and 1 degree of noise per
%   step), matches every scan against the one before it from the odometry
%   increment (scanodometry, on every core), chains the poses, and prints
%   the error figures of the result and of the raw odometry against the
%   true poses: the absolute trajectory error after a rigid alignment and
%   the relative pose error over 1 and 10 steps.
%
%   SCANALIGN_DEMO(FIGURE_FILE) writes the map to FIGURE_FILE (default
%   build/demo/map.png): the scans drawn in the chained poses (walls dark,
%   free space white), the true trajectory in blue and the chained one in
%   red over it.
%
%   SCANALIGN_DEMO(FIGURE_FILE, LOG_FILE) does the same for a CARMEN log
%   (plain or gzip-compressed), against the log's corrected poses, starting
%   each match from the log's raw odometry (its ODOM lines).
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
    [scans, truth, odometry] = simulatewalk(1);
    fprintf('scanalign demo: a simulated walk of %d scans through the built-in floor plan\n', ...
            numel(scans));
    fprintf('  laser: 180 beams over 180 degrees, 30 m range, 1 cm range noise\n');
    fprintf('  odometry: every step off by 2 cm and 1 deg (standard deviations)\n');
    name = 'the simulated walk';
    options = {'Odometry', odometry, 'Start', truth(:, 1)};
    points = scans;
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
        fprintf('  the log has no ODOM lines: matches start from nothing\n');
    end
    points = cell(1, numel(log));
    for i = 1:numel(log)
        points{i} = carmenpoints(log(i));
    end
    options = {'Odometry', odometry, 'Start', truth(:, 1)};
end
fprintf('  scanmatch on every core (%d)\n\n', nproc());

started = tic;
[trajectory, info] = scanodometry(points, options{:}, 'Workers', Inf);
seconds = toc(started);
pairs = numel(points) - 1;
fprintf(['  %d pairs matched in %.2f s (%.0f pairs/s, %s mode, starting the processes ', ...
         'included);\n  %d fell back to odometry\n'], ...
        pairs, seconds, pairs / seconds, info.batch.mode, info.fallbacks);
for m = 1:numel(info.messages)
    fprintf('  %s\n', info.messages{m});
end

fprintf('\n  errors against the %s poses of %s\n', truth_name(log_file), name);
fprintf('  %-14s  %26s  %21s  %21s\n', '', 'absolute error (m)', ...
        'per step', 'per 10 steps');
fprintf('  %-14s  %8s %8s %8s  %10s %10s  %10s %10s\n', 'trajectory', 'RMSE', ...
        'median', 'max', 'RMSE (m)', 'RMSE (deg)', 'RMSE (m)', 'RMSE (deg)');
e = trajectoryerror(trajectory, truth);
print_errors('scan matching', e);
if ~isempty(odometry) && all(isfinite(odometry(:)))
    print_errors('raw odometry', trajectoryerror(odometry, truth));
end

started = tic;
map = scanmap(points, trajectory, 0.05);
image = mapimage(map, {truth, trajectory}, [0.1, 0.3, 0.9; 0.85, 0.1, 0.1]);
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
         '              the chained poses; %s poses in blue, the chained ones in red (%.1f s)\n'], ...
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
