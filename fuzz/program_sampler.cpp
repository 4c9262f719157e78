// Prints the program the generator makes from each argument's bytes (or from standard input),
// to check by eye, or with the compiler, what the machine harness runs.
#include <iostream>
#include <iterator>
#include <string>

#include "program_generator.h"

int main(int argc, char **argv) {
  auto print = [](const std::string &bytes) {
    FuzzedDataProvider data(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    std::cout << concurro::fuzzing::TProgramGenerator(data).Generate();
  };
  if (argc < 2) print(std::string(std::istreambuf_iterator<char>(std::cin), {}));
  for (int i = 1; i < argc; ++i)
    print(argv[i]);
}
