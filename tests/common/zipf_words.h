#pragma once
// Words drawn from a word list as running text draws them: the list shuffled
// once by a generator from a fixed start, then word k picked with weight
// 1/(k+1). The spelling tests and benchmarks make their texts with it; the
// same start and the same calls give the same text on every machine.
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

class ZipfWords {
 public:
  ZipfWords(std::vector<std::string> list, unsigned start) : list_(std::move(list)), rng_(start) {
    std::shuffle(list_.begin(), list_.end(), rng_);
    cdf_.resize(list_.size());
    double sum = 0;
    for (size_t i = 0; i < list_.size(); ++i) cdf_[i] = (sum += 1.0 / static_cast<double>(i + 1));
    pick_ = std::uniform_real_distribution<double>(0, sum);
  }
  // The next word drawn.
  std::string next() {
    const size_t k = static_cast<size_t>(std::lower_bound(cdf_.begin(), cdf_.end(), pick_(rng_)) - cdf_.begin());
    return list_[std::min(k, list_.size() - 1)];
  }
  // A number from 0 to 99, for the text's own choices.
  int percent() { return percent_(rng_); }
  // The generator itself, for choices of other ranges.
  std::mt19937& rng() { return rng_; }

 private:
  std::vector<std::string> list_;
  std::mt19937 rng_;
  std::vector<double> cdf_;
  std::uniform_real_distribution<double> pick_;
  std::uniform_int_distribution<int> percent_{0, 99};
};
