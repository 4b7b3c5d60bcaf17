#include "converter_module.h"

#include "board_behaviour.h"

#include <avr_ioport.h>
#include <sim_cycle_timers.h>
#include <sim_time.h>

#include <cstdio>

namespace {

// Settling after power-up: four conversion periods.
constexpr uint32_t settling_periods = 4;
constexpr double power_down_after_us = 60.0;
constexpr int bits_per_conversion = 24;
constexpr int pulses_per_read = 25;  // channel A, gain 128

uint8_t external_mask = 0;
uint8_t external_value = 0;

}  // namespace

void set_port_c_external(avr_t* avr, int bit, bool driven, bool high) {
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    external_mask = driven ? (external_mask | mask) : (external_mask & ~mask);
    external_value = (driven && high) ? (external_value | mask) : (external_value & ~mask);
    // simavr raises every input line of the port again at each write of its
    // PORT register (to model the pull-ups); the driven lines must come back
    // with the module's level, not the pull-up's.
    avr_ioport_external_t external{};
    external.name = 'C';
    external.mask = external_mask;
    external.value = external_value;
    avr_ioctl(avr, AVR_IOCTL_IOPORT_SET_EXTERNAL('C'), &external);
}

converter_module::converter_module(avr_t* avr, int channel, int data_bit, int clock_bit,
                                   const module_settings& settings, std::mt19937& noise_source, module_events events)
    : avr_(avr),
      channel_(channel),
      data_bit_(data_bit),
      data_irq_(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('C'), data_bit)),
      settings_(settings),
      noise_source_(noise_source),
      events_(std::move(events)) {
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('C'), clock_bit), on_clock, this);
    if (settings_.behaviour == module_behaviour::absent)
        release_data();
    else
        power_up();
}

void converter_module::set_behaviour(module_behaviour behaviour) {
    const bool was_absent = settings_.behaviour == module_behaviour::absent;
    const bool was_line_low = settings_.behaviour == module_behaviour::data_line_low;
    settings_.behaviour = behaviour;
    if (!powered_) return;  // in force from the power-on
    if (behaviour == module_behaviour::absent) {
        avr_cycle_timer_cancel(avr_, on_conversion, this);
        ready_ = false;
        release_data();
    } else if (was_absent) {
        power_up();
    } else if (behaviour == module_behaviour::data_line_low) {
        drive_data(false);
    } else if (was_line_low) {
        // The short gone, the line shows the converter's own level again.
        pulses_ = 0;
        ready_ = false;
        drive_data(true);
    }
}

void converter_module::give_wild_conversion(int32_t value) {
    wild_pending_ = true;
    wild_value_ = value;
}

void converter_module::after_board_reset() {
    if (!powered_) return;
    if (settings_.behaviour == module_behaviour::absent) {
        release_data();
        return;
    }
    // A read cut by the reset starts again from its first bit (the clock
    // pin, an input now, is low for the module).
    clock_high_ = false;
    if (pulses_ > 0 && pulses_ < pulses_per_read) pulses_ = 0;
    drive_data(ready_ && pulses_ == 0 ? false : data_high_);
    const avr_cycle_count_t now = avr_->cycle;
    avr_cycle_timer_register(avr_, next_conversion_ > now ? next_conversion_ - now : 1, on_conversion, this);
}

void converter_module::power_off() {
    powered_ = false;
    avr_cycle_timer_cancel(avr_, on_conversion, this);
    ready_ = false;
    pulses_ = 0;
    clock_high_ = false;
    release_data();
}

void converter_module::power_on() {
    powered_ = true;
    clock_high_ = false;
    if (settings_.behaviour == module_behaviour::absent)
        release_data();
    else
        power_up();
}

uint32_t converter_module::conversion_period_us() const { return 1000000u / static_cast<uint32_t>(settings_.rate); }

void converter_module::schedule_conversion(uint32_t after_us) {
    avr_cycle_timer_cancel(avr_, on_conversion, this);
    next_conversion_ = avr_->cycle + avr_usec_to_cycles(avr_, after_us);
    avr_cycle_timer_register_usec(avr_, after_us, on_conversion, this);
}

double converter_module::microseconds(avr_cycle_count_t cycles) const {
    return static_cast<double>(cycles) * 1e6 / static_cast<double>(avr_->frequency);
}

void converter_module::power_up() {
    ready_ = false;
    pulses_ = 0;
    drive_data(true);
    schedule_conversion(settling_periods * conversion_period_us());
}

avr_cycle_count_t converter_module::on_conversion(avr_t* avr, avr_cycle_count_t when, void* self) {
    auto* module = static_cast<converter_module*>(self);
    module->convert();
    module->next_conversion_ = when + avr_usec_to_cycles(avr, module->conversion_period_us());
    return module->next_conversion_;
}

int32_t converter_module::next_value() {
    if (const auto stuck = board_sim::stuck_value(settings_.behaviour)) return *stuck;
    if (wild_pending_) {
        wild_pending_ = false;
        return wild_value_;
    }
    int32_t noise = 0;
    if (settings_.noise_counts > 0) {
        std::uniform_int_distribution<int32_t> distribution(-settings_.noise_counts, settings_.noise_counts);
        noise = distribution(noise_source_);
    }
    return board_sim::loaded_value(settings_, noise);
}

void converter_module::convert() {
    if (settings_.behaviour == module_behaviour::absent) return;
    if (settings_.behaviour == module_behaviour::data_line_low) {
        // Whatever the board clocks out of a shorted line, the converter
        // goes on converting.
        latched_ = next_value();
        return;
    }
    if (pulses_ > 0 && pulses_ < pulses_per_read) {
        // The output register is not overwritten under a read: this
        // conversion is lost. A read begun as soon as the data was ready
        // and still going is one left unfinished: a fault of the board. A
        // read begun late, the board back from elsewhere (a restart, an
        // EEPROM save), meets the next conversion by the luck of the phase,
        // which no program can know: not its fault; it drops that
        // conversion.
        const double begun_after_us = microseconds(read_started_at_ - latched_at_);
        if (begun_after_us > conversion_period_us() / 2.0) {
            char text[128];
            std::snprintf(
                text, sizeof text,
                "ch%d conversion during a late read (begun %.0f us after its data was ready, after %d pulses)",
                channel_, begun_after_us, pulses_);
            events_.log(text);
        } else {
            events_.log("ch" + std::to_string(channel_) + " conversion skipped: read in progress after " +
                        std::to_string(pulses_) + " pulses");
        }
        return;
    }
    latched_ = next_value();
    latched_at_ = avr_->cycle;
    pulses_ = 0;
    ready_ = true;
    drive_data(false);
    char text[96];
    std::snprintf(text, sizeof text, "ch%d conversion %ld (%g g)", channel_, static_cast<long>(latched_),
                  settings_.load_grams);
    events_.log(text);
}

void converter_module::on_clock(avr_irq_t*, uint32_t value, void* self) {
    // Called at every write of port C, not only when this line changes.
    auto* module = static_cast<converter_module*>(self);
    const bool high = value != 0;
    if (high != module->clock_high_) module->clock_changed(high);
}

void converter_module::clock_changed(bool high) {
    clock_high_ = high;
    if (settings_.behaviour == module_behaviour::absent) return;
    const std::string name = "ch" + std::to_string(channel_);
    if (!high) {
        const double high_us = microseconds(avr_->cycle - clock_rise_);
        if (high_us > power_down_after_us) {
            char text[96];
            std::snprintf(text, sizeof text, "%s power down: clock high for %.1f us", name.c_str(), high_us);
            events_.log(text);
            power_up();
        }
        return;
    }
    clock_rise_ = avr_->cycle;
    if (settings_.behaviour == module_behaviour::data_line_low) {
        // The line reads low whatever the converter does: each pulse shifts
        // out a zero, and the 25th leaves it low.
        ++pulses_;
        if (pulses_ >= pulses_per_read) {
            ready_ = false;
            pulses_ = 0;
            events_.log(name + " clocked out with its data-out line low");
        }
        return;
    }
    if (!ready_ && pulses_ == 0) {
        events_.log(name + " clock pulse while no conversion is ready");
        return;
    }
    ++pulses_;
    if (pulses_ == 1) read_started_at_ = avr_->cycle;
    if (pulses_ == 1 && events_.read_started) events_.read_started(channel_);
    if (pulses_ <= bits_per_conversion) {
        drive_data(((static_cast<uint32_t>(latched_) >> (bits_per_conversion - pulses_)) & 1u) != 0);
    } else if (pulses_ == pulses_per_read) {
        ready_ = false;
        drive_data(true);
        events_.log(name + " read " + std::to_string(latched_));
    } else {
        events_.log(name + " gain changed: " + std::to_string(pulses_) + " pulses");
    }
}

void converter_module::drive_data(bool high) {
    data_high_ = high;
    if (settings_.behaviour == module_behaviour::data_line_low) high = false;
    set_port_c_external(avr_, data_bit_, true, high);
    avr_raise_irq(data_irq_, high ? 1 : 0);
}

void converter_module::release_data() {
    // Nothing drives the line: it reads what the board's pull-up (if any) gives.
    set_port_c_external(avr_, data_bit_, false, false);
    avr_ioport_state_t state{};
    avr_ioctl(avr_, AVR_IOCTL_IOPORT_GETSTATE('C'), &state);
    const bool pulled_up = ((state.port >> data_bit_) & 1u) != 0 && ((state.ddr >> data_bit_) & 1u) == 0;
    avr_raise_irq(data_irq_, pulled_up ? 1 : 0);
}
