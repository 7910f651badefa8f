function [options, passed] = parse_options(caller, defaults, arguments, passthrough)
% PARSE_OPTIONS  Name/value pairs over defaults, or CALLER's error.
%
%   options = parse_options(caller, defaults, arguments)
%   [options, passed] = parse_options(caller, defaults, arguments, passthrough)
%
%   Returns the scalar structure defaults with every field named in the
%   name/value pairs of the cell arguments set to its value; names match the
%   fields without regard to case, and a later pair overrides an earlier one.
%   Names in the cell passthrough are no error: their pairs come back, in
%   the given order, in the cell passed for the caller to hand on.  Raises
%   scanalign:CALLER:options for an odd number of arguments or an unknown
%   name.  The values are not checked here: each caller checks its own.
if nargin < 4
    passthrough = {};
end
if mod(numel(arguments), 2) ~= 0
    error(['scanalign:', caller, ':options'], ...
          '%s: options must come as name/value pairs', caller);
end
options = defaults;
names = fieldnames(defaults);
keep = false(size(arguments));
for a = 1:2:numel(arguments)
    name = arguments{a};
    known = [];
    handed_on = false;
    if ischar(name)
        known = find(strcmpi(name, names));
        handed_on = any(strcmpi(name, passthrough));
    end
    if ~isempty(known)
        options.(names{known}) = arguments{a + 1};
    elseif handed_on
        keep([a, a + 1]) = true;
    else
        if ~ischar(name)
            name = ['(a ', class(name), ')'];
        end
        error(['scanalign:', caller, ':options'], '%s: unknown option ''%s''', caller, name);
    end
end
passed = arguments(keep);
end
