/* A probe of the simulated board's resets, in place of the board program:
 * at each start it says on the serial line (9600 baud) what it found, the
 * reset flags in MCUSR and whether RAM kept what it held, then counts
 * starts; "w" makes the watchdog reset it.
 *
 *   start MCUSR 0x02 RAM kept 3
 *   start MCUSR 0x01 RAM lost
 */
#include <avr/io.h>
#include <avr/wdt.h>
#include <stdint.h>

#define KEPT_MARK 0x5EB0C0DAul

/* Left alone by the C start-up, as the board program's record of its zeros. */
uint32_t mark __attribute__((section(".noinit")));
uint16_t starts __attribute__((section(".noinit")));
uint8_t reset_flags __attribute__((section(".noinit")));

/* Before the C start-up: the flags read, then cleared, and the watchdog
 * (left armed by its own reset) stopped. */
void read_reset_flags(void) __attribute__((naked, used, section(".init3")));
void read_reset_flags(void) {
    reset_flags = MCUSR;
    MCUSR = 0;
    wdt_disable();
}

static void put(char c) {
    while (!(UCSR0A & _BV(UDRE0))) {}
    UDR0 = c;
}

static void put_text(const char* text) {
    while (*text) put(*text++);
}

static void put_hex(uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    put(digits[value >> 4]);
    put(digits[value & 15]);
}

static void put_number(uint16_t value) {
    char text[6];
    uint8_t length = 0;
    do {
        text[length++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (length) put(text[--length]);
}

int main(void) {
    UBRR0 = F_CPU / 16 / 9600 - 1;
    UCSR0B = _BV(RXEN0) | _BV(TXEN0);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
    put_text("start MCUSR 0x");
    put_hex(reset_flags);
    if (mark == KEPT_MARK) {
        ++starts;
        put_text(" RAM kept ");
        put_number(starts);
    } else {
        mark = KEPT_MARK;
        starts = 0;
        put_text(" RAM lost");
    }
    put_text("\r\n");
    for (;;) {
        if ((UCSR0A & _BV(RXC0)) && UDR0 == 'w') {
            wdt_enable(WDTO_15MS);
            for (;;) {}
        }
    }
}
