// Floor plans made at random for the builder's property tests: closed
// worlds of a hall, parted by walls with doors, with pillars (boxes and
// slanted shapes), walls seen from both sides, corners cut on the slant,
// and a start in the open. The same seed gives the same plan everywhere.
#pragma once

#include <cstdint>
#include <string>

std::string randomPlan(uint32_t seed);
// The same plan moved by (dx, dy), without its start: to stand beside others.
std::string randomPlanAt(uint32_t seed, int dx, int dy);
// A hall crowded with slanted screens seen from both sides and slanted
// pillars, a few units apart: walls cut between whole coordinates.
std::string crowdedPlan(uint32_t seed);
