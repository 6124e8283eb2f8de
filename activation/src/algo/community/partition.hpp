// The last step both kernels share: canonical numbering and modularity on the input view.
#pragma once

#include "vesk/activation/community.hpp"

namespace vesk::activation::algo::community {

CommunityPartition finish_partition(const CommunityView& view, std::span<const uint32_t> labels,
                                    const CommunityParams& params, uint32_t passes, Kernel kernel);

}  // namespace vesk::activation::algo::community
