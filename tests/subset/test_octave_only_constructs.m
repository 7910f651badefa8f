## Tests of octave_only_constructs, the guard that keeps the shipped tools
## to the language MATLAB and Octave both run: on a fixture of common code
## full of lookalikes in comments and strings, on a fixture of Octave-only
## code, and on single lines.

%!function lines = fixture (name)
%!  text = fileread (fullfile (fileparts (which ("octave_only_constructs")), "fixtures", name));
%!  lines = strsplit (text, "\n");
%!endfunction

%!function messages = found (code)
%!  findings = octave_only_constructs (strsplit (code, "\n"));
%!  messages = {findings.message};
%!endfunction

%!test
%! ## Common code: nothing inside comments, block comments, strings or after
%! ## a continuation is reported, transposes are not strings, and a variable
%! ## named like an Octave-only function is a variable.
%! findings = octave_only_constructs (fixture ("common_code.m"));
%! assert (isempty (findings), "%s",
%!         sprintf ("line %d: %s\n", [num2cell([findings.line]); {findings.message}]{:}));

%!test
%! ## Octave-only code: every construct is reported on its own line, and
%! ## nothing else.
%! findings = octave_only_constructs (fixture ("octave_code.m"));
%! expected = {
%!   1, "default parameter value"
%!   2, "# comment"
%!   3, "#{ block comment"
%!   5, "#} closing a block comment"
%!   6, "!=; write ~="
%!   6, "! negation"
%!   7, "printf is Octave-only"
%!   7, "double-quoted string"
%!   8, "endif; write end"
%!   9, "rows is Octave-only"
%!   9, "line break inside ( )"
%!   10, "columns is Octave-only"
%!   12, "++ increment operator"
%!   13, "+= assignment operator"
%!   14, "** power operator"
%!   15, "indexing the result of a call or an index ()()"
%!   16, "do ... until loop"
%!   17, "-- increment operator"
%!   18, "until of a do ... until loop"
%!   19, "unwind_protect;"
%!   21, "unwind_protect_cleanup;"
%!   23, "end_unwind_protect; write end"
%!   27, "print_usage is Octave-only"
%!   28, "end_try_catch; write end"
%!   30, "fflush is Octave-only"
%!   30, "stdout is Octave-only"
%!   31, "endfor; write end"
%!   32, "\\ line continuation"
%!   35, "endfunction; write end"
%! };
%! got = [num2cell([findings.line]); {findings.message}]';
%! assert (rows (got) == rows (expected), "%d findings, expected %d:\n%s",
%!         rows (got), rows (expected), sprintf ("line %d: %s\n", got'{:}));
%! for i = 1:rows (expected)
%!   assert (got{i, 1} == expected{i, 1}
%!           && strncmp (got{i, 2}, expected{i, 2}, numel (expected{i, 2})),
%!           "finding %d: line %d: %s; expected line %d: %s", i, got{i, :}, expected{i, :});
%! endfor

%!test
%! ## Single lines: what each is reported as (empty: nothing).
%! cases = {
%!   "x = ~a;  % !a != b", {}
%!   "x = !a;", {"! negation"}
%!   "s = 'don''t # stop'; t = s';", {}
%!   "s = ['a' 'b']'; t = {'x' 'y'};", {}
%!   "c = x' * y';  d = [x' y'];", {}
%!   "e = [x 'str'];", {}
%!   "fprintf ('%d\\n', a);", {}
%!   "fprintf (\"%d\\n\", a);", {"double-quoted string"}
%!   "s = \"it's\"; t = 'x';", {"double-quoted string"}
%!   "a = b # why", {"# comment"}
%!   "a = 'b # why';", {}
%!   "a = b; %{ not a block", {}
%!   "x = 1--1; y = -x; z = x - -1;", {}
%!   "i++", {"++ increment operator"}
%!   "--i;", {"-- increment operator"}
%!   "x = a(i++);", {"++ increment operator"}
%!   "x -= 1;", {"-= assignment operator"}
%!   "x *= 2; y /= 3;", {"*= assignment operator", "/= assignment operator"}
%!   "x ^= 2;", {"^= assignment operator"}
%!   "if a ~= b && c <= d && e >= f && g == h, end", {}
%!   "x = a.^-1 .* b;", {}
%!   "y = x .^ 2; z = x ** 2;", {"** power operator"}
%!   "f = @(x)(x + 1); g = @(x) x(1);", {}
%!   "v = f(x)(2);", {"indexing the result of a call or an index ()()"}
%!   "v = c{1}(2); w = s(1).name;", {}
%!   "v = f(x){1};", {"indexing the result of a call or an index (){)"}
%!   "v = [1, 2](1);", {"indexing the result of a call or an index (]()"}
%!   "x = y \\ z;", {}
%!   "printf ('x');", {"printf is Octave-only"}
%!   "puts ('x'); fputs (fid, 'y');", {"puts is Octave-only", "fputs is Octave-only"}
%!   "x = 'printf'; % printf", {}
%!   "rows = 3; y = rows + 1;", {}
%!   "__foo__ (1);", {"__foo__ is an internal Octave function"}
%!   "endwhile", {"endwhile; write end"}
%!   "endswitch", {"endswitch; write end"}
%!   "endparfor", {"endparfor; write end"}
%!   "do", {"do ... until loop"}
%!   "x = do_it (1);", {}
%!   "function r = f (a, b)", {}
%!   "function [r, s] = f (a, b = 1)", {"default parameter value"}
%!   "case 'abc'", {}
%!   "x = a';  y = 'b';", {}
%!   "x = f (a, ...", {}
%!   "x = f (a,", {"line break inside ( )"}
%!   "x = [a, ...", {}
%!   "x = [1 2", {}
%!   "if exist ('OCTAVE_VERSION', 'builtin'), pkg ('load', 'parallel'); printf ('x'); end", {}
%!   "if exist ('OCTAVE_VERSION', 'builtin'), x != 1; end", {"!=; write ~="}
%! };
%! for i = 1:rows (cases)
%!   got = found (cases{i, 1});
%!   want = cases{i, 2};
%!   ok = numel (got) == numel (want);
%!   for j = 1:min (numel (got), numel (want))
%!     ok = ok && strncmp (got{j}, want{j}, numel (want{j}));
%!   endfor
%!   assert (ok, "%s: reported {%s}, expected {%s}", cases{i, 1},
%!           strjoin (got, " | "), strjoin (want, " | "));
%! endfor

%!test
%! ## Block comments nest, close only alone on their line, and hide all.
%! code = strjoin ({"%{", "  x != y", "  %{", "  #", "  %}", "  printf", "%}  not closed", "  endif", "%}", "x = 1;", "#{", "y != z", "#}", "z = !x;"}, "\n");
%! findings = octave_only_constructs (strsplit (code, "\n"));
%! assert ([findings.line], [11, 13, 14]);
%! assert (strncmp ({findings.message}, {"#{ block comment", "#} closing", "! negation"}, 5));

%!test
%! ## A line break inside ( ) counts on every line that breaks; inside
%! ## [ ] or { } it is a new row, and after ... it is continued.
%! code = strjoin ({"x = f (a,", "      g (b,", "         c));", "y = {1", "     2};", "z = h (1, ...", "       2);"}, "\n");
%! findings = octave_only_constructs (strsplit (code, "\n"));
%! assert ([findings.line], [1, 2]);

%!test
%! ## A function that tests for the host may call what only Octave has; the
%! ## next function in the file may not, and syntax is never waived.
%! code = strjoin ({"function a ()", "if exist ('OCTAVE_VERSION', 'builtin')", "  pkg ('load', 'parallel');", "  x = !y;", "end", "end", "function b ()", "printf ('x');", "end"}, "\n");
%! findings = octave_only_constructs (strsplit (code, "\n"));
%! assert ([findings.line], [4, 8]);
%! assert (strncmp ({findings.message}, {"! negation", "printf is Octave-only"}, 10));
