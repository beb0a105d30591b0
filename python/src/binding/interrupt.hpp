// interrupt.hpp: Ctrl-C and other signals reach the core's long loops.
//
// The core asks its cancellation check every few thousand units of work. The module's check
// runs the interpreter's signal handlers; an exception one of them raises (KeyboardInterrupt
// for Ctrl-C) is kept, the loop stops with nothing committed, and the entry point raises that
// exception unchanged.
#pragma once

namespace zelkmodel::python {

/// Installs the module's cancellation check for the process; once, at module creation.
void install_interrupt_check() noexcept;

}  // namespace zelkmodel::python
