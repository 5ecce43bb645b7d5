// thread_herd THREADS SECONDS: a stand-in for a solution that mostly sleeps
// in many threads, all woken at once ten times a second, so that they queue
// behind each other for a processor: waiting that is its own, not a busy
// machine's.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const long threads = std::strtol(argv[1], nullptr, 10), rounds = std::strtol(argv[2], nullptr, 10) * 10;
    std::atomic<long> round{0};
    std::vector<std::thread> herd;
    for (long i = 0; i < threads; ++i)
        herd.emplace_back([&] {
            for (long seen = 0; seen < rounds; seen = round.load()) round.wait(seen);
        });
    for (long i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++round;
        round.notify_all();
    }
    for (std::thread& thread : herd) thread.join();
    return 0;
}
