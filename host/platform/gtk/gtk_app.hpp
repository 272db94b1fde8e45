/*
 * Declares one function that takes the command line and returns an int.
 */
#pragma once

namespace lumadoc::host::gtk {
int run_application(int argc, char** argv);
}
