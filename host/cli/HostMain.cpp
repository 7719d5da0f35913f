// kz3-host: the building-network tool's stand-in (see kz3-host --help).
#include <iostream>

#include "host/cli/Cli.h"

int main(int argc, char** argv) {
  return kz3::RunHost(argc, argv, std::cout, std::cerr);
}
