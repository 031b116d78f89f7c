/*
 * Hands the process arguments to the driver and returns its status.
 */
#include "cli/driver.hpp"

int main(int argc, char** argv) { return vz::cli::run(argc, argv); }
