// Keeps a 32-bit MinGW plug-in's C++ exceptions with its own unwinder.
#pragma once

namespace scanalign {

// A MinGW plug-in links libgcc statically, so it throws through its own
// copy of the unwinder. But at load time its start-up code hands the
// plug-in's unwind tables to a shared libgcc if the host process has one
// loaded, and its own unwinder then finds no handler: every throw would end
// in std::terminate. This registers the tables with the plug-in's own
// unwinder as well, once, before the first call throws. Elsewhere it does
// nothing. It never throws.
void keepOwnUnwinder();

}  // namespace scanalign
