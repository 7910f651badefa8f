## names = registered_plugins ()
##
## The names of the project's plug-ins, as the list plugins.txt at the top of
## the project gives them, in its order: a 1-by-N cell of strings.
function names = registered_plugins ()
  list = fullfile (fileparts (mfilename ("fullpath")), "..", "..", "plugins.txt");
  names = regexp (fileread (list), '^([a-z0-9_]+)\s', "tokens", "lineanchors");
  names = [names{:}];
endfunction
