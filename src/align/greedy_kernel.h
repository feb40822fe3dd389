// Choice of the kernel behind GreedyExtendLeft and GreedyExtendRight: the
// portable walk, or the SSE4.1 walk that scores 16 steps of a diagonal at once.
// Both give the same results; tests and benchmarks compare them.
#pragma once

namespace lumo {

enum class greedy_kernel { automatic, portable, sse41 };

// Uses `kernel` for later calls (automatic: SSE4.1 when the processor has it).
// Returns false, and changes nothing, when the processor lacks the kernel.
bool select_greedy_kernel(greedy_kernel kernel);

}  // namespace lumo
