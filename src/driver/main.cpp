/*
 * Passes the command line to lumo_main, whose return value becomes the exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return lumo::lumo_main(argc, argv); }
