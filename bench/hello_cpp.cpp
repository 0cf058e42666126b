// The yardstick of the start-up figure in tty_bench: a C++ program's least start-up, to a
// line on the terminal.
#include <iostream>

int main() {
  std::cout << "Hello, world!" << std::endl;
}
