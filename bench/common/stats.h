#pragma once

#include <vector>

namespace kestrava::bench {

// A sample's summary. Percentiles use the nearest rank, so every figure the
// suite prints is one that was really measured.
struct Summary {
    int count = 0;
    double median = 0;
    double p95 = 0;
    double min = 0;
    double max = 0;
};

Summary summarise(std::vector<double> values);
// The nearest-rank percentile (0 < p <= 100) of a non-empty sample.
double percentile(std::vector<double> values, double p);

} // namespace kestrava::bench
