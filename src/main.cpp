#include <cstdio>

// Stand-in until the terminal machine is built.
int main() {
  std::fputs("velmaris: the terminal is not built yet\n", stderr);
  return 2;
}
