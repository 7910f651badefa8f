## connections = loopback_connections (addresses_file)
##
## Connects to the cluster servers whose addresses ADDRESSES_FILE lists (one
## a line, as tests/cluster/loopback_servers.sh writes them; servers without
## TLS) and puts the plug-ins and the tools on their path.
function connections = loopback_connections (addresses_file)
  addresses = strsplit (strtrim (fileread (addresses_file)), "\n");
  connections = pconnect (addresses, struct ("use_tls", false));
  reval (sprintf ("addpath ('%s', '%s');", fileparts (which ("posefit")),
                  fileparts (which ("matchbatch"))), connections);
endfunction
