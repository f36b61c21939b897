#pragma once

#include <cstddef>
#include <functional>

namespace kav {

// Runs body(begin, end) over the items [0, count), handed out in shares of `grain` items to the
// machine's cores (the calling thread works too), and returns once every item is done. Fewer
// than two shares run on the calling thread alone.
//
// Only for pure computation: the body may read what no one writes meanwhile and write only its
// own items; never a window, the database or the user interface. Results must go to places fixed
// by the item's index, so that they do not depend on which thread ran first.
void parallelFor(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)> &body);

} // namespace kav
