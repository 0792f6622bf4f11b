// Prints the kernel's clock discipline state on one line, read with
// adjtimex() in modes 0 (which sets nothing), for the --clock test to
// hold the program's answer against: the call's result, the status bits,
// the maximum and the estimated error in microseconds.
#include <sys/timex.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main() {
  timex query{};
  query.modes = 0;
  const int state = adjtimex(&query);
  if (state == -1) {
    (void)std::fprintf(stderr, "kernel clock probe: adjtimex: %s\n", std::strerror(errno));
    return 1;
  }
  return std::printf("%d %d %lld %lld\n", state, query.status, static_cast<long long>(query.maxerror),
                     static_cast<long long>(query.esterror)) > 0
             ? 0
             : 1;
}
