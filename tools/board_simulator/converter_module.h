// A load-cell amplifier module (24-bit bridge converter with a two-wire
// interface) on two pins of the simulated ATmega328P's port C, bit by bit:
// data-out goes low when a conversion is ready, each rising edge of the
// clock shifts out the next bit (most significant first), the 25th pulse
// ends the read and selects channel A, gain 128, for the next conversion.
// 10 conversions a second (the first 400 ms after power-up) or 80 (the
// first 50 ms after), as the module's RATE pin sets; a clock held high for
// more than 60 us powers the module down. Faults on request: no module,
// a converter stuck at a limit, a data-out line stuck low (shorted, or a
// clock wire broken), one wild conversion.
#pragma once

#include <sim_avr.h>
#include <sim_irq.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "module_settings.h"

// What the module tells the outside: one line of the simulator's log
// (without time stamp), and "a read has just begun" (for bytes that must
// reach the board in the middle of one).
struct module_events {
    std::function<void(const std::string&)> log;
    std::function<void(int channel)> read_started;
};

class converter_module {
  public:
    converter_module(avr_t* avr, int channel, int data_bit, int clock_bit, const module_settings& settings,
                     std::mt19937& noise_source, module_events events);
    converter_module(const converter_module&) = delete;
    converter_module& operator=(const converter_module&) = delete;

    module_settings& settings() { return settings_; }
    // Applies a change of behaviour (absent, present, stuck...), powering the
    // module up again when it comes back.
    void set_behaviour(module_behaviour behaviour);
    // The next conversion gives this value, once.
    void give_wild_conversion(int32_t value);
    // The board's reset cleared every cycle timer and pin level: the module,
    // whose supply the reset leaves on, kept converting; it is put back on
    // its pins.
    void after_board_reset();
    // The board's supply cut: the module, powered from it, stops; it starts
    // again, settling first, when the power comes back.
    void power_off();
    void power_on();

  private:
    static void on_clock(avr_irq_t* irq, uint32_t value, void* self);
    static avr_cycle_count_t on_conversion(avr_t* avr, avr_cycle_count_t when, void* self);
    void clock_changed(bool high);
    void power_up();
    void convert();
    int32_t next_value();
    void drive_data(bool high);
    void release_data();
    double microseconds(avr_cycle_count_t cycles) const;
    uint32_t conversion_period_us() const;
    void schedule_conversion(uint32_t after_us);

    avr_t* avr_;
    int channel_;
    int data_bit_;
    avr_irq_t* data_irq_;
    module_settings settings_;
    std::mt19937& noise_source_;
    module_events events_;

    bool powered_ = true;
    bool clock_high_ = false;
    avr_cycle_count_t clock_rise_ = 0;
    bool ready_ = false;
    int pulses_ = 0;       // clock pulses since the conversion was latched
    int32_t latched_ = 0;  // the conversion being shifted out
    avr_cycle_count_t latched_at_ = 0;
    avr_cycle_count_t read_started_at_ = 0;
    bool data_high_ = true;  // the level the module drives on data-out
    avr_cycle_count_t next_conversion_ = 0;
    bool wild_pending_ = false;
    int32_t wild_value_ = 0;
};

// The port C lines the modules drive: shared by all of them, since the
// port's pull-up emulation re-asserts every line on each port write.
void set_port_c_external(avr_t* avr, int bit, bool driven, bool high);
