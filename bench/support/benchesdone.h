#pragma once

#include <functional>

namespace kav::bench {

// Runs `done` once every benchmark of the program has run, while the application object still
// stands: a fixture that several benchmarks share (a big day takes a while to build) goes then,
// windows and database with it.
void whenBenchmarksDone(std::function<void()> done);

} // namespace kav::bench
