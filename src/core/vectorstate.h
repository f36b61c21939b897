#pragma once

namespace kav {

// Qt's own 256-bit vector code (its string hashing, painting) can return with the upper halves
// of the AVX registers still in use. Scalar maths run after it from SSE code (libm's exp and
// log) then pays a state-transition penalty on every call, ten times the call itself on many
// CPUs. The valuation roads call this on entry: it clears that state on a CPU with AVX and does
// nothing on one without.
void clearUpperVectorState();

} // namespace kav
