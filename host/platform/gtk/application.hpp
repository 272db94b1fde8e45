#pragma once

namespace lumadoc::host::gtk {

// Starts the viewer and runs it until its window is gone. 0 on a normal end; 101 when start-up
// fails (no display, no web view), after a line on standard error.
int run_application(int argc, char** argv);

} // namespace lumadoc::host::gtk
