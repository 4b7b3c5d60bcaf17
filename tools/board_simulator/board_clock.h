// The simulated board's time: cycles of its 16 MHz clock since the start.
#pragma once

#include <cstdint>

namespace board_sim {

using cycle_count = std::uint64_t;

constexpr std::uint32_t board_frequency = 16000000;
constexpr cycle_count cycles_per_us = board_frequency / 1000000;

constexpr std::uint64_t simulated_us(cycle_count cycle) { return cycle / cycles_per_us; }

}  // namespace board_sim
