/*
 * Passes the command line to runDataTool, whose result becomes the exit status.
 */
#include <iostream>

#include "veldata/data_commands.hpp"

int main(int argc, char** argv) {
  return talvorin::veldata::runDataTool(argc, argv, std::cout, std::cerr);
}
