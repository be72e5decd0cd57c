// The smallest Windows console program that answers: prints one line and
// ends. service_start_bench starts it beside tavio_service.exe so that the
// figures show what the service adds to Wine's own process start.

#include <cstdio>

int main() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  return 0;
}
