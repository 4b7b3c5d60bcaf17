// The chip's self-programming as a bootloader meets it, over simavr's own
// (avr_flash), which erases or writes a page at once and leaves SPMEN
// clear: here the chip stays busy for the datasheet's 4.5 ms, RWWSB marks
// the read-while-write section until the bootloader enables it again, and
// the page writes meet the faults a test asks for (a weak bit, a power cut).
// The decisions are boot_flash's; this joins them to simavr: an I/O module
// placed before avr_flash that sees every SPM, and a watch on SPMCSR.
#pragma once

#include <sim_avr.h>
#include <sim_io.h>

#include <functional>
#include <string>

#include "boot_flash.h"

namespace board_sim {

struct self_programming_events {
    std::function<void(const std::string&)> log;
    std::function<void()> cut_power;  // between two instructions, from the next
};

class self_programming {
  public:
    // After avr_init, which set up avr_flash.
    self_programming(avr_t* avr, self_programming_events events);
    self_programming(const self_programming&) = delete;
    self_programming& operator=(const self_programming&) = delete;

    // False when simavr's chip has no self-programming to watch.
    bool works() const { return flash_ != nullptr; }
    flash_faults& faults() { return faults_; }

  private:
    struct spm_port {
        avr_io_t io;
        self_programming* owner;
    };
    static int on_ioctl(avr_io_t* io, uint32_t control, void* parameter);
    static void on_reset(avr_io_t* io);
    static void on_spmcsr_write(avr_t* avr, avr_io_addr_t address, uint8_t value, void* parameter);
    static avr_cycle_count_t on_busy_end(avr_t* avr, avr_cycle_count_t when, void* parameter);

    int spm(uint32_t control, void* parameter);
    void start_busy(uint8_t command, uint32_t page);
    void write_faults(uint32_t page);

    avr_t* avr_;
    self_programming_events events_;
    avr_io_t* flash_ = nullptr;  // simavr's own, which does the work
    spm_port port_{};
    flash_faults faults_;
    bool busy_ = false;
    bool rww_section_busy_ = false;
    uint8_t command_ = 0;  // the operation under way
};

}  // namespace board_sim
