// Small helpers that several sources of the database storage share: the
// error message of a refused step and the seconds a timed step took.
#pragma once
#include <chrono>

#include "db/storage/dbup.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

using Clock = std::chrono::steady_clock;
inline double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

inline void show(int number) { dbUp.message(number, DB_MSG_ERROR, nullptr); }

}  // namespace
