## assert_error_message (f, expected)
## assert_error_message (f, expected, nout)
##
## Calls the function handle F, asking for NOUT outputs (default 0), and
## checks that it raises an error whose whole message is EXPECTED, character
## for character.
function assert_error_message (f, expected, nout = 0)
  try
    out = cell (1, nout);
    [out{:}] = f ();
  catch err
    if (! strcmp (err.message, expected))
      error ("expected the error\n  %s\nbut got\n  %s", expected, err.message);
    endif
    return;
  end_try_catch
  error ("expected the error\n  %s\nbut the call succeeded", expected);
endfunction
