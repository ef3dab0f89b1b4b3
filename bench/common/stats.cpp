#include "stats.h"

#include <algorithm>
#include <cmath>

namespace kestrava::bench {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

Summary summarise(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.count = int(values.size());
    const size_t n = values.size();
    // An even count takes the mean of the middle two, as medians usually do.
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.p95 = percentile(values, 95);
    s.min = values.front();
    s.max = values.back();
    return s;
}

} // namespace kestrava::bench
