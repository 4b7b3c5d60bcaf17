// How much a reading costs the host's thread. Run inside the private /dev
// (the library probes ports at its first call) with the library's path:
//   bench_measurement LIBRARY [google benchmark flags]
// It prints Google Benchmark's table, then the ratios the README quotes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "base/clock.h"
#include "device/connect.h"
#include "device/measurement.h"

namespace {

using ead_fn = double (*)(int32_t);
using sad_fn = double (*)(int32_t, double);
using text_fn = const char* (*)(const char*);

ead_fn library_ead = nullptr;
text_fn library_stdeadstr = nullptr;

const std::string scale_reply = "A:12.35 g\r\n";

void BM_clock_read(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vardelo::clock_ms());
}
BENCHMARK(BM_clock_read);

// The bare system call every reading of the clock makes.
void BM_clock_gettime(benchmark::State& state) {
    for (auto _ : state) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(BM_clock_gettime);

// Between two exchanges the library answers from its cache.
void BM_cached_ead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(library_ead(0));
}
BENCHMARK(BM_cached_ead);

void BM_cached_stdeadstr(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(library_stdeadstr("0"));
}
BENCHMARK(BM_cached_stdeadstr);

// One exchange with no wait, against a scale on a pseudo-terminal that
// answers at once, or at the line's pace (a byte every 1.0417 ms on a
// deadline, as a 9600-baud line delivers): what the library adds to the
// wait and to the reply's own time on the line.
void write_at_line_pace(int fd, const std::string& bytes) {
    auto next = std::chrono::steady_clock::now();
    for (char c : bytes) {
        next += std::chrono::microseconds(1042);
        std::this_thread::sleep_until(next);
        if (::write(fd, &c, 1) != 1) return;
    }
}

struct pty_scale {
    int master = -1;
    std::string slave_name;
    std::atomic<bool> stop{false};
    std::thread player;

    explicit pty_scale(bool paced) {
        int slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        slave_name = name;
        player = std::thread([this, slave, paced] {
            char command = 0;
            while (!stop) {
                pollfd readable{master, POLLIN, 0};
                if (poll(&readable, 1, 50) <= 0) continue;
                if (::read(master, &command, 1) != 1) break;
                if (paced) {
                    write_at_line_pace(master, scale_reply);
                } else if (::write(master, scale_reply.data(), scale_reply.size()) < 0) {
                    break;
                }
            }
            close(slave);
        });
    }
    ~pty_scale() {
        vardelo::state().working_link.close();
        stop = true;
        if (player.joinable()) player.join();
        if (master >= 0) close(master);
    }
};

void timed_exchange(benchmark::State& state, bool paced, int16_t wait_ms) {
    pty_scale scale(paced);
    if (scale.slave_name.empty() ||
        vardelo::open_working_link(scale.slave_name) != vardelo::serial::open_failure::none) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        const std::string text = vardelo::exchange(vardelo::working_link_port(), "", wait_ms, 'A').text;
        if (text != "12.35") {
            state.SkipWithError(("unexpected reply " + text).c_str());
            break;
        }
    }
}
void BM_exchange_without_wait(benchmark::State& state) { timed_exchange(state, false, 0); }
void BM_exchange_at_line_pace(benchmark::State& state) { timed_exchange(state, true, 0); }
// The default wait: the reply came long before it ends.
void BM_exchange_wait_300_at_line_pace(benchmark::State& state) { timed_exchange(state, true, 300); }
BENCHMARK(BM_exchange_without_wait)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_exchange_at_line_pace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_exchange_wait_300_at_line_pace)->Unit(benchmark::kMillisecond);

struct collecting_reporter : benchmark::ConsoleReporter {
    std::map<std::string, double> ns_per_call;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With --benchmark_repetitions the median of the repetitions counts.
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (run.error_occurred || (aggregate && run.aggregate_name != "median")) continue;
            ns_per_call[run.run_name.function_name] =
                run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond   ? 1e6
                                             : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                                                        : 1.0);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_measurement LIBRARY [benchmark flags]\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "bench_measurement: %s\n", dlerror());
        return 1;
    }
    library_ead = reinterpret_cast<ead_fn>(dlsym(library, "ead"));
    library_stdeadstr = reinterpret_cast<text_fn>(dlsym(library, "stdeadstr"));
    auto library_sad = reinterpret_cast<sad_fn>(dlsym(library, "sad"));
    if (!library_ead || !library_stdeadstr || !library_sad) {
        std::fprintf(stderr, "bench_measurement: missing export\n");
        return 1;
    }
    // No scale is attached to the library: once a second its exchange finds
    // the link absent; with no wait that costs next to nothing.
    library_sad(0, 0.0);

    argv[1] = argv[0];
    int benchmark_argc = argc - 1;
    benchmark::Initialize(&benchmark_argc, argv + 1);
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& t = reporter.ns_per_call;
    auto ratio = [&](const char* a, const char* b) {
        return t.count(a) && t.count(b) && t.at(b) > 0 ? t.at(a) / t.at(b) : -1.0;
    };
    const double line_time_ns = static_cast<double>(scale_reply.size()) * 10.0 / 9600.0 * 1e9;
    std::printf("\nratio cached ead / clock_gettime(CLOCK_MONOTONIC): %.2f (target at most 3)\n",
                ratio("BM_cached_ead", "BM_clock_gettime"));
    std::printf("ratio cached ead / the library's clock read: %.2f\n", ratio("BM_cached_ead", "BM_clock_read"));
    std::printf("ratio cached stdeadstr / clock_gettime(CLOCK_MONOTONIC): %.2f\n",
                ratio("BM_cached_stdeadstr", "BM_clock_gettime"));
    const struct {
        const char* name;
        const char* board;
        double wait_ms;
    } exchanges[] = {{"BM_exchange_without_wait", "answering at once", 0},
                     {"BM_exchange_at_line_pace", "answering at the line's pace", 0},
                     {"BM_exchange_wait_300_at_line_pace", "answering at the line's pace, wait 300 ms", 300}};
    for (const auto& e : exchanges) {
        if (!t.count(e.name)) continue;
        if (e.wait_ms > 0) {
            std::printf("exchange with a %.0f ms wait, board %s: %.3f ms, %.3f times the reply's line time\n",
                        e.wait_ms, e.board, t.at(e.name) / 1e6, t.at(e.name) / line_time_ns);
        }
        const double exchange_ns = t.at(e.name) - e.wait_ms * 1e6;
        std::printf(
            "exchange minus wait, board %s: %.3f ms; reply of %zu bytes on the line at 9600 baud: %.3f ms; "
            "ratio %.3f (target at most (line + 2 ms) / line = %.3f)\n",
            e.board, exchange_ns / 1e6, scale_reply.size(), line_time_ns / 1e6, exchange_ns / line_time_ns,
            (line_time_ns + 2e6) / line_time_ns);
    }
    dlclose(library);
    return 0;
}
