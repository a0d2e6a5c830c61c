#pragma once
// The year-end rollover: ytd_sales of every part and customer moves to last_year_sales.
// The year it last ran is kept in system_config (last_rollover_year), so a server that
// was off at midnight on 31 December rolls over when it next starts.
#include "common/clock.hpp"

#include <stop_token>

namespace kv::admin {

// At start-up: records the current year on a database that has no rollover year yet;
// rolls over once, logging the catch-up, when the recorded year is behind.
void catch_up_rollover(Clock& clock);

// The rollover task, `startEOYScheduler`: sleeps until 00:00:01 on the next 1 January,
// rolls over, sleeps a day, and again.
void startEOYScheduler(Clock& clock, std::stop_token stop);

}  // namespace kv::admin
