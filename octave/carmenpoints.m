function points = carmenpoints(scan, maxrange, spacing)
% CARMENPOINTS  Points of one laser scan of a CARMEN log, in the robot's frame.
%
%   points = carmenpoints(scan)
%   points = carmenpoints(scan, maxrange)
%   points = carmenpoints(scan, maxrange, spacing)
%
%   Converts the range readings of one laser scan into points in the robot's
%   frame: x forward, y to the left, in metres.
%
%   Bearings.  The n readings of a scan sweep from the robot's right to its
%   left: reading i lies at the angle -pi/2 + (i - 1) * spacing.  By default
%   the beam count decides, as the lasers of the CARMEN logs are laid out:
%     - an odd count (181, 361 beams) spans 180 degrees exactly, end beams
%       included, with a middle beam straight ahead: spacing = pi / (n - 1),
%       from -90 to +90 degrees;
%     - an even count (180, 360 beams) spans the half-open sweep, the last
%       beam one step short of +90 degrees: spacing = pi / n, so 180 beams
%       lie at -90, -89, ..., +89 degrees.
%   A scan of one reading points straight ahead.  The laser is taken to sit
%   at the robot's origin (the logs' robot_frontlaser_offset is 0).
%
%   A reading is dropped when it is at or beyond maxrange, because the laser
%   reports its maximum range when nothing returned the beam, and when it is
%   not a positive finite number.
%
%   Inputs
%     scan      one element of what CARMENREAD returns: a structure with the
%               field ranges (a vector of n readings) and, when maxrange is
%               not given, the field maxrange.
%     maxrange  readings r >= maxrange are dropped; Inf drops none.
%               Default (also when given as []): 0.99 * scan.maxrange, that
%               is readings within 1 percent of the largest reading in the
%               log; some logs code a missing return by more than one value
%               near the maximum (51.05 and 51.1 metres, say), so an exact
%               match would keep some of them.  When scan.maxrange is NaN
%               (a log without a finite reading) the default drops none.
%     spacing   angle between neighbouring beams in radians, a finite real
%               scalar, overriding the choice by beam count.  Default (also
%               when given as []): by beam count, as above.
%
%   Outputs
%     points    2-by-M matrix, one point [x; y] per reading kept, in the
%               order of the readings.
%
%   Errors
%     "Usage: points = carmenpoints(scan, maxrange, spacing)"
%     "carmenpoints: SCAN must be one structure with the field ranges"
%     "carmenpoints: MAXRANGE must be a real scalar"
%     "carmenpoints: MAXRANGE must not be NaN (Inf keeps every reading)"
%     "carmenpoints: SPACING must be a finite real scalar"
%
%   Example
%     scan = struct('ranges', [2, 50, 1, 3], 'maxrange', 50);
%     points = carmenpoints(scan)              % bearings -90, -45, 0, 45 deg
%     points = carmenpoints(scan, 2.5)
%     points = carmenpoints(scan, [], pi / 3)  % bearings -90, -30, 30, 90 deg
%
%   See also CARMENREAD, SCANMIXTURE.

if nargin < 1
    error('scanalign:carmenpoints:usage', ...
          'Usage: points = carmenpoints(scan, maxrange, spacing)');
end
if ~isstruct(scan) || numel(scan) ~= 1 || ~isfield(scan, 'ranges')
    error('scanalign:carmenpoints:scan', ...
          'carmenpoints: SCAN must be one structure with the field ranges');
end
ranges = scan.ranges;
if ~isnumeric(ranges) || ~isreal(ranges) || (~isvector(ranges) && ~isempty(ranges))
    error('scanalign:carmenpoints:ranges', 'carmenpoints: SCAN.ranges must be a real vector');
end
if nargin < 2 || isempty(maxrange)
    if ~isfield(scan, 'maxrange')
        error('scanalign:carmenpoints:maxrange', ...
              'carmenpoints: MAXRANGE must be given when SCAN has no field maxrange');
    end
    maxrange = 0.99 * scan.maxrange;
    if isnumeric(maxrange) && isscalar(maxrange) && isnan(maxrange)
        maxrange = Inf;
    end
end
if ~isnumeric(maxrange) || ~isreal(maxrange) || numel(maxrange) ~= 1
    error('scanalign:carmenpoints:maxrange', 'carmenpoints: MAXRANGE must be a real scalar');
end
if isnan(maxrange)
    error('scanalign:carmenpoints:maxrange', ...
          'carmenpoints: MAXRANGE must not be NaN (Inf keeps every reading)');
end

ranges = double(ranges(:)');
n = numel(ranges);
if nargin >= 3 && ~isempty(spacing)
    if ~isnumeric(spacing) || ~isreal(spacing) || numel(spacing) ~= 1 || ~isfinite(spacing)
        error('scanalign:carmenpoints:spacing', ...
              'carmenpoints: SPACING must be a finite real scalar');
    end
    angles = -pi / 2 + (0:n - 1) * double(spacing);
elseif n == 1
    angles = 0;
else
    angles = -pi / 2 + (0:n - 1) * beam_spacing(n);
end
kept = isfinite(ranges) & ranges > 0 & ranges < double(maxrange);
r = ranges(kept);
points = [r .* cos(angles(kept)); r .* sin(angles(kept))];
end

% The angle between beams that the layout of a laser with N beams implies:
% an odd count spans 180 degrees end to end, an even one the half-open sweep.
function spacing = beam_spacing(n)
if mod(n, 2) == 1
    spacing = pi / (n - 1);
else
    spacing = pi / n;
end
end
