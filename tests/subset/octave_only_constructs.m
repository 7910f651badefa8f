## findings = octave_only_constructs (lines)
##
## Finds the constructs in the code LINES (a cell array of strings, one per
## line of a .m file) that Octave runs but MATLAB does not, so that the tools
## we ship keep to the language both hosts run.  Returns a K-by-1 structure
## array with the fields line (the 1-based line number) and message (what
## was found and what to write instead), in the order of the lines.
##
## The scan follows the lexical rules the two hosts share: a % starts a
## comment, a %{ or %} alone on its line opens or closes a block comment
## (nested), "..." continues the line and makes the rest of it a comment, a
## quote ' starts a character string unless it follows a value with no
## space between (then it is a transpose; after a space it is a transpose
## only outside [ ] and { } and after a value that is not a keyword).
## Nothing inside comments or strings is reported.
##
## What is reported: # comments and #{ #} block comments; double-quoted strings;
## ! and != (write ~ and ~=); endif, endfor, endwhile, endswitch,
## endfunction, endparfor, end_try_catch, end_unwind_protect (write end);
## unwind_protect (write try/catch or onCleanup); do ... until (write
## while); ++ and -- as statements; += -= *= /= ^=; ** (write ^); a line
## break inside ( ) without "..."; \ as line continuation; indexing the
## result of a call or of an index, as in f(x)(2), f(x){1} or [a, b](1);
## default values in a function's parameter list; and calls of functions
## that only Octave has (printf, puts, fputs, fdisp, print_usage, fflush,
## rows, columns, ...) unless the file assigns that name itself or the
## function around the call tests for the host (names OCTAVE_VERSION).
function findings = octave_only_constructs (lines)
  findings = struct ("line", cell (0, 1), "message", cell (0, 1));
  assigned = assigned_names (lines);
  host_aware = host_aware_lines (lines);
  block_depth = 0;
  stack = "";
  continued = false;
  for k = 1:numel (lines)
    line = lines{k};
    trimmed = strtrim (line);
    if (any (strcmp (trimmed, {"%{", "#{"})))
      if (trimmed(1) == "#")
        findings = add (findings, k, "#{ block comment; write %{ ... %}");
      endif
      block_depth += 1;
      continue;
    elseif (block_depth > 0)
      if (any (strcmp (trimmed, {"%}", "#}"})))
        if (trimmed(1) == "#")
          findings = add (findings, k, "#} closing a block comment; write %}");
        endif
        block_depth -= 1;
      endif
      continue;
    endif
    if (host_aware(k))
      known = [assigned, octave_only_functions()(:, 1)'];
    else
      known = assigned;
    endif
    [findings, stack, continued] = scan_line (findings, k, line, stack,
                                              continued, known);
  endfor
endfunction

## Scans one line of code outside block comments.  STACK holds the open
## brackets carried over from earlier lines; CONTINUED says whether the
## line before ended with "...".
function [findings, stack, continued] = scan_line (findings, k, line, stack,
                                                   continued, assigned)
  n = numel (line);
  anonymous = false (size (stack));   # which open ( starts an @(...) list
  closed_anonymous = false;
  statement_start = ! continued && isempty (stack);
  continued = false;
  previous = "";         # kind of the previous token: "", "value", "keyword", "operator"
  i = 1;
  while (i <= n)
    c = line(i);
    if (c == " " || c == "\t" || c == "\r")
      i += 1;
      continue;
    endif
    rest = line(i:end);
    if (c == "%")
      break;
    elseif (c == "#")
      findings = add (findings, k, "# comment; write %");
      break;
    elseif (strncmp (rest, "...", 3))
      continued = true;
      break;
    elseif (c == "\"")
      findings = add (findings, k, "double-quoted string; write a single-quoted character array ('...', with '' for a quote)");
      i = end_of_string (line, i, true) + 1;
      previous = "value";
      statement_start = false;
      continue;
    elseif (c == "'")
      if (is_transpose (line, i, previous, stack))
        i += 1;
      else
        i = end_of_string (line, i, false) + 1;
      endif
      previous = "value";
      statement_start = false;
      continue;
    elseif (isletter (c) || c == "_")
      [word, last] = regexp (rest, '^[A-Za-z_]\w*', "match", "end", "once");
      [findings, previous] = check_word (findings, k, word, line(i + last:end),
                                         statement_start, assigned);
      if (strcmp (word, "function"))
        findings = check_parameters (findings, k, line(i + last:end));
      endif
      i += last;
      statement_start = false;
      continue;
    elseif (isdigit (c) || (c == "." && i < n && isdigit (line(i + 1))))
      last = regexp (rest, '^(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?[ij]?', "end", "once");
      i += last;
      previous = "value";
      statement_start = false;
      continue;
    endif

    two = line(i:min (i + 1, n));
    after = strtrim (line(i + numel (two):end));
    if (c == "!")
      if (strcmp (two, "!="))
        findings = add (findings, k, "!=; write ~=");
        i += 2;
      else
        findings = add (findings, k, "! negation; write ~");
        i += 1;
      endif
      previous = "operator";
      continue;
    elseif (any (strcmp (two, {"++", "--"})))
      ends_statement = isempty (after) || any (after(1) == ";,)]%#");
      if ((strcmp (previous, "value") && ends_statement)
          || (statement_start && ! isempty (after) && (isletter (after(1)) || after(1) == "_")))
        findings = add (findings, k, sprintf ("%s increment operator; write x = x %s 1", two, two(1)));
      endif
      i += 2;
      previous = "operator";
      continue;
    elseif (any (strcmp (two, {"+=", "-=", "*=", "/=", "^="}))
            && ! strncmp (line(i + 2:end), "=", 1))
      findings = add (findings, k, sprintf ("%s assignment operator; write x = x %s y", two, two(1)));
      i += 2;
      previous = "operator";
      continue;
    elseif (strcmp (two, "**"))
      findings = add (findings, k, "** power operator; write ^");
      i += 2;
      previous = "operator";
      continue;
    elseif (c == "\\" && (isempty (strtrim (line(i + 1:end))) || any (strtrim (line(i + 1:end))(1) == "%#")))
      findings = add (findings, k, "\\ line continuation; write ...");
      i += 1;
      continue;
    elseif (any (c == "([{"))
      if (i > 1 && any (line(i - 1) == ")]") && c != "["
          && ! (line(i - 1) == ")" && closed_anonymous))
        findings = add (findings, k, sprintf ("indexing the result of a call or an index (%s%s); assign it to a variable first", line(i - 1), c));
      endif
      stack(end + 1) = c;
      anonymous(numel (stack)) = c == "(" && i > 1 && line(i - 1) == "@";
      previous = "operator";
    elseif (any (c == ")]}"))
      closed_anonymous = false;
      if (! isempty (stack))
        closed_anonymous = numel (anonymous) >= numel (stack) && anonymous(numel (stack));
        stack(end) = [];
      endif
      previous = "value";
    elseif (any (c == ";,") && isempty (stack))
      statement_start = true;
      previous = "";
      i += 1;
      continue;
    else
      previous = "operator";
    endif
    statement_start = false;
    i += 1;
  endwhile
  if (! continued && ! isempty (stack) && stack(end) == "(")
    findings = add (findings, k, "line break inside ( ) without ...; end the line with ...");
  endif
endfunction

## Whether the quote at LINE(I) is a transpose rather than the start of a
## string.
function transpose = is_transpose (line, i, previous, stack)
  if (i > 1 && (isletter (line(i - 1)) || isdigit (line(i - 1))
                || any (line(i - 1) == "_)]}.'")))
    transpose = true;
  else
    in_matrix = ! isempty (stack) && any (stack(end) == "[{");
    transpose = i > 1 && strcmp (previous, "value") && ! in_matrix;
  endif
endfunction

## The index of the quote that closes the string opened by the quote at
## LINE(I), or the line's end.  A doubled quote stands for one inside it;
## with BACKSLASH, a backslash escapes the character after it (as in
## Octave's double-quoted strings).
function j = end_of_string (line, i, backslash)
  quote = line(i);
  j = i + 1;
  while (j <= numel (line))
    if (backslash && line(j) == "\\")
      j += 2;
      continue;
    elseif (line(j) == quote)
      if (j < numel (line) && line(j + 1) == quote)
        j += 2;
        continue;
      endif
      return;
    endif
    j += 1;
  endwhile
endfunction

## Reports WORD when it is an Octave-only keyword or function, and says
## what kind of token it is for the next quote.
function [findings, kind] = check_word (findings, k, word, after, statement_start, assigned)
  keywords = {"if", "elseif", "else", "while", "for", "parfor", "switch", "case", ...
              "otherwise", "try", "catch", "function", "return", "break", ...
              "continue", "global", "persistent", "end", "do", "until"};
  kind = "value";
  if (any (strcmp (word, keywords)))
    kind = "keyword";
  endif
  enders = {"endif", "endfor", "endwhile", "endswitch", "endfunction", "endparfor", ...
            "end_try_catch", "end_unwind_protect"};
  after = strtrim (after);
  if (any (strcmp (word, enders)))
    findings = add (findings, k, sprintf ("%s; write end", word));
    kind = "keyword";
  elseif (any (strcmp (word, {"unwind_protect", "unwind_protect_cleanup"})))
    findings = add (findings, k, sprintf ("%s; write try/catch, or an onCleanup object", word));
    kind = "keyword";
  elseif (strcmp (word, "do") && statement_start
          && (isempty (after) || any (after(1) == ";,%#")))
    findings = add (findings, k, "do ... until loop; write while ... end");
  elseif (strcmp (word, "until") && statement_start)
    findings = add (findings, k, "until of a do ... until loop; write while ... end");
  elseif (strncmp (word, "__", 2))
    findings = add (findings, k, sprintf ("%s is an internal Octave function", word));
  else
    advice = octave_only_functions ();
    at = find (strcmp (word, advice(:, 1)), 1);
    if (! isempty (at) && ! any (strcmp (word, assigned)))
      findings = add (findings, k, sprintf ("%s is Octave-only; %s", word, advice{at, 2}));
    endif
  endif
endfunction

## Reports default values in the parameter list of the function line whose
## text after the keyword is AFTER.
function findings = check_parameters (findings, k, after)
  list = regexp (after, '^[^(]*\(([^)]*)', "tokens", "once");
  if (! isempty (list) && any (list{1} == "="))
    findings = add (findings, k, "default parameter value in a function line; test nargin in the body");
  endif
endfunction

## Marks the lines of every function (from its function line to the next
## one) that tests which host runs it, by naming OCTAVE_VERSION: such code
## may call a function only one host has in the branch that host takes,
## which the other host parses and never runs.
function aware = host_aware_lines (lines)
  starts = find (! cellfun (@isempty, regexp (lines, '^\s*function(?!\w)', "once")));
  bounds = [1, starts(starts > 1), numel(lines) + 1];
  aware = false (1, numel (lines));
  for i = 1:numel (bounds) - 1
    span = bounds(i):bounds(i + 1) - 1;
    aware(span) = any (! cellfun (@isempty, strfind (lines(span), "OCTAVE_VERSION")));
  endfor
endfunction

## Functions that Octave has and MATLAB lacks, with what to write instead.
function advice = octave_only_functions ()
  advice = {
    "printf", "write fprintf"
    "puts", "write fprintf"
    "fputs", "write fprintf"
    "fdisp", "write fprintf or disp"
    "print_usage", "write error with an identifier, after testing nargin"
    "fflush", "drop it (MATLAB flushes) or write drawnow"
    "stdout", "write 1 (MATLAB's file id of standard output)"
    "stderr", "write 2 (MATLAB's file id of standard error)"
    "rows", "write size (x, 1)"
    "columns", "write size (x, 2)"
    "isargout", "test nargout"
    "nthargout", "call with the outputs listed"
    "ifelse", "write an if statement"
    "merge", "write an if statement"
    "postpad", "index or concatenate explicitly"
    "prepad", "index or concatenate explicitly"
    "vec", "write x(:)"
    "lookup", "write histc or discretize"
    "toascii", "write double"
    "tolower", "write lower"
    "toupper", "write upper"
    "isalpha", "write isletter"
    "isdigit", "write isstrprop (s, 'digit')"
    "isupper", "write isstrprop (s, 'upper')"
    "islower", "write isstrprop (s, 'lower')"
    "is_function_handle", "write isa (f, 'function_handle')"
    "cstrcat", "write [a, b] or strcat"
    "ostrsplit", "write strsplit"
    "substr", "index the string"
    "confirm_recursive_rmdir", "delete the folder's files, then rmdir"
    "pkg", "put the folders on the path with addpath"
    "program_name", "drop it"
    "argv", "drop it"
    "sizeof", "write whos"
    "octave_config_info", "drop it"
  };
endfunction

## The names the code assigns or takes as parameters or outputs, which then
## are variables, not calls of the Octave-only functions of the same name.
function names = assigned_names (lines)
  code = strjoin (lines, "\n");
  direct = regexp (code, '(?<![\w.])([A-Za-z]\w*)\s*(\([^)\n]*\))?\s*=(?!=)', "tokens");
  names = cellfun (@(t) t{1}, direct, "UniformOutput", false);
  lists = regexp (code, '\[([^\]\n]*)\]\s*=(?!=)', "tokens");
  for i = 1:numel (lists)
    names = [names, regexp(lists{i}{1}, '[A-Za-z]\w*', "match")];
  endfor
  signatures = regexp (code, '(?m)^\s*function\s+([^\n]*)', "tokens");
  for i = 1:numel (signatures)
    names = [names, regexp(signatures{i}{1}, '[A-Za-z]\w*', "match")];
  endfor
endfunction

function findings = add (findings, k, message)
  findings(end + 1, 1) = struct ("line", k, "message", message);
endfunction
