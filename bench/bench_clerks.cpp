// How long a clerk's PIN takes at the counter: the Argon2id hash of a PIN save, and the
// login over HTTP (right PIN, wrong PIN, unknown ID), medians over a run of each.
//
//   bench_clerks [ROUNDS]
#include "http/secret_hash.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median_ms(int rounds, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  // The processor time says what a busy machine's wall time hides.
  const double cpu0 = cpu_ms();
  const double wall = median_ms(rounds, [] { (void)http::hash_secret("2468"); });
  fmt::print("hash a PIN (save):  {:.1f} ms, {:.1f} ms of processor time\n", wall,
             (cpu_ms() - cpu0) / rounds);
  test::TestServerOptions o;
  o.operator_id = "KELVANE";
  o.operator_password = "Mower-42";
  test::TestServer server(o);
  server.post("/api/clerks", R"({"id":"JD","name":"Jo","role":"manager","pin":"2468"})");
  const auto login = [&](const char* id, const char* pin) {
    return [&server, id, pin] {
      server.post("/api/login", fmt::format(R"({{"operator_id":"{}","password":"{}"}})", id, pin));
    };
  };
  fmt::print("login, right PIN:   {:.1f} ms\n", median_ms(rounds, login("JD", "2468")));
  // Failures wait 500 ms by design; what is shown is that wait plus the check. Four
  // rounds, so the lockout (5 tries) never refuses unchecked.
  fmt::print("login, wrong PIN:   {:.1f} ms (500 ms of it the failure's pause)\n",
             median_ms(4, login("JD", "1111")));
  fmt::print("login, unknown ID:  {:.1f} ms (500 ms of it the failure's pause)\n",
             median_ms(4, login("NOBODY", "1111")));
  return 0;
}
