/*
 * Times the chip's flash operations around simavr's, which finish at once. An SPM reaches spm() by
 * ioctl; it passes the operation on to simavr's flash module, then start_busy marks the chip busy
 * and sets the cycle timer that on_busy_end answers. The two busy flags are the shared state:
 * whatever changes them also rewrites SPMCSR from them, except the reset, which finds the register
 * already cleared. Faults are laid over the page after simavr has written it.
 */
#include "self_programming.h"

#include <avr_flash.h>
#include <sim_cycle_timers.h>

#include <cstring>

namespace board_sim {

// Without a module of kind "flash" nothing is registered and works() stays false. simavr keeps the
// addresses of port_ and of this object, so the object must stay in place while the chip runs.
self_programming::self_programming(avr_t* avr, self_programming_events events) : avr_(avr), events_(std::move(events)) {
    for (avr_io_t* io = avr->io_port; io != nullptr; io = io->next) {
        if (io->kind != nullptr && std::strcmp(io->kind, "flash") == 0) flash_ = io;
    }
    if (flash_ == nullptr) return;
    // avr_ioctl asks the modules from the last registered: this one first.
    port_.owner = this;
    port_.io.kind = "spm timing";
    port_.io.ioctl = on_ioctl;
    port_.io.reset = on_reset;
    avr_register_io(avr, &port_.io);
    // After avr_flash's own watch, which stores what the program wrote.
    avr_register_io_write(avr, spmcsr_address, on_spmcsr_write, this);
}

int self_programming::on_ioctl(avr_io_t* io, uint32_t control, void* parameter) {
    return reinterpret_cast<spm_port*>(io)->owner->spm(control, parameter);
}

void self_programming::on_reset(avr_io_t* io) {
    // simavr's reset dropped the busy timer and cleared SPMCSR.
    self_programming& self = *reinterpret_cast<spm_port*>(io)->owner;
    self.busy_ = false;
    self.rww_section_busy_ = false;
}

void self_programming::on_spmcsr_write(avr_t* avr, avr_io_addr_t address, uint8_t value, void* parameter) {
    const auto& self = *static_cast<self_programming*>(parameter);
    avr->data[address] = spmcsr_value(value, self.busy_, self.rww_section_busy_);
}

avr_cycle_count_t self_programming::on_busy_end(avr_t* avr, avr_cycle_count_t, void* parameter) {
    auto& self = *static_cast<self_programming*>(parameter);
    self.busy_ = false;
    avr->data[spmcsr_address] =
        spmcsr_value(static_cast<uint8_t>(self.command_ & spm_interrupt_enable), false, self.rww_section_busy_);
    // Zero keeps simavr from running the timer again.
    return 0;
}

int self_programming::spm(uint32_t control, void* parameter) {
    if (control != AVR_IOCTL_FLASH_SPM) return -1;
    // Read before flash_->ioctl runs, because simavr's module clears SPMEN and the command could
    // no longer be told from the register.
    const uint8_t command = avr_->data[spmcsr_address];
    const spm_operation operation = spm_operation_of(command);
    if (busy_ && operation != spm_operation::none) {
        // The chip takes no new operation while one is under way.
        events_.log("SPM while the flash is busy: ignored");
        // Answering 0 rather than -1 ends avr_ioctl's search, so avr_flash never sees the refused
        // operation and the page stays untouched.
        avr_->data[spmcsr_address] = spmcsr_value(command, true, rww_section_busy_);
        return 0;
    }
    // SPM takes its address from Z, low byte in r30 and high byte in r31: 0x80 and 0x01 give
    // 0x0180.
    const uint32_t page = page_of(static_cast<uint32_t>(avr_->data[30] | avr_->data[31] << 8));
    const int result = flash_->ioctl(flash_, control, parameter);
    switch (operation) {
        case spm_operation::erase:
            events_.log(flash_operation_text(operation, page));
            start_busy(command, page);
            break;
        case spm_operation::write:
            // simavr has already written the page here, so a fault alters the finished bytes.
            write_faults(page);
            start_busy(command, page);
            break;
        case spm_operation::rww_enable:
            rww_section_busy_ = false;
            avr_->data[spmcsr_address] =
                spmcsr_value(static_cast<uint8_t>(command & spm_interrupt_enable), false, false);
            break;
        default: break;
    }
    return result;
}

void self_programming::start_busy(uint8_t command, uint32_t page) {
    busy_ = true;
    command_ = command;
    // Once set, the flag outlasts the operation: a later one outside the section must not clear
    // it. An enable or a reset does.
    rww_section_busy_ = rww_section_busy_ || in_read_while_write_section(page);
    avr_->data[spmcsr_address] = spmcsr_value(command, true, rww_section_busy_);
    avr_cycle_timer_register(avr_, flash_busy_cycles, on_busy_end, this);
}

void self_programming::write_faults(uint32_t page) {
    uint8_t* bytes = avr_->flash + page;
    switch (take_page_write(faults_)) {
        case write_fault::none: events_.log(flash_operation_text(spm_operation::write, page)); break;
        case write_fault::weak_bit:
            if (const auto offset = leave_a_bit_unprogrammed(bytes, flash_page_size)) {
                events_.log(weak_bit_text(page, *offset));
            } else {
                events_.log(flash_operation_text(spm_operation::write, page));
                faults_.weak_bit_in = 1;  // nothing to program here: the next page write
            }
            break;
        case write_fault::power_cut:
            // The write never ends: the page stays as its erase left it.
            std::memset(bytes, 0xFF, flash_page_size);
            events_.log(power_cut_text(page));
            events_.cut_power();
            break;
    }
}

}  // namespace board_sim
