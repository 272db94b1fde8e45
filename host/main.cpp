/*
 * Process entry point; run_application's result becomes the exit status.
 */
#include "host/platform/gtk/application.hpp"

int main(int argc, char** argv) { return lumadoc::host::gtk::run_application(argc, argv); }
