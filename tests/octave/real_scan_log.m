## file = real_scan_log ()
##
## The corrected CARMEN log of the FHW museum that the real-scan suite reads:
## fhw-corrected.log.gz in the folder named by the environment variable
## SCANALIGN_DATA, else in shared/data beside the project's clone. The
## returned name need not exist; the suite's blocks are skipped when it does
## not.
function file = real_scan_log ()
  folder = getenv ("SCANALIGN_DATA");
  if (isempty (folder))
    folder = fullfile (fileparts (mfilename ("fullpath")), "..", "..", "..", "shared", "data");
  endif
  file = fullfile (folder, "fhw-corrected.log.gz");
endfunction
