## Figures print to PNG on a machine set up by `make deps`: print -dpng needs
## a graphics toolkit (gnuplot here, in octave-cli), Octave's default font and
## Ghostscript, and without the last two it writes no file and raises no
## error.

%!test
%! file = [tempname() ".png"];
%! h = figure ("visible", "off");
%! unwind_protect
%!   plot ([0 1 2], [0 1 0]);
%!   title ("scan");
%!   print (h, file, "-dpng");
%!   info = dir (file);
%!   assert (numel (info) == 1, "print -dpng wrote no %s", file);
%!   assert (info.bytes > 0);
%!   assert (size (imread (file), 3), 3);
%! unwind_protect_cleanup
%!   close (h);
%!   if (exist (file, "file"))
%!     delete (file);
%!   endif
%! end_unwind_protect
