// interrupt.hpp: Ctrl-C and other signals reach the core's long loops.
//
// The core asks its cancellation check every few thousand units of work. The module's check
// runs the interpreter's signal handlers; an exception one of them raises (KeyboardInterrupt
// for Ctrl-C) is kept, the loop stops with nothing committed, and the entry point raises that
// exception unchanged.
//
// Handlers run inside the loop, where the operation may hold locks: a handler that returns
// normally lets the call go on with its work kept. A take that a handler makes and such a
// lock refuses (it creates a variable in the environment being changed, say) raises
// RuntimeError ("Already borrowed", "Already mutably borrowed") in the handler, as a refused
// hold does; if the handler lets it escape, the call stops and raises it, its operands
// unchanged (core/cancel.hpp, Locks).
#pragma once

namespace zelkmodel::python {

/// Installs the module's cancellation check for the process; once, at module creation.
void install_interrupt_check() noexcept;

}  // namespace zelkmodel::python
